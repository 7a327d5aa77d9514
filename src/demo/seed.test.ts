// The demo generator: its draw sequence and first rows as a fixed vector, the
// same books for the same day on either driver, nothing dated after the day,
// every rule of the books kept, something on every screen's query, and the
// changes it may make to a file that already holds books of its own.
import { afterEach, describe, expect, it } from "vitest";
import type { Db, DbHandle } from "../core/db/db";
import { installUndoJournal, undoStep } from "../core/db/undo";
import { createAccount, listAccounts } from "../books/accounts";
import { loadFx, setBaseCurrency } from "../books/fx";
import { saveTransaction } from "../books/transactions";
import { registerPage } from "../books/register";
import { listRules } from "../import/rules";
import { listHoldings, openLots, realizedGains } from "../investments/holdings";
import { cashFlowForecast } from "../planning/forecast";
import { loanStatus } from "../planning/loans";
import { listSchedules } from "../planning/schedules";
import { budgetReport } from "../reports/budgets";
import { incomeExpenseByMonth, spendingByCategory } from "../reports/categories";
import { netWorthByMonth } from "../reports/snapshots";
import { closeAll, expectInvariants, openBooks } from "../testing/books";
import { driverKinds, sqljsKind, type DriverKind, type TestFile } from "../testing/drivers";
import { mulberry32 } from "./random";
import { demoAccountNames, seedDemoData } from "./seed";

const files: TestFile[] = [];
afterEach(() => closeAll(files));

const day = "2025-06-15";

async function demo(kind: DriverKind, today = day): Promise<Db> {
  const { db } = await openBooks(kind, files);
  await seedDemoData(db, today);
  return db;
}

const tables = [
  "accounts", "categories", "payees", "transactions", "splits", "securities", "inv_txns", "lot_picks", "prices",
  "fx_rates", "recurring", "loans", "budgets", "rules",
];

// Everything written, less the clock's time of writing.
async function dump(db: DbHandle): Promise<Record<string, unknown[]>> {
  const out: Record<string, unknown[]> = {};
  for (const t of tables)
    out[t] = (await db.query<Record<string, unknown>>(`SELECT * FROM ${t} ORDER BY rowid`)).map(({ created_at: _, ...rest }) => rest);
  return out;
}

let sqljsDump: Promise<Record<string, unknown[]>> | null = null;

const idOf = async (db: DbHandle, name: string) =>
  (await listAccounts(db)).find((a) => a.name === name)!.id;

async function rowsOf(db: DbHandle, account: string, payee: string) {
  return db.query<{ date: string; amount: number; num: string | null }>(
    "SELECT t.date, t.amount, t.num FROM transactions t JOIN payees p ON p.id = t.payee_id JOIN accounts a ON a.id = t.account_id WHERE a.name = ? AND p.name = ? ORDER BY t.date, t.id",
    [account, payee],
  );
}

describe("the demo's draws", () => {
  it("start with mulberry32's published sequence for the seed 42", () => {
    const u = mulberry32(42);
    const first = Array.from({ length: 5 }, () => u() * 2 ** 32);
    expect(first).toEqual([2581720956, 1925393290, 3661312704, 2876485805, 750819978]);
  });

  it("give the first month's rows in the table's draw order", async () => {
    const db = await demo(sqljsKind);
    // June 2023: the summer electricity, the savings interest, then the first grocery row (day, payee, amount).
    expect((await rowsOf(db, "Chase Checking", "Con Edison"))[0]).toMatchObject({ date: "2023-06-12", amount: -18208 });
    expect((await rowsOf(db, "Ally Savings", "Ally Bank"))[0]).toMatchObject({ date: "2023-06-30", amount: 6397 });
    expect((await rowsOf(db, "Amex Blue Cash", "Safeway"))[0]).toMatchObject({ date: "2023-06-04", amount: -7773 });
    expect((await rowsOf(db, "Chase Checking", "Wells Fargo Home Mortgage"))[0]).toMatchObject({ date: "2023-06-01", amount: -214500 });
    // The first price is already one step of the walk away from the start price.
    const vti = await db.get<{ date: string; price: number }>(
      "SELECT p.date, p.price FROM prices p JOIN securities s ON s.id = p.security_id WHERE s.symbol = 'VTI' ORDER BY p.date LIMIT 1",
    );
    expect(vti?.date).toBe("2023-06-30");
    expect(vti?.price).not.toBe(215);
    expect(Math.abs(vti!.price / 215 - 1.012)).toBeLessThanOrEqual(0.04 + 1e-4);
  });
});

describe("the same day", () => {
  it("gives the same books twice, and on the 10th the same prices as on the 20th", async () => {
    sqljsDump ??= demo(sqljsKind).then(dump);
    expect(await dump(await demo(sqljsKind))).toEqual(await sqljsDump);
    const prices = (db: DbHandle) => db.query("SELECT security_id, date, price FROM prices WHERE date < '2025-06-01' ORDER BY security_id, date");
    const [tenth, twentieth] = [await demo(sqljsKind, "2025-06-10"), await demo(sqljsKind, "2025-06-20")];
    expect(await prices(tenth)).toEqual(await prices(twentieth));
    // On the 10th this month's card payment (the 25th) has not come: what the card spent this month is still owed.
    expect((await rowsOf(tenth, "Chase Checking", "Amex Payment")).at(-1)?.date).toBe("2025-05-25");
    const owedAfter = await tenth.get<{ n: number }>(
      "SELECT SUM(t.amount) AS n FROM transactions t JOIN accounts a ON a.id = t.account_id WHERE a.name = 'Amex Blue Cash' AND t.date > '2025-05-25'",
    );
    expect(owedAfter!.n).toBeLessThan(0);
  });
});

describe("seasonal rows", () => {
  it.each([
    // In July before the 20th: this July's flight, last July's hotel.
    ["2025-07-10", [["Delta Air Lines", "2025-07-02"], ["Marriott", "2024-07-20"]]],
    ["2025-12-10", [["Target", "2025-12-10"], ["Marriott", "2025-07-20"]]],
  ] as const)("on %s the newest rows are dated as the season says", async (today, newest) => {
    const db = await demo(sqljsKind, today);
    for (const [payee, date] of newest) expect((await rowsOf(db, "Amex Blue Cash", payee)).at(-1)?.date, payee).toBe(date);
  });
});

describe.each(driverKinds)("demo books on $name", (kind) => {
  it("keep every rule of the books, date nothing after the day, and fill every screen", async () => {
    const db = await demo(kind);
    sqljsDump ??= demo(sqljsKind).then(dump);
    expect(await dump(db)).toEqual(await sqljsDump);
    await expectInvariants(db);
    for (const [table, column] of [["transactions", "date"], ["inv_txns", "date"], ["prices", "date"], ["fx_rates", "date"]]) {
      const newest = await db.get<{ d: string }>(`SELECT MAX(${column}) AS d FROM ${table}`);
      expect(newest!.d <= day, `${table} after the day`).toBe(true);
    }
    expect((await listSchedules(db)).every((s) => s.next_date > day)).toBe(true);
    // Every transfer between two accounts has its mirror (an opening balance names its own account).
    const transfers = await db.get<{ n: number; linked: number }>(
      "SELECT COUNT(*) AS n, COUNT(s.link_split_id) AS linked FROM splits s JOIN transactions t ON t.id = s.txn_id WHERE s.transfer_account_id != t.account_id",
    );
    expect(transfers!.n).toBeGreaterThan(100);
    expect(transfers!.linked).toBe(transfers!.n);

    const accounts = await listAccounts(db);
    expect(accounts.map((a) => a.name).sort()).toEqual([...demoAccountNames].sort());
    for (const a of accounts.filter((x) => x.type !== "investment" && x.type !== "asset"))
      expect((await registerPage(db, a.id, { limit: 100 })).length, a.name).toBeGreaterThan(10);
    const brokerage = await idOf(db, "Fidelity Brokerage");
    const holdings = await listHoldings(db);
    expect(new Set(holdings.map((h) => h.accountId))).toEqual(new Set([brokerage, await idOf(db, "Vanguard Roth IRA")]));
    const aapl = await db.get<{ id: number }>("SELECT id FROM securities WHERE symbol = 'AAPL'");
    expect((await openLots(db, brokerage, aapl!.id)).length).toBeGreaterThan(1);
    const gains = await realizedGains(db, "2023-06-01", day);
    expect(gains.map((g) => g.date).sort()).toEqual(["2025-02-15", "2025-04-15"]);

    const from = "2024-06-01";
    expect((await spendingByCategory(db, from, day)).length).toBeGreaterThan(5);
    expect((await incomeExpenseByMonth(db, from, day)).every((m) => m.income > 0 && m.expense > 0)).toBe(true);
    expect((await netWorthByMonth(db, from, day)).length).toBe(13);
    const budget = await budgetReport(db, "2025-06-01", day);
    expect(budget.rows.length).toBeGreaterThan(3);
    expect((await loanStatus(db, await idOf(db, "Home Mortgage"), day))?.owed).toBeGreaterThan(0);
    expect((await listSchedules(db)).map((s) => s.payee).sort()).toEqual([
      "Acme Corp Payroll", "Netflix", "T-Mobile", "Verizon Fios", "Wells Fargo Home Mortgage",
    ]);
    expect((await cashFlowForecast(db, { asOf: day })).events.length).toBeGreaterThan(5);
    expect((await listRules(db)).length).toBe(3);
  });

  it("in a file kept in euros, give the dollar its rates and change only the demo's statuses", async () => {
    const { db } = await openBooks(kind, files);
    await setBaseCurrency(db, "EUR");
    const mine = await createAccount(db, { name: "My Account", type: "checking", currency: "EUR" });
    await saveTransaction(db, { accountId: mine, date: "2024-01-10", payee: "Bakery", splits: [{ amount: -500 }] });
    await seedDemoData(db, day);
    expect((await db.get<{ status: string }>("SELECT status FROM transactions WHERE account_id = ?", [mine]))?.status).toBe("");
    const fx = await loadFx(db);
    expect(fx.rate("USD", day)).toBeGreaterThan(0.8);
    expect(fx.rate("USD", day)).toBeLessThan(1);
    fx.toBase(100, "USD", day);
    expect(fx.missing).toEqual([]);
    await expectInvariants(db);
  });
});

describe("demo data in an open file", () => {
  it.each(["JPY", "XAU"])("builds when the base currency is %s, with a rate for each of its currencies", async (base) => {
    const { db } = await openBooks(sqljsKind, files);
    await setBaseCurrency(db, base);
    await seedDemoData(db, day);
    const fx = await loadFx(db);
    for (const code of ["USD", "EUR"]) fx.toBase(100, code, day);
    expect(fx.missing).toEqual([]);
    expect(fx.rate("EUR", day) / fx.rate("USD", day)).toBeCloseTo(1.06 + 0.04 * Math.sin(24 / 4), 3);
  });

  it("is one undo step under the caller's label, and a bad day is refused before anything is written", async () => {
    const { db } = await openBooks(sqljsKind, files);
    await installUndoJournal(db);
    await expect(seedDemoData(db, "2025-02-30")).rejects.toThrow('Demo data needs a date written YYYY-MM-DD, not "2025-02-30"');
    await db.tx((t) => seedDemoData(t, day), "Demo data");
    expect(await undoStep(db)).toBe("Demo data");
    expect(await db.query("SELECT id FROM transactions")).toEqual([]);
    expect(await listAccounts(db)).toEqual([]);
  });
});
