// Demo data: two years of sample books up to a given day, written through the
// bookkeeping operations so they obey every rule of the books. The data is a
// function of that day alone: every date is placed relative to it and every
// random choice comes from one seeded generator. All writes are one `tx`, so
// inside a caller's transaction they join it and alone they are one step.
//
// It touches only what it creates: statuses change on the demo's own accounts,
// and in a file whose base currency is not the US dollar it adds the rates its
// dollar and euro accounts need.
import type { DbHandle } from "../core/db/db";
import { createAccount, type AccountType } from "../books/accounts";
import { ensureCategoryPath } from "../books/categories";
import { getBaseCurrency, setFxRate } from "../books/fx";
import { saveRule } from "../import/rules";
import { addDays, addMonths, makeIsoDate, todayIso } from "../money/dates";
import { saveLoanTerms } from "../planning/loans";
import { saveSchedule } from "../planning/schedules";
import { setBudget, suggestSpendingBudgets } from "../reports/budgets";
import { categoryId, Draws, type DemoAccountKey, type DemoBook } from "./book";
import { mortgagePayment, mortgageSplits, mortgageStart, payAmount, payrollPayee, writeMonthlyRows, writePay } from "./monthly";
import { writePortfolio } from "./portfolio";
import { demoRates } from "./rates";

const accountTable: ReadonlyArray<[DemoAccountKey, string, AccountType, string, number]> = [
  ["checking", "Chase Checking", "checking", "USD", 425000],
  ["savings", "Ally Savings", "savings", "USD", 1850000],
  ["card", "Amex Blue Cash", "credit", "USD", 0],
  ["cash", "Wallet", "cash", "USD", 12000],
  ["mortgage", "Home Mortgage", "loan", "USD", -mortgageStart],
  ["brokerage", "Fidelity Brokerage", "investment", "USD", 500000],
  ["roth", "Vanguard Roth IRA", "investment", "USD", 0],
  ["home", "Home", "asset", "USD", 46500000],
  ["euro", "Wise Euro", "savings", "EUR", 240000],
];

export const demoAccountNames: readonly string[] = accountTable.map((r) => r[1]);

export const demoCategories: readonly string[] = [
  "Income:Salary", "Income:Interest", "Income:Dividends", "Housing:Mortgage Interest", "Housing:Escrow",
  "Housing:Home Repair", "Utilities:Electric", "Utilities:Internet", "Utilities:Phone", "Food:Groceries",
  "Food:Dining Out", "Food:Coffee", "Auto:Fuel", "Auto:Insurance", "Shopping:Household", "Shopping:Clothing",
  "Health:Pharmacy", "Entertainment:Streaming", "Travel:Air", "Travel:Lodging", "Gifts", "Charity",
];

// Rules as a bank's download names these payees, so the import screen's rules have something to show.
const demoRules: ReadonlyArray<{ match: string; pattern: string; rename: string; category: string; tags?: string }> = [
  { match: "starts", pattern: "AMZN MKTP", rename: "Amazon", category: "Shopping:Household" },
  { match: "contains", pattern: "STARBUCKS", rename: "Starbucks", category: "Food:Coffee" },
  { match: "equals", pattern: "NETFLIX.COM", rename: "Netflix", category: "Entertainment:Streaming", tags: "subscription" },
];

function checkDay(today: string): void {
  const ok = /^\d{4}-\d{2}-\d{2}$/.test(today) &&
    makeIsoDate(Number(today.slice(0, 4)), Number(today.slice(5, 7)), Number(today.slice(8, 10))) === today;
  if (!ok) throw new Error(`Demo data needs a date written YYYY-MM-DD, not "${today}"`);
}

async function statuses(book: DemoBook): Promise<void> {
  const ids = JSON.stringify(Object.values(book.acct));
  const own = "account_id IN (SELECT value FROM json_each(?))";
  const settled = addDays(book.today, -40);
  await book.t.run(`UPDATE transactions SET status = 'R' WHERE date <= ? AND ${own}`, [settled, ids]);
  await book.t.run(`UPDATE transactions SET status = 'c' WHERE date > ? AND date <= ? AND status = '' AND ${own}`, [
    settled, addDays(book.today, -5), ids,
  ]);
}

async function schedules(book: DemoBook, mortgageBalance: number, nextPay: string): Promise<void> {
  const { t, acct: a } = book;
  const thisMonth = `${book.today.slice(0, 7)}-01`;
  const next = (d: number) => {
    const inThisMonth = addDays(thisMonth, d - 1);
    return inThisMonth > book.today ? inThisMonth : addDays(addMonths(thisMonth, 1), d - 1);
  };
  const bill = { freq: "monthly" as const, remind_days: 7 };
  const cat = (path: string) => categoryId(book, path);
  await saveSchedule(t, {
    ...bill, account_id: a.checking, payee: "Wells Fargo Home Mortgage", amount: -mortgagePayment, next_date: next(1),
    splits: mortgageSplits(book, mortgageBalance).splits,
  });
  await saveSchedule(t, { ...bill, account_id: a.checking, payee: "Verizon Fios", category_id: cat("Utilities:Internet"), amount: -7999, next_date: next(18) });
  await saveSchedule(t, { ...bill, account_id: a.checking, payee: "T-Mobile", category_id: cat("Utilities:Phone"), amount: -8500, next_date: next(22) });
  await saveSchedule(t, { ...bill, account_id: a.card, payee: "Netflix", category_id: cat("Entertainment:Streaming"), amount: -1549, next_date: next(7) });
  await saveSchedule(t, {
    account_id: a.checking, payee: payrollPayee, category_id: cat("Income:Salary"), amount: payAmount, freq: "biweekly",
    next_date: nextPay, remind_days: 7,
  });
}

async function budgets(book: DemoBook): Promise<void> {
  for (const s of await suggestSpendingBudgets(book.t, book.today, 3, 1000)) await setBudget(book.t, s.categoryId, s.amount);
}

async function rules(book: DemoBook): Promise<void> {
  const last = await book.t.get<{ sort: number | null }>("SELECT MAX(sort) AS sort FROM rules");
  let sort = (last?.sort ?? -1) + 1;
  for (const r of demoRules)
    await saveRule(book.t, { match: r.match, pattern: r.pattern, rename: r.rename, category_id: categoryId(book, r.category), tags: r.tags ?? null, sort: sort++ });
}

/** Fills the database with two years of sample books up to `today` (default: the local date). */
export function seedDemoData(db: DbHandle, today: string = todayIso()): Promise<void> {
  try {
    checkDay(today);
  } catch (e) {
    return Promise.reject(e);
  }
  return db.tx(async (t) => {
    const start = addMonths(`${today.slice(0, 7)}-01`, -24);
    const acct = {} as Record<DemoAccountKey, number>;
    for (const [key, name, type, currency, opening] of accountTable)
      acct[key] = await createAccount(t, { name, type, currency, openingBalance: opening, openingDate: start });
    for (const rate of demoRates(await getBaseCurrency(t), start, today)) await setFxRate(t, rate.currency, rate.date, rate.rate);
    const cat = new Map<string, number>();
    for (const path of demoCategories) cat.set(path, await ensureCategoryPath(t, path));
    const book: DemoBook = { t, today, start, draws: new Draws(), acct, cat };
    const mortgageBalance = await writeMonthlyRows(book);
    const nextPay = await writePay(book);
    await writePortfolio(book);
    await statuses(book);
    await schedules(book, mortgageBalance, nextPay);
    await saveLoanTerms(t, acct.mortgage, { principal: mortgageStart, rate: 4.25, perYear: 12, firstPayment: start, payment: 173500 });
    await budgets(book);
    await rules(book);
  });
}
