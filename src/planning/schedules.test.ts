// Scheduled transactions: occurrence dates with the stored day, the texts of
// frequencies, and on both drivers saving, due boundaries, entering (a mortgage
// bill re-split from the loan's balance), skipping and suggestions from history.
import { afterEach, describe, expect, it } from "vitest";
import type { DbHandle } from "../core/db/db";
import { deleteCategory, ensureCategoryPath } from "../books/categories";
import { saveTransaction } from "../books/transactions";
import { closeAll, expectInvariants } from "../testing/books";
import { driverKinds, type TestFile } from "../testing/drivers";
import { cats, ids, planningBooks } from "../testing/planning";
import { cashFlowForecast } from "./forecast";
import { loanPaymentBill, removeLoanTerms, saveLoanTerms } from "./loans";
import {
  describeFrequency,
  dueSchedules,
  enterSchedule,
  listSchedules,
  nextOccurrence,
  repeatEveryError,
  saveSchedule,
  skipSchedule,
  type Frequency,
  type ScheduleInput,
} from "./schedules";
import { suggestSchedules } from "./suggest";

const files: TestFile[] = [];
afterEach(() => closeAll(files));

describe("occurrence dates", () => {
  it.each<[string, string, Frequency, number, number | null, string]>([
    ["the 31st into February", "2025-01-31", "monthly", 1, 31, "2025-02-28"],
    ["back to the stored 31st", "2025-02-28", "monthly", 1, 31, "2025-03-31"],
    ["without a stored day the clamped day carries on", "2025-02-28", "monthly", 1, null, "2025-03-28"],
    ["a leap day a year on", "2024-02-29", "yearly", 1, 29, "2025-02-28"],
    ["back to a leap day", "2027-02-28", "yearly", 1, 29, "2028-02-29"],
    ["quarterly every 2", "2025-01-15", "quarterly", 2, null, "2025-07-15"],
    ["over a year end", "2025-12-15", "monthly", 1, null, "2026-01-15"],
    ["weekly every 3", "2025-01-15", "weekly", 3, null, "2025-02-05"],
    ["biweekly", "2025-02-20", "biweekly", 1, null, "2025-03-06"],
    ["every 0 counts as 1", "2025-01-15", "weekly", 0, null, "2025-01-22"],
    ["every below 0 counts as 1", "2025-01-15", "monthly", -3, null, "2025-02-15"],
    ["every 2.7 counts as 2", "2025-01-15", "monthly", 2.7, null, "2025-03-15"],
  ])("%s", (_case, date, freq, every, day, next) => {
    expect(nextOccurrence(date, freq, every, day)).toBe(next);
  });

  it("walks a leap-day schedule year by year", () => {
    const dates = ["2024-02-29"];
    for (let i = 0; i < 4; i++) dates.push(nextOccurrence(dates.at(-1)!, "yearly", 1, 29));
    expect(dates.slice(1)).toEqual(["2025-02-28", "2026-02-28", "2027-02-28", "2028-02-29"]);
  });

  it.each<[Frequency, number, string]>([
    ["monthly", 1, "monthly"],
    ["weekly", 2, "every 2 weeks"],
    ["biweekly", 3, "every 6 weeks"],
    ["quarterly", 2, "every 6 months"],
    ["yearly", 2, "every 2 years"],
  ])("describes %s every %i as %s", (freq, every, text) => {
    expect(describeFrequency(freq, every)).toBe(text);
  });
});

const bill = (over: Partial<ScheduleInput>): ScheduleInput => ({
  account_id: ids.checking, payee: "Power Co", category_id: cats.utilities, amount: -8_000, freq: "monthly",
  next_date: "2025-01-31", ...over,
});

const history = (db: DbHandle, rows: Array<[string, string, number]>, account: number = ids.checking) =>
  Promise.all(rows.map(([payee, date, amount]) => saveTransaction(db, { accountId: account, date, payee, splits: [{ categoryId: cats.utilities, amount }] })));

describe.each(driverKinds)("schedules on $name", (kind) => {

  it("ends a loan's bill with the payment that reaches the end of its schedule: 10,000.00 at 5 % over 12 months", async () => {
    const db = await planningBooks(kind, files);
    const loanId = 7;
    await db.exec("INSERT INTO accounts (id, name, type, currency) VALUES (7, 'Car Loan', 'loan', 'USD')");
    await saveTransaction(db, { accountId: loanId, date: "2025-01-01", payee: "Opening Balance", splits: [{ amount: -1_000_000 }] });
    await saveLoanTerms(db, loanId, { principal: 1_000_000, rate: 5, periods: 12, perYear: 12, firstPayment: "2025-02-01", payment: null });
    const id = await saveSchedule(db, await loanPaymentBill(db, loanId, ids.checking, cats.interest, { asOf: "2025-01-15" }));
    const loanPayments = async (asOf: string) =>
      (await cashFlowForecast(db, { asOf, days: 730 })).events.filter((e) => e.recurringId === id).map((e) => e.date);
    expect(await loanPayments("2025-01-15")).toHaveLength(12);
    const paid: number[] = [];
    for (let i = 0; i < 12; i++) {
      const txn = await enterSchedule(db, id);
      paid.push((await db.get<{ amount: number }>("SELECT amount FROM transactions WHERE id = ?", [txn]))!.amount);
    }
    expect(paid).toEqual([...Array<number>(11).fill(-85_607), -85_612]);
    expect(await db.get("SELECT balance_cached AS b FROM accounts WHERE id = ?", [loanId])).toEqual({ b: 0 });
    expect((await listSchedules(db)).map((s) => s.id)).not.toContain(id);
    expect(await loanPayments("2026-01-15")).toEqual([]);
  });
  // Each case: the bill made on billAsOf (optionally moved to fall on billDate), `before` occurrences entered, then
  // payments by hand; the forecast from asOf must show what entering the bill until it ends pays. The loan is
  // 10,000.00 at 5 % over 12 months unless `loan` gives principal, rate and payments; `interest` names the bill's
  // interest category, and `escrow` adds an escrow line.
  it.each<{
    case: string; first?: string; billAsOf?: string; billDate?: string; before: number; hand?: Array<[string, number]>;
    level?: number; asOf: string; count: number; last: number | null; loan?: [number, number, number]; interest?: string;
    escrow?: number;
  }>([
    { case: "an extra payment of 5,000.00 after the second", before: 2, hand: [["2025-03-15", 500_000]], asOf: "2025-03-20", count: 4, last: -83_460 },
    { case: "the bill raised to 1,000.00 from the first", before: 0, level: 100_000, asOf: "2025-01-20", count: 11, last: -23_593 },
    // Payments on the 31st, the bill made when the next one fell on the 28th: its last payment is on the 28th.
    {
      case: "a bill on the 28th of payments on the 31st", first: "2025-01-31", billAsOf: "2025-02-01", before: 0,
      hand: [["2025-01-31", 81_440]], asOf: "2025-02-01", count: 11, last: -85_612,
    },
    {
      case: "a bill on the 30th of payments on the 31st", first: "2025-01-31", billAsOf: "2025-04-01", before: 0,
      hand: [["2025-01-31", 81_440], ["2025-02-28", 81_780], ["2025-03-31", 82_120]], asOf: "2025-04-01", count: 9, last: -85_612,
    },
    { case: "a bill moved from the 1st to the 5th", billDate: "2025-02-05", before: 0, asOf: "2025-01-20", count: 12, last: -85_612 },
    // A payment missed: the bill that reaches the schedule's last date (2026-01-01) pays what is owed
    // (1,701.55 and 7.09 interest), no bill after it.
    { case: "a bill behind by one payment", billDate: "2025-03-01", before: 0, asOf: "2025-01-20", count: 11, last: -170_864 },
    { case: "a payment of 856.07 by hand between two bills", before: 1, hand: [["2025-02-10", 85_607]], asOf: "2025-02-15", count: 10, last: -81_625 },
    { case: "paid off by hand after one bill", before: 1, hand: [["2025-02-10", 918_560]], asOf: "2025-02-15", count: 0, last: null },
    // 1,000.00 at 12 % over 3 months pays 340.02, 340.02 and 340.03, and escrow of 50.00 besides. The bill finds its
    // interest line whatever the interest category is called.
    ...["Zinsen", "Intereses", "Finance Charge", "Mortgage Interest"].map((interest) => ({
      case: `a mortgage bill with escrow, its interest under ${interest}`, loan: [100_000, 12, 3] as [number, number, number],
      interest, escrow: 5_000, before: 0, asOf: "2025-01-20", count: 3, last: -39_003,
    })),
  ])("forecasts a loan's bill as entering it pays, ending when the loan is paid: $case", async (c) => {
    const db = await planningBooks(kind, files);
    const [principal, rate, periods] = c.loan ?? [1_000_000, 5, 12];
    await db.exec("INSERT INTO accounts (id, name, type, currency) VALUES (7, 'Car Loan', 'loan', 'USD')");
    await saveTransaction(db, { accountId: 7, date: "2025-01-01", payee: "Opening Balance", splits: [{ amount: -principal }] });
    const first = c.first ?? "2025-02-01";
    await saveLoanTerms(db, 7, { principal, rate, periods, perYear: 12, firstPayment: first, payment: null });
    const interest = c.interest ? await ensureCategoryPath(db, c.interest) : cats.interest;
    const escrow = c.escrow ?? 0;
    const bill = await loanPaymentBill(db, 7, ids.checking, interest, {
      asOf: c.billAsOf ?? "2025-01-15", escrow: escrow ? { categoryId: cats.escrow, amount: escrow } : null,
    });
    // A bill raised by hand: its principal takes the difference.
    const billed = -bill.amount - escrow;
    const level = c.level ?? billed;
    const splits = bill.splits!.map((x) => (x.transferAccountId === 7 ? { ...x, amount: x.amount - (level - billed) } : x));
    const id = await saveSchedule(db, { ...bill, splits, amount: -level - escrow, next_date: c.billDate ?? bill.next_date });
    for (let i = 0; i < c.before; i++) await enterSchedule(db, id);
    for (const [date, amount] of c.hand ?? [])
      await saveTransaction(db, { accountId: ids.checking, date, payee: "Car Loan", splits: [{ transferAccountId: 7, amount: -amount }] });
    const forecast = (await cashFlowForecast(db, { asOf: c.asOf, days: 730 })).events
      .filter((e) => e.recurringId === id).map((e) => [e.date, e.amount]);
    const entered: Array<[string, number]> = [];
    while ((await listSchedules(db)).some((s) => s.id === id)) {
      const txnId = await enterSchedule(db, id);
      if (txnId === null) continue;
      const txn = (await db.get<{ date: string; amount: number }>("SELECT date, amount FROM transactions WHERE id = ?", [txnId]))!;
      entered.push([txn.date, txn.amount]);
    }
    expect(await db.get("SELECT balance_cached AS b FROM accounts WHERE id = 7")).toEqual({ b: 0 });
    expect(entered.slice(0, -1).every(([, amount]) => amount === -level - escrow)).toBe(true);
    expect([entered.length, entered.at(-1)?.[1] ?? null]).toEqual([c.count, c.last]);
    expect(forecast).toEqual(entered);
  });

  it("keeps the day of the month a schedule returns to, and refuses a repeat outside 1 to 12", async () => {
    const db = await planningBooks(kind, files);
    const id = await saveSchedule(db, bill({}));
    const read = async () => db.get("SELECT next_date, day, every, remind_days, amount, splits FROM recurring WHERE id = ?", [id]);
    expect(await read()).toEqual({ next_date: "2025-01-31", day: 31, every: 1, remind_days: 7, amount: -8_000, splits: null });
    await saveSchedule(db, bill({ id, next_date: "2025-02-28" }));
    expect(await read()).toMatchObject({ next_date: "2025-02-28", day: 31 });
    await saveSchedule(db, bill({ id, next_date: "2025-02-27", remind_days: 0 }));
    expect(await read()).toMatchObject({ next_date: "2025-02-27", day: 27, remind_days: 0 });

    for (const every of [0, 13, 2.5]) await expect(saveSchedule(db, bill({ every }))).rejects.toThrow(repeatEveryError);
    const splits = [{ categoryId: cats.utilities, amount: -5_000 }, { categoryId: cats.escrow, amount: -2_500 }];
    const split = await saveSchedule(db, bill({ amount: 1, splits, every: 12 }));
    expect(await db.get("SELECT amount, every, splits FROM recurring WHERE id = ?", [split])).toEqual({
      amount: -7_500, every: 12, splits: JSON.stringify(splits),
    });
    expect((await listSchedules(db)).length).toBe(2);
  });

  it("is due from its reminder window on, and whenever overdue", async () => {
    const db = await planningBooks(kind, files);
    const today = "2025-03-10";
    await saveSchedule(db, bill({ payee: "In 7", next_date: "2025-03-17" }));
    await saveSchedule(db, bill({ payee: "In 8", next_date: "2025-03-18" }));
    await saveSchedule(db, bill({ payee: "Overdue", next_date: "2025-02-08", remind_days: 0 }));
    await saveSchedule(db, bill({ payee: "Today", next_date: today, remind_days: 0 }));
    await saveSchedule(db, bill({ payee: "Tomorrow, no reminder", next_date: "2025-03-11", remind_days: 0 }));
    expect((await dueSchedules(db, today)).map((s) => [s.payee, s.daysUntil])).toEqual([
      ["Overdue", -30],
      ["Today", 0],
      ["In 7", 7],
    ]);
  });

  it("enters an overdue one-line bill on its old date and moves it one period on; skipping enters nothing", async () => {
    const db = await planningBooks(kind, files);
    const power = await saveSchedule(db, bill({ memo: "account 7", next_date: "2025-01-31" }));
    const move = await saveSchedule(db, bill({ payee: "To savings", category_id: null, transfer_account_id: ids.savings, amount: -30_000 }));
    const txn = await enterSchedule(db, power);
    expect(await db.get("SELECT t.account_id, t.date, t.amount, t.memo, p.name AS payee FROM transactions t JOIN payees p ON p.id = t.payee_id WHERE t.id = ?", [txn])).toEqual({
      account_id: ids.checking, date: "2025-01-31", amount: -8_000, memo: "account 7", payee: "Power Co",
    });
    await enterSchedule(db, move);
    expect(await db.get("SELECT balance_cached AS b FROM accounts WHERE id = ?", [ids.savings])).toEqual({ b: 30_000 });
    await expectInvariants(db);
    await skipSchedule(db, power);
    expect(await db.query("SELECT id, next_date FROM recurring ORDER BY id")).toEqual([
      { id: power, next_date: "2025-03-31" },
      { id: move, next_date: "2025-02-28" },
    ]);
    expect(await db.get("SELECT COUNT(*) AS n FROM transactions WHERE account_id = ?", [ids.checking])).toEqual({ n: 2 });
  });

  // A category a split bill names is deleted: its lines there become uncategorised, as a transaction's do, and the
  // bill still enters, paying the loan down as before. Two loans' bills share the interest category.
  // "by an earlier build": a file whose category went while its bill kept naming it.
  it.each([
    ["interest", "deleteCategory"], ["escrow", "deleteCategory"], ["parent", "deleteCategory"], ["escrow", "by an earlier build"],
  ] as const)("enters a loan's bill after its %s category is deleted (%s)", async (deleted, how) => {
    const db = await planningBooks(kind, files);
    const interest = await ensureCategoryPath(db, "Housing:Interest");
    const escrow = await ensureCategoryPath(db, "Housing:Escrow");
    await db.exec("INSERT INTO accounts (id, name, type, currency) VALUES (7, 'Car Loan', 'loan', 'USD')");
    await saveTransaction(db, { accountId: 7, date: "2025-01-01", payee: "Opening Balance", splits: [{ amount: -100_000 }] });
    await saveLoanTerms(db, 7, { principal: 100_000, rate: 12, periods: 3, perYear: 12, firstPayment: "2025-02-01", payment: null });
    const mortgage = await saveSchedule(db, await loanPaymentBill(db, ids.mortgage, ids.checking, interest, {
      asOf: "2025-01-15", escrow: { categoryId: escrow, amount: 20_000 },
    }));
    const car = await saveSchedule(db, await loanPaymentBill(db, 7, ids.checking, interest, {
      asOf: "2025-01-15", escrow: { categoryId: escrow, amount: 5_000 },
    }));
    const parent = (await db.get<{ id: number }>("SELECT id FROM categories WHERE name = 'Housing'"))!.id;
    const id = { interest, escrow, parent }[deleted];
    if (how === "deleteCategory") await deleteCategory(db, id);
    else await db.run("DELETE FROM categories WHERE id = ?", [id]);
    const gone = new Set([id, ...(id === parent ? [interest, escrow] : [])]);
    for (const bill of [mortgage, car]) {
      // The bill's stored lines no longer name the gone categories, so no category made later can take their ids.
      const stored = JSON.parse((await db.get<{ splits: string }>("SELECT splits FROM recurring WHERE id = ?", [bill]))!.splits) as
        Array<{ categoryId?: number | null }>;
      const dangling = stored.filter((s) => s.categoryId !== undefined && s.categoryId !== null && gone.has(s.categoryId));
      expect(dangling).toHaveLength(how === "deleteCategory" ? 0 : 1);
      const txn = (await enterSchedule(db, bill))!;
      const lines = await db.query<{ category_id: number | null; transfer_account_id: number | null; amount: number }>(
        "SELECT category_id, transfer_account_id, amount FROM splits WHERE txn_id = ? ORDER BY id", [txn],
      );
      expect(lines.map((l) => l.category_id)).toEqual([null, gone.has(interest) ? null : interest, gone.has(escrow) ? null : escrow]);
    }
    // 1,000.00 at 12 %: the first payment's principal is 330.02 of 340.02.
    expect(await db.get("SELECT balance_cached AS b FROM accounts WHERE id = 7")).toEqual({ b: -100_000 + 33_002 });
    expect((await dueSchedules(db, "2025-03-01")).map((s) => s.id).sort()).toEqual([mortgage, car].sort());
    await expectInvariants(db);
  });

  // The bill of a loan whose saved terms are removed keeps paying what its lines say, but never more than is owed:
  // the payment that finds less owed pays that, the loan ends at zero and so does the bill, as the forecast shows.
  it("ends a loan's bill at zero after the loan's saved terms are removed", async () => {
    const db = await planningBooks(kind, files);
    await db.exec("INSERT INTO accounts (id, name, type, currency) VALUES (7, 'Car Loan', 'loan', 'USD')");
    await saveTransaction(db, { accountId: 7, date: "2025-01-01", payee: "Opening Balance", splits: [{ amount: -100_000 }] });
    await saveLoanTerms(db, 7, { principal: 100_000, rate: 12, periods: 3, perYear: 12, firstPayment: "2025-02-01", payment: null });
    const id = await saveSchedule(db, await loanPaymentBill(db, 7, ids.checking, cats.interest, {
      asOf: "2025-01-15", escrow: { categoryId: cats.escrow, amount: 5_000 },
    }));
    await enterSchedule(db, id);
    await removeLoanTerms(db, 7);
    const forecast = (await cashFlowForecast(db, { asOf: "2025-02-15", days: 365 })).events
      .filter((e) => e.recurringId === id).map((e) => [e.date, e.amount]);
    const entered: Array<[string, number]> = [];
    for (let i = 0; i < 6 && (await listSchedules(db)).some((s) => s.id === id); i++) {
      const txn = await enterSchedule(db, id);
      const row = txn === null ? undefined : await db.get<{ date: string; amount: number }>("SELECT date, amount FROM transactions WHERE id = ?", [txn]);
      if (row) entered.push([row.date, row.amount]);
    }
    expect(await db.get("SELECT balance_cached AS b FROM accounts WHERE id = 7")).toEqual({ b: 0 });
    expect((await listSchedules(db)).map((s) => s.id)).not.toContain(id);
    expect(entered.length).toBeGreaterThan(1);
    expect(forecast).toEqual(entered);
    await expectInvariants(db);
  });

  it("keeps the schedule's date when entering fails", async () => {
    const db = await planningBooks(kind, files);
    const id = await saveSchedule(db, bill({ category_id: null, transfer_account_id: ids.other }));
    await expect(enterSchedule(db, id)).rejects.toThrow(/No exchange rate for EUR/);
    expect(await db.get("SELECT next_date FROM recurring WHERE id = ?", [id])).toEqual({ next_date: "2025-01-31" });
    expect(await db.get("SELECT COUNT(*) AS n FROM transactions WHERE account_id = ?", [ids.checking])).toEqual({ n: 0 });
  });

  it("enters a mortgage bill with the interest of the loan's balance and stores the next split", async () => {
    const db = await planningBooks(kind, files);
    const id = await saveSchedule(db, await loanPaymentBill(db, ids.mortgage, ids.checking, cats.interest, { asOf: "2025-01-15" }));
    // A lump sum paid beforehand: the interest is that of 10,000,000 owed, not of the schedule's balance.
    await saveTransaction(db, { accountId: ids.checking, date: "2025-01-20", splits: [{ transferAccountId: ids.mortgage, amount: -10_000_000 }] });
    const txn = await enterSchedule(db, id);
    expect(await db.query("SELECT category_id, transfer_account_id, amount FROM splits WHERE txn_id = ? ORDER BY id", [txn])).toEqual([
      { category_id: null, transfer_account_id: ids.mortgage, amount: -69_910 },
      { category_id: cats.interest, transfer_account_id: null, amount: -50_000 },
    ]);
    await expectInvariants(db);
    // 9,930,090 owed now: the next interest is round(49,650.45).
    const next = (await db.get<{ next_date: string; amount: number; splits: string }>("SELECT * FROM recurring WHERE id = ?", [id]))!;
    expect(next.next_date).toBe("2025-03-01");
    expect(JSON.parse(next.splits).map((s: { amount: number }) => s.amount)).toEqual([-70_260, -49_650]);
    expect(next.amount).toBe(-119_910);
  });

  it("suggests steady series from history, and nothing stale, spread, scheduled or mirrored", async () => {
    const db = await planningBooks(kind, files);
    await history(db, [
      ["Gym", "2025-01-27", -4_000], ["Gym", "2025-02-27", -4_000], ["Gym", "2025-03-27", -4_000],
      ["Streaming", "2025-03-06", -1_500], ["Streaming", "2025-04-06", -1_500], ["Streaming", "2025-05-06", -1_500],
      ["Phone", "2025-03-10", -5_000], ["Phone", "2025-04-10", -5_000], ["Phone", "2025-05-10", -7_000],
      ["Power Co", "2025-04-14", -5_000], ["POWER CO", "2025-05-15", -5_200], ["Power Co", "2025-06-12", -5_500],
      ["Netflix", "2025-03-02", -999], ["Netflix", "2025-04-02", -999], ["Netflix", "2025-05-02", -999],
      ["Twice", "2025-05-02", -999], ["Twice", "2025-06-02", -999],
      ["Irregular", "2025-01-02", -999], ["Irregular", "2025-03-20", -999], ["Irregular", "2025-04-02", -999],
    ]);
    for (const date of ["2025-04-01", "2025-05-01", "2025-06-01"])
      await saveTransaction(db, { accountId: ids.checking, date, payee: "Savings plan", splits: [{ transferAccountId: ids.savings, amount: -20_000 }] });
    await saveSchedule(db, bill({ payee: "NETFLIX", next_date: "2025-06-02" }));
    expect(await suggestSchedules(db, "2025-06-15")).toEqual([
      { account_id: ids.checking, payee: "Streaming", category_id: cats.utilities, transfer_account_id: null, amount: -1_500, memo: null, freq: "monthly", next_date: "2025-07-06" },
      { account_id: ids.checking, payee: "Savings plan", category_id: null, transfer_account_id: ids.savings, amount: -20_000, memo: null, freq: "monthly", next_date: "2025-07-01" },
      { account_id: ids.checking, payee: "Power Co", category_id: cats.utilities, transfer_account_id: null, amount: -5_500, memo: null, freq: "monthly", next_date: "2025-07-12" },
    ]);
  });

  it.each<[string, number[], Frequency]>([
    ["weekly", [7, 7], "weekly"],
    ["biweekly", [14, 13], "biweekly"],
    ["quarterly", [91, 92], "quarterly"],
  ])("finds a %s rhythm", async (_case, gaps, freq) => {
    const db = await planningBooks(kind, files);
    const dates = ["2024-06-20"];
    for (const g of gaps) dates.push(nextDate(dates.at(-1)!, g));
    await history(db, dates.map((d) => ["Rent", d, -100_000]));
    expect((await suggestSchedules(db, dates.at(-1)!)).map((s) => s.freq)).toEqual([freq]);
  });
});

function nextDate(date: string, days: number): string {
  const d = new Date(`${date}T00:00:00Z`);
  d.setUTCDate(d.getUTCDate() + days);
  return d.toISOString().slice(0, 10);
}
