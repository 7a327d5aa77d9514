// Books for the planning suites: a checking account, a mortgage owed since the
// start of 2025 and a few categories, on a fresh data file of either driver.
import type { Db } from "../core/db/db";
import { saveTransaction } from "../books/transactions";
import { saveLoanTerms } from "../planning/loans";
import type { LoanTerms } from "../planning/amortization";
import { openBooks } from "./books";
import type { DriverKind, TestFile } from "./drivers";

export const ids = { checking: 1, mortgage: 2, savings: 3, card: 4, lent: 5, other: 6 } as const;
export const cats = { interest: 1, escrow: 2, groceries: 3, salary: 4, utilities: 5 } as const;

/** 200,000.00 at 6 % over 30 years, monthly from 2025-02-01. */
export const mortgageTerms: LoanTerms = {
  principal: 20_000_000, rate: 6, periods: 360, perYear: 12, firstPayment: "2025-02-01", payment: null,
};

export async function planningBooks(kind: DriverKind, track: TestFile[], opts: { terms?: boolean } = {}): Promise<Db> {
  const { db } = await openBooks(kind, track);
  await db.exec(`INSERT INTO accounts (id, name, type, currency) VALUES
      (1, 'Checking', 'checking', 'USD'), (2, 'Mortgage', 'loan', 'USD'), (3, 'Savings', 'savings', 'USD'),
      (4, 'Card', 'credit', 'USD'), (5, 'Lent to Sam', 'asset', 'USD'), (6, 'Euro Account', 'checking', 'EUR');
    INSERT INTO categories (id, name, parent_id, is_income) VALUES (1, 'Mortgage Interest', NULL, 0),
      (2, 'Escrow', NULL, 0), (3, 'Groceries', NULL, 0), (4, 'Salary', NULL, 1), (5, 'Utilities', NULL, 0);`);
  await saveTransaction(db, {
    accountId: ids.mortgage, date: "2025-01-01", payee: "Opening Balance", splits: [{ categoryId: null, amount: -20_000_000 }],
  });
  if (opts.terms !== false) await saveLoanTerms(db, ids.mortgage, mortgageTerms);
  return db;
}
