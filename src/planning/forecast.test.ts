// The cash-flow forecast on both drivers: the start balance under future rows,
// overdue occurrences on the start date, the order of a day's events, low points
// and the first day below zero, transfer legs across currencies, and horizons.
import { afterEach, describe, expect, it } from "vitest";
import type { DbHandle } from "../core/db/db";
import { setFxRate } from "../books/fx";
import { saveTransaction } from "../books/transactions";
import { closeAll } from "../testing/books";
import { driverKinds, type TestFile } from "../testing/drivers";
import { cats, ids, planningBooks } from "../testing/planning";
import { cashFlowForecast, forecastHorizon } from "./forecast";
import { loanPaymentBill } from "./loans";
import { saveSchedule, type ScheduleInput } from "./schedules";

const files: TestFile[] = [];
afterEach(() => closeAll(files));

const from = "2025-03-10";

const deposit = (db: DbHandle, accountId: number, date: string, amount: number, payee: string | null = "Deposit") =>
  saveTransaction(db, { accountId, date, payee, splits: [{ categoryId: null, amount }] });

const schedule = (db: DbHandle, over: Partial<ScheduleInput>) =>
  saveSchedule(db, {
    account_id: ids.checking, payee: "Bill", category_id: cats.utilities, amount: -5_000, freq: "monthly", next_date: "2025-03-20", ...over,
  });

describe("forecast horizons", () => {
  it.each([
    [undefined, 90],
    [0, 1],
    [-5, 1],
    [30, 30],
    [1000, 731],
  ])("days %s gives %i", (days, horizon) => {
    expect(forecastHorizon(days)).toBe(horizon);
  });
});

describe.each(driverKinds)("cash-flow forecast on $name", (kind) => {
  it("orders a day's events money in first, then by payee, with overdue bills on the start date", async () => {
    const db = await planningBooks(kind, files);
    await deposit(db, ids.checking, "2025-03-01", 50_000);
    await schedule(db, { payee: "Rent", amount: -50_000, next_date: "2025-03-15" });
    await schedule(db, { payee: "Paycheck", category_id: cats.salary, amount: 100_000, next_date: "2025-03-15" });
    await schedule(db, { payee: "B Water" });
    await schedule(db, { payee: "A Gas" });
    const club = await schedule(db, { payee: "Coffee club", amount: -1_000, freq: "weekly", next_date: "2025-02-23" });

    const f = await cashFlowForecast(db, { asOf: from, days: 30 });
    expect([f.from, f.to, f.base]).toEqual([from, "2025-04-09", "USD"]);
    expect(f.events.map((e) => [e.date, e.payee, e.amount, e.balance, e.overdue])).toEqual([
      [from, "Coffee club", -1_000, 49_000, true],
      [from, "Coffee club", -1_000, 48_000, true],
      [from, "Coffee club", -1_000, 47_000, true],
      ["2025-03-15", "Paycheck", 100_000, 147_000, false],
      ["2025-03-15", "Rent", -50_000, 97_000, false],
      ["2025-03-16", "Coffee club", -1_000, 96_000, false],
      ["2025-03-20", "A Gas", -5_000, 91_000, false],
      ["2025-03-20", "B Water", -5_000, 86_000, false],
      ["2025-03-23", "Coffee club", -1_000, 85_000, false],
      ["2025-03-30", "Coffee club", -1_000, 84_000, false],
      ["2025-04-06", "Coffee club", -1_000, 83_000, false],
    ]);
    expect(f.events[0]).toMatchObject({ kind: "scheduled", recurringId: club, accountId: ids.checking });
    expect(f.accounts.find((a) => a.accountId === ids.checking)).toEqual({
      accountId: ids.checking, name: "Checking", currency: "USD", start: 50_000, end: 83_000, low: 47_000, lowDate: from,
      firstNegative: null,
    });
    expect(f.accounts.map((a) => a.name)).toEqual(["Card", "Checking", "Euro Account", "Savings"]);
    expect(f.daily.length).toBe(31);
    expect(f.daily.slice(0, 2)).toEqual([{ date: from, total: 47_000 }, { date: "2025-03-11", total: 47_000 }]);
    expect([f.totalStart, f.totalLow, f.totalLowDate, f.totalEnd]).toEqual([50_000, 47_000, from, 83_000]);
  });

  it("starts from the balance on the start date and lists entered rows within the horizon only", async () => {
    const db = await planningBooks(kind, files);
    await deposit(db, ids.checking, "2025-03-01", 35_000);
    await deposit(db, ids.checking, "2025-03-11", 20_000, null);
    await deposit(db, ids.checking, "2025-09-26", -5_000);
    const f = await cashFlowForecast(db, { asOf: from });
    expect(f.to).toBe("2025-06-08");
    expect(f.daily.length).toBe(91);
    expect(f.accounts.find((a) => a.accountId === ids.checking)).toMatchObject({ start: 35_000, end: 55_000 });
    expect(f.events).toEqual([
      { date: "2025-03-11", accountId: ids.checking, payee: "", amount: 20_000, kind: "entered", overdue: false, recurringId: null, balance: 55_000 },
    ]);
    expect((await cashFlowForecast(db, { asOf: from, days: 0 })).daily.map((d) => d.date)).toEqual([from, "2025-03-11"]);
    const long = await cashFlowForecast(db, { asOf: from, days: 1000 });
    expect([long.to, long.daily.length, long.events.length]).toEqual(["2027-03-11", 732, 2]);
  });

  it("finds the first day below zero, except on credit cards", async () => {
    const db = await planningBooks(kind, files);
    await deposit(db, ids.card, "2025-03-01", -10_000, "Shop");
    await deposit(db, ids.checking, "2025-03-01", -100, "Fee");
    await deposit(db, ids.savings, "2025-03-01", 1_000);
    await schedule(db, { account_id: ids.savings, amount: -2_000 });
    await schedule(db, { account_id: ids.card, amount: -2_000 });
    const f = await cashFlowForecast(db, { asOf: from, days: 30 });
    const by = new Map(f.accounts.map((a) => [a.name, a]));
    expect(by.get("Card")).toMatchObject({ start: -10_000, low: -12_000, lowDate: "2025-03-20", firstNegative: null });
    expect(by.get("Checking")).toMatchObject({ start: -100, low: -100, lowDate: from, firstNegative: from });
    expect(by.get("Savings")).toMatchObject({ low: -1_000, lowDate: "2025-03-20", firstNegative: "2025-03-20" });
    expect([f.totalStart, f.totalLow, f.totalLowDate]).toEqual([-9_100, -13_100, "2025-03-20"]);
  });

  it("gives a transfer a leg on each forecast account, converted at the start date's rate when needed", async () => {
    const db = await planningBooks(kind, files);
    await setFxRate(db, "EUR", "2025-01-01", 1.1);
    await setFxRate(db, "EUR", "2025-03-15", 2);
    await schedule(db, { payee: "To savings", category_id: null, transfer_account_id: ids.savings, amount: -30_000, next_date: "2025-03-15" });
    await schedule(db, { payee: "To euros", category_id: null, transfer_account_id: ids.other, amount: -30_000, next_date: "2025-03-16" });
    await schedule(db, {
      payee: "Euro split", next_date: "2025-03-17",
      splits: [{ transferAccountId: ids.other, amount: -10_000, transferAmount: 9_000 }, { categoryId: cats.utilities, amount: -500 }],
    });
    const f = await cashFlowForecast(db, { asOf: from, days: 10 });
    expect(f.events.map((e) => [e.date, e.accountId, e.amount])).toEqual([
      ["2025-03-15", ids.savings, 30_000],
      ["2025-03-15", ids.checking, -30_000],
      ["2025-03-16", ids.other, 27_273],
      ["2025-03-16", ids.checking, -30_000],
      ["2025-03-17", ids.other, 9_000],
      ["2025-03-17", ids.checking, -10_500],
    ]);
    // In the base currency at the start date's rate: 27,273 + 9,000 euros are 39,900 dollars (rounded per account).
    expect(f.totalEnd).toBe(-70_500 + 30_000 + 39_900);
    const euroOnly = await cashFlowForecast(db, { asOf: from, days: 10, accountIds: [ids.other] });
    expect(euroOnly.events.map((e) => e.amount)).toEqual([27_273, 9_000]);
    expect(euroOnly.accounts.map((a) => a.name)).toEqual(["Euro Account"]);
  });

  it("forecasts a loan account when it is asked for", async () => {
    const db = await planningBooks(kind, files);
    await saveSchedule(db, await loanPaymentBill(db, ids.mortgage, ids.checking, cats.interest, { asOf: from }));
    expect((await cashFlowForecast(db, { asOf: from, days: 30 })).accounts.map((a) => a.name)).not.toContain("Mortgage");
    const f = await cashFlowForecast(db, { asOf: from, days: 30, accountIds: [ids.mortgage] });
    expect(f.events.map((e) => [e.date, e.accountId, e.amount, e.balance])).toEqual([["2025-04-01", ids.mortgage, 19_910, -19_980_090]]);
    expect(f.accounts[0]).toMatchObject({ name: "Mortgage", start: -20_000_000, firstNegative: from });
  });
});
