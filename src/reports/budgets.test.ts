// Budget figures on both drivers: storing budgets and rollover with their
// refusals, scaling to a range, the carry and its 60-month cap, nested and
// unbudgeted spending, suggestions, and the year view from one read.
import { afterEach, describe, expect, it } from "vitest";
import type { Db } from "../core/db/db";
import { saveTransaction } from "../books/transactions";
import { closeAll, openBooks } from "../testing/books";
import { driverKinds, type DriverKind, type TestFile } from "../testing/drivers";
import { randomReportBooks, reportCategories } from "../testing/reportBooks";
import {
  budgetHistory, budgetReport, evenPace, listBudgets, monthRange, monthsInRange, setBudget, setBudgetRollover,
  suggestIncomeBudgets, suggestSpendingBudgets,
} from "./budgets";
import { spendingByCategory } from "./categories";

// Hundreds of saved transactions through the command host take a while on a busy machine.
const randomBooksTimeout = 120_000;
const files: TestFile[] = [];
afterEach(() => closeAll(files));

describe("range arithmetic", () => {
  it.each([
    ["2025-01-15", "2025-02-10", 0.905530],
    ["2024-02-01", "2024-02-29", 1],
    ["2025-01-01", "2025-12-31", 12],
    ["2025-03-01", "2025-02-28", 0],
    ["2025-03-31", "2025-03-31", 0.032258],
  ])("monthsInRange(%s, %s) is %d", (from, to, months) => {
    expect(monthsInRange(from, to)).toBe(months);
  });

  it.each([
    ["2025-01-10", 1000],
    ["2024-12-31", 0],
    ["2025-01-31", 3100],
    ["2025-02-15", 3100],
  ])("evenPace of 3100 through January on %s is %d", (today, paced) => {
    expect(evenPace(3100, "2025-01-01", "2025-01-31", today)).toBe(paced);
  });

  it("gives a date's month as its first and last day", () => {
    expect(monthRange("2024-02-14")).toEqual({ from: "2024-02-01", to: "2024-02-29" });
  });
});

async function books(kind: DriverKind): Promise<{ db: Db; file: TestFile }> {
  const opened = await openBooks(kind, files);
  await opened.db.exec(`INSERT INTO accounts (id, name, type) VALUES (1, 'Checking', 'checking');
    ${reportCategories};`);
  return opened;
}

const spend = (db: Db, date: string, categoryId: number | null, amount: number) =>
  saveTransaction(db, { accountId: 1, date, splits: [{ categoryId, amount }] });

describe.each(driverKinds)("budgets on $name", (kind) => {
  it("stores, changes and removes budgets, refusing what cannot be stored", async () => {
    const { db } = await books(kind);
    await expect(setBudget(db, 2, 10.5)).rejects.toThrow("Budget amounts are integer minor units");
    await expect(setBudget(db, 99, 100)).rejects.toThrow("No such category");
    await expect(setBudgetRollover(db, 2, true, "2025-01-20")).rejects.toThrow("Set a budget first");
    await setBudget(db, 2, 0);
    await setBudget(db, 7, 500000);
    await expect(setBudgetRollover(db, 7, true, "2025-01-20")).rejects.toThrow("Only monthly spending budgets can roll over");
    await setBudget(db, 2, 10000);
    await setBudgetRollover(db, 2, true, "2025-01-20");
    expect(await listBudgets(db)).toEqual([
      { category_id: 2, amount: 10000, period: "monthly", rollover: 1, rollover_from: "2025-01-01" },
      { category_id: 7, amount: 500000, period: "monthly", rollover: 0, rollover_from: null },
    ]);
    await setBudget(db, 2, 120000, "yearly"); // a yearly budget cannot roll over
    await expect(setBudgetRollover(db, 2, true, "2025-01-20")).rejects.toThrow("Only monthly spending budgets can roll over");
    await setBudgetRollover(db, 2, false, "2025-01-20");
    await setBudget(db, 7, -1);
    expect(await listBudgets(db)).toEqual([
      { category_id: 2, amount: 120000, period: "yearly", rollover: 0, rollover_from: null },
    ]);
    await setBudget(db, 2, null);
    expect(await listBudgets(db)).toEqual([]);
  });

  it("scales budgets to the range and carries leftovers and overspending", async () => {
    const { db } = await books(kind);
    await setBudget(db, 2, 10000); // Dining 100.00 a month, rolling over from January
    await setBudgetRollover(db, 2, true, "2025-01-05");
    await setBudget(db, 5, 120000, "yearly"); // Rent 1,200.00 a year
    await setBudget(db, 9, 0); // Travel: a budget of 0
    await setBudget(db, 10, 0); // Travel:Air, nested under it
    await spend(db, "2025-01-10", 2, -8000);
    await spend(db, "2025-02-10", 2, -13000);
    await spend(db, "2025-03-03", 2, -2500);
    await spend(db, "2025-03-04", 10, -700);
    const march = await budgetReport(db, "2025-03-01", "2025-03-31");
    const row = (id: number) => march.rows.find((r) => r.categoryId === id)!;
    expect(row(2)).toMatchObject({ rollover: true, carry: -1000, budget: 10000, spent: 2500, remaining: 6500, ratio: 2500 / 9000 });
    expect(row(5)).toMatchObject({ rollover: false, budget: 10000, spent: 0, ratio: 0, nested: false });
    expect(row(9)).toMatchObject({ budget: 0, spent: 700, ratio: Infinity, nested: false });
    expect(row(10)).toMatchObject({ depth: 1, nested: true, spent: 700 });
    expect(march).toMatchObject({ totalBudget: 20000, totalSpent: 3200, totalCarry: -1000, unbudgeted: [], unbudgetedTotal: 0 });
    const year = await budgetReport(db, "2025-01-01", "2025-12-31");
    expect(year.rows.find((r) => r.categoryId === 2)).toMatchObject({ budget: 120000, carry: 0 });
    expect(year.rows.find((r) => r.categoryId === 5)).toMatchObject({ budget: 120000 });
  });

  it("carries at most the last 60 months", async () => {
    const { db } = await books(kind);
    await setBudget(db, 2, 1000);
    await setBudgetRollover(db, 2, true, "2015-01-10");
    await spend(db, "2020-05-15", 2, -100000); // before the cap: not counted
    await spend(db, "2020-06-15", 2, -500); // the first carried month
    await spend(db, "2025-05-31", 2, -1000);
    await spend(db, "2025-06-01", 2, -99999); // the report's own month
    const june = await budgetReport(db, "2025-06-01", "2025-06-30");
    expect(june.rows[0]).toMatchObject({ carry: 60 * 1000 - 500 - 1000, spent: 99999 });
  });

  it("counts a budgeted parent's children and lists spending no budget covers", async () => {
    const { db } = await books(kind);
    await setBudget(db, 1, 50000); // Food
    await setBudget(db, 2, 20000); // Food:Dining, nested
    await setBudget(db, 6, 400000); // Income, expected
    await spend(db, "2025-04-02", 3, -4000); // Groceries: under Food's budget
    await spend(db, "2025-04-03", 2, -2000);
    await spend(db, "2025-04-04", 10, -30000); // Travel:Air, no budget
    await spend(db, "2025-04-05", 5, -30000); // Home:Rent, no budget: equal to Travel, after it by path
    await spend(db, "2025-04-06", null, -1500);
    await spend(db, "2025-04-07", 7, 350000);
    const r = await budgetReport(db, "2025-04-01", "2025-04-30");
    expect(r.rows.map((x) => [x.path, x.kind, x.spent, x.nested])).toEqual([
      ["Food", "expense", 6000, false], ["Food:Dining", "expense", 2000, true], ["Income", "income", 350000, false],
    ]);
    expect(r).toMatchObject({ totalBudget: 50000, totalSpent: 6000, incomeBudget: 400000, incomeReceived: 350000 });
    expect(r.unbudgeted).toEqual([
      { categoryId: 4, path: "Home", spent: 30000 }, { categoryId: 9, path: "Travel", spent: 30000 },
      { categoryId: null, path: "Uncategorized", spent: 1500 },
    ]);
    expect(r.unbudgetedTotal).toBe(61500);
  });

  it("shows a budgeted child's real spending when its parent nets to zero", async () => {
    const { db } = await books(kind);
    await setBudget(db, 2, 10000);
    await spend(db, "2025-04-02", 2, -6000);
    await spend(db, "2025-04-03", 3, 6000); // a grocery refund cancels Food as a whole
    expect(await spendingByCategory(db, "2025-04-01", "2025-04-30")).toEqual([]);
    const r = await budgetReport(db, "2025-04-01", "2025-04-30");
    expect(r.rows[0]).toMatchObject({ path: "Food:Dining", spent: 6000, remaining: 4000 });
  });

  it("suggests budgets from the last three full months", async () => {
    const { db } = await books(kind);
    await spend(db, "2024-12-31", 2, -90000); // before the window
    await spend(db, "2025-01-01", 2, -10000);
    await spend(db, "2025-03-31", 3, -15000);
    await spend(db, "2025-04-01", 2, -90000); // this month
    await spend(db, "2025-02-11", 7, 25000);
    await spend(db, "2025-02-12", 5, -30000);
    expect(await suggestSpendingBudgets(db, "2025-04-10")).toEqual([
      { categoryId: 4, path: "Home", amount: 10000 }, { categoryId: 1, path: "Food", amount: 8400 },
    ]);
    expect(await suggestIncomeBudgets(db, "2025-04-10")).toEqual([{ categoryId: 6, path: "Income", amount: 8300 }]);
  });

  it("gives the year view from one read, equal to each month's own figures", async () => {
    const { db, file } = await openBooks(kind, files);
    await randomReportBooks(db);
    for (const [id, amount, period] of [[1, 40000, "monthly"], [2, 9000, "monthly"], [9, 600000, "yearly"], [6, 800000, "monthly"], [11, 0, "monthly"]] as const)
      await setBudget(db, id, amount, period);
    await setBudgetRollover(db, 2, true, "2023-03-01");
    const before = file.calls();
    const history = await budgetHistory(db, 2024);
    const calls = file.calls() - before;
    console.log(`budget year view: ${calls} database calls`);
    expect(calls).toBeLessThanOrEqual(6);
    for (const [i, m] of history.entries()) {
      const month = `2024-${String(i + 1).padStart(2, "0")}`;
      const r = await budgetReport(db, `${month}-01`, monthRange(`${month}-01`).to);
      expect(m).toEqual({ month, budget: r.totalBudget, spent: r.totalSpent, incomeBudget: r.incomeBudget, income: r.incomeReceived });
      // The figures are the category report's totals of the month.
      const food = (await spendingByCategory(db, `${month}-01`, monthRange(`${month}-01`).to)).find((x) => x.id === 1);
      expect(r.rows.find((x) => x.categoryId === 1)?.spent).toBe(food?.total ?? 0);
    }
    expect(history.some((m) => m.spent !== 0 && m.income !== 0)).toBe(true);
  }, randomBooksTimeout);
});
