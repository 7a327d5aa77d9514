// Random books for the report suites (fixed, printed seed) and the plain
// reference those suites compare against: every split amount read back from
// the stored rows and summed here in the test, without the report SQL.
import type { Db } from "../core/db/db";
import { saveTransaction } from "../books/transactions";
import type { SplitInput } from "../books/types";
import { setFxRate, type FxConverter } from "../books/fx";
import { intIn, pick, seeded } from "./random";

export const reportSeed = Number(process.env.REPORT_SEED ?? 5102);

/** Accounts 1 Checking (USD), 2 Card (credit, USD), 3 Euro (savings, EUR), 4 Broker (investment, USD), 5 Mortgage (loan, USD). */
export const reportCategories = `INSERT INTO categories (id, name, parent_id, is_income) VALUES
  (1, 'Food', NULL, 0), (2, 'Dining', 1, 0), (3, 'Groceries', 1, 0), (4, 'Home', NULL, 0), (5, 'Rent', 4, 0),
  (6, 'Income', NULL, 1), (7, 'Salary', 6, 1), (8, 'Bonus', 6, 1), (9, 'Travel', NULL, 0), (10, 'Air', 9, 0),
  (11, 'Dividends', 6, 1)`;

/** About `count` transactions between 2023-01-01 and 2024-12-31 of every shape the reports tell apart. */
export async function randomReportBooks(db: Db, count = 240, seed = reportSeed): Promise<void> {
  console.log(`report books seed ${seed}`);
  const rand = seeded(seed);
  await db.exec(`INSERT INTO accounts (id, name, type, currency) VALUES (1, 'Checking', 'checking', 'USD'),
      (2, 'Card', 'credit', 'USD'), (3, 'Euro', 'savings', 'EUR'), (4, 'Broker', 'investment', 'USD'),
      (5, 'Mortgage', 'loan', 'USD');
    ${reportCategories};
    INSERT INTO securities (id, name, symbol) VALUES (1, 'Fund', 'FND');`);
  await setFxRate(db, "EUR", "2023-01-01", 1.0833);
  await setFxRate(db, "EUR", "2023-07-01", 1.1);
  await setFxRate(db, "EUR", "2024-02-15", 1.0777);
  const spend = [2, 3, 5, 9, 10];
  const income = [6, 7, 8, 11];
  for (let i = 0; i < count; i++) {
    const date = `${pick(rand, ["2023", "2024"])}-${String(intIn(rand, 1, 12)).padStart(2, "0")}-${String(intIn(rand, 1, 28)).padStart(2, "0")}`;
    const accountId = pick(rand, [1, 1, 1, 2, 3, 3, 4, 5]);
    const amount = pick(rand, [-1, -5, 1, 5, -12345, intIn(rand, -200000, 50000), intIn(rand, -3000, 3000)]);
    const shape = intIn(rand, 0, 6);
    let splits: SplitInput[];
    if (shape === 0) splits = [{ categoryId: pick(rand, spend), amount }];
    else if (shape === 1) splits = [{ categoryId: pick(rand, income), amount: Math.abs(amount) }];
    else if (shape === 2)
      splits = [
        { categoryId: pick(rand, spend), amount: amount - 777 },
        { categoryId: pick(rand, [...spend, 1, 4]), amount: 777, memo: "part" },
        { transferAccountId: pick(rand, [1, 2, 3, 5].filter((a) => a !== accountId)), amount: -4000 },
      ];
    else if (shape === 3) splits = [{ transferAccountId: pick(rand, [1, 2, 3, 4, 5].filter((a) => a !== accountId)), amount }];
    else if (shape === 4) splits = [{ amount }];
    else if (shape === 5) splits = [{ categoryId: pick(rand, [1, 4, 6]), amount }];
    else splits = [{ categoryId: pick(rand, spend), amount: -amount }, { categoryId: pick(rand, income), amount: 2 * amount }];
    let invId: number | null = null;
    if (accountId === 4 && rand() < 0.5) {
      invId = await db.insert("INSERT INTO inv_txns (account_id, date, action, security_id, amount) VALUES (4, ?, 'div', 1, ?)", [
        date, amount,
      ]);
      splits = rand() < 0.5 ? [{ amount }] : [{ categoryId: 11, amount }];
    }
    await saveTransaction(db, { accountId, date, splits, invId, payee: `P${i % 7}` });
  }
  // Rows written straight with an inline category, as migrations and imports leave them.
  for (let i = 0; i < 20; i++) {
    await db.run("INSERT INTO transactions (account_id, date, amount, inl, category_id) VALUES (?, ?, ?, 1, ?)", [
      pick(rand, [1, 3]), `2024-0${intIn(rand, 1, 9)}-${intIn(rand, 10, 28)}`, intIn(rand, -9999, 9999), pick(rand, [...spend, ...income]),
    ]);
  }
}

export interface RefSplit {
  category_id: number | null;
  transfer: number | null;
  amount: number;
  date: string;
  currency: string;
  inv_id: number | null;
  is_income: number | null;
}

/** Every split amount as stored (split rows and inline rows). */
export function storedSplits(db: Db): Promise<RefSplit[]> {
  return db.query<RefSplit>(
    `SELECT s.category_id, s.transfer_account_id AS transfer, s.amount, t.date, a.currency, t.inv_id, c.is_income
       FROM splits s JOIN transactions t ON t.id = s.txn_id JOIN accounts a ON a.id = t.account_id
       LEFT JOIN categories c ON c.id = s.category_id
     UNION ALL
     SELECT t.category_id, NULL, t.amount, t.date, a.currency, t.inv_id, c.is_income
       FROM transactions t JOIN accounts a ON a.id = t.account_id LEFT JOIN categories c ON c.id = t.category_id
     WHERE t.inl = 1`,
  );
}

/** Sums per key of the splits that count, each group converted once, as the reports group them. */
export function referenceSums(
  splits: readonly RefSplit[],
  from: string,
  to: string,
  fx: FxConverter,
  keyOf: (s: RefSplit) => string | null,
  sign: (s: RefSplit) => number = () => 1,
): Map<string, number> {
  const groups = new Map<string, { key: string; currency: string; date: string; sum: number }>();
  for (const s of splits) {
    if (s.date < from || s.date > to || s.transfer !== null || (s.category_id === null && s.inv_id !== null)) continue;
    const key = keyOf(s);
    if (key === null) continue;
    const date = s.currency === fx.base ? "" : s.date;
    const g = `${key}|${s.currency}|${date}`;
    const entry = groups.get(g) ?? { key, currency: s.currency, date, sum: 0 };
    entry.sum += sign(s) * s.amount;
    groups.set(g, entry);
  }
  const out = new Map<string, number>();
  for (const g of groups.values()) out.set(g.key, (out.get(g.key) ?? 0) + fx.toBase(g.sum, g.currency, g.date));
  return out;
}
