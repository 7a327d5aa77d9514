// Category reports and income against expense on both drivers: fixed cases for
// the counting rules and the display order, then random books checked against
// sums computed here from the stored split rows.
import { afterEach, describe, expect, it } from "vitest";
import type { Db } from "../core/db/db";
import { listCategories } from "../books/categories";
import { loadFx, setFxRate } from "../books/fx";
import { saveTransaction } from "../books/transactions";
import { closeAll, openBooks } from "../testing/books";
import { driverKinds, type DriverKind, type TestFile } from "../testing/drivers";
import { randomReportBooks, referenceSums, reportCategories, storedSplits } from "../testing/reportBooks";
import {
  categoryRows, incomeByCategory, incomeExpenseByMonth, rangeMonths, rollUp, spendingByCategory, type CategoryReportRow,
} from "./categories";

// Hundreds of saved transactions through the command host take a while on a busy machine.
const randomBooksTimeout = 120_000;
const files: TestFile[] = [];
afterEach(() => closeAll(files));

async function books(kind: DriverKind): Promise<Db> {
  const { db } = await openBooks(kind, files);
  await db.exec(`INSERT INTO accounts (id, name, type, currency) VALUES (1, 'Checking', 'checking', 'USD'),
      (2, 'Savings', 'savings', 'USD'), (3, 'Euro', 'savings', 'EUR');
    ${reportCategories};`);
  return db;
}

const brief = (rows: CategoryReportRow[]) => rows.map((r) => [r.path, r.depth, r.amount, r.total]);

describe("category display order", () => {
  const cats = [
    { id: 1, name: "A", parent_id: null, is_income: 0, path: "A" },
    { id: 2, name: "B", parent_id: null, is_income: 0, path: "B" },
    { id: 3, name: "C", parent_id: null, is_income: 0, path: "C" },
    { id: 4, name: "x", parent_id: 3, is_income: 0, path: "C:x" },
    { id: 5, name: "y", parent_id: 3, is_income: 0, path: "C:y" },
  ];
  it.each([
    ["equal totals keep path order", [[1, 50], [2, 50], [3, 10]], [["A", 0, 50, 50], ["B", 0, 50, 50], ["C", 0, 10, 10]]],
    ["largest total first", [[1, 5], [2, 50]], [["B", 0, 50, 50], ["A", 0, 5, 5]]],
    ["a zero parent hides children that cancel", [[4, 30], [5, -30], [1, 1]], [["A", 0, 1, 1]]],
    ["parent without own amount", [[5, 7], [4, 9]], [["C", 0, 0, 16], ["C:x", 1, 9, 9], ["C:y", 1, 7, 7]]],
    ["uncategorised comes last", [[null, 999], [1, 1]], [["A", 0, 1, 1], ["Uncategorized", 0, 999, 999]]],
  ] as const)("%s", (_name, owns, expected) => {
    const own = new Map<number | null, number>(owns.map(([id, v]) => [id, v]));
    expect(brief(categoryRows({ own, total: rollUp(own, cats) }, cats))).toEqual(expected);
  });
});

describe.each(driverKinds)("category reports on $name", (kind) => {
  it("counts splits, inline rows and refunds, never transfers or an investment's cash leg", async () => {
    const db = await books(kind);
    await db.exec("INSERT INTO securities (id, name) VALUES (1, 'Fund')");
    const save = (accountId: number, date: string, splits: Parameters<typeof saveTransaction>[1]["splits"], invId?: number) =>
      saveTransaction(db, { accountId, date, splits, invId: invId ?? null });
    await save(1, "2024-01-15", [{ categoryId: 3, amount: -6000 }, { transferAccountId: 2, amount: -4000 }]);
    await save(1, "2024-02-01", [{ categoryId: 2, amount: -12000 }]);
    await save(1, "2024-02-02", [{ categoryId: 2, amount: 2000 }]); // a refund lowers Dining
    await save(1, "2024-02-03", [{ transferAccountId: 2, amount: -50000 }]);
    await save(1, "2024-03-10", [{ amount: 300000 }]); // an uncategorised salary deposit
    await save(1, "2024-03-11", [{ categoryId: 7, amount: 250000 }]);
    await save(1, "2024-01-14", [{ categoryId: 3, amount: -99999 }]); // before the range
    await save(1, "2024-03-10", [{ categoryId: 5, amount: -700 }, { categoryId: 5, amount: 700 }]); // Home nets to zero
    const inv = await db.insert("INSERT INTO inv_txns (account_id, date, action, security_id, amount) VALUES (1, '2024-02-10', 'buy', 1, -5000)");
    await save(1, "2024-02-10", [{ amount: -5000 }], inv);
    const div = await db.insert("INSERT INTO inv_txns (account_id, date, action, security_id, amount) VALUES (1, '2024-02-11', 'div', 1, 1234)");
    await save(1, "2024-02-11", [{ categoryId: 11, amount: 1234 }], div);

    expect(brief(await spendingByCategory(db, "2024-01-15", "2024-03-10"))).toEqual([
      ["Food", 0, 0, 16000], ["Food:Dining", 1, 10000, 10000], ["Food:Groceries", 1, 6000, 6000],
      ["Uncategorized", 0, -300000, -300000],
    ]);
    expect(brief(await incomeByCategory(db, "2024-01-15", "2024-03-11"))).toEqual([
      ["Income", 0, 0, 251234], ["Income:Salary", 1, 250000, 250000], ["Income:Dividends", 1, 1234, 1234],
    ]);
    expect(await incomeExpenseByMonth(db, "2024-01-15", "2024-03-10")).toEqual([
      { month: "2024-01", income: 0, expense: 6000 },
      { month: "2024-02", income: 1234, expense: 10000 },
      { month: "2024-03", income: 300000, expense: 0 },
    ]);
  });

  it("converts each foreign amount at its own transaction date's rate", async () => {
    const db = await books(kind);
    await setFxRate(db, "EUR", "2024-01-01", 1.1);
    await setFxRate(db, "EUR", "2024-02-01", 1.5);
    await saveTransaction(db, { accountId: 3, date: "2024-01-20", splits: [{ categoryId: 2, amount: -1000 }] });
    await saveTransaction(db, { accountId: 3, date: "2024-02-20", splits: [{ categoryId: 2, amount: -1000 }] });
    await saveTransaction(db, { accountId: 3, date: "2024-02-20", splits: [{ categoryId: 2, amount: -1 }] });
    // 1100 + 1500 + round(1.5) = 2; the two February rows form one group: round(1001 × 1.5) = 1502.
    expect(brief(await spendingByCategory(db, "2024-01-01", "2024-12-31"))).toEqual([
      ["Food", 0, 0, 2602], ["Food:Dining", 1, 2602, 2602],
    ]);
    expect(await incomeExpenseByMonth(db, "2024-02-01", "2024-02-29")).toEqual([{ month: "2024-02", income: 0, expense: 1502 }]);
  });

  it("matches sums computed from the stored rows on random books", async () => {
    const { db } = await openBooks(kind, files);
    await randomReportBooks(db);
    const splits = await storedSplits(db);
    const cats = await listCategories(db);
    for (const [from, to] of [["2023-01-01", "2024-12-31"], ["2023-03-15", "2023-11-02"], ["2024-02-29", "2024-02-29"]] as const) {
      const fx = await loadFx(db);
      const expense = referenceSums(splits, from, to, fx, (s) => (s.is_income === 1 ? null : String(s.category_id)), () => -1);
      const income = referenceSums(splits, from, to, fx, (s) => (s.is_income === 1 ? String(s.category_id) : null));
      for (const [report, ref] of [[await spendingByCategory(db, from, to), expense], [await incomeByCategory(db, from, to), income]] as const) {
        const own = new Map<number | null, number>([...ref].map(([k, v]) => [k === "null" ? null : Number(k), v]));
        const expected = categoryRows({ own, total: rollUp(own, cats) }, cats);
        expect(report).toEqual(expected);
        if (from === "2023-01-01") expect(report.length).toBeGreaterThan(2);
        // Every shown top-level total is the plain sum of its subtree's own amounts.
        for (const row of report.filter((r) => r.depth === 0 && r.id !== null)) {
          const inTree = cats.filter((c) => c.path === row.path || c.path.startsWith(`${row.path}:`)).map((c) => c.id);
          expect(row.total).toBe(inTree.reduce((s, id) => s + (own.get(id) ?? 0), 0));
        }
      }
      const isIncome = (s: { is_income: number | null; category_id: number | null; amount: number }) =>
        s.is_income === 1 || (s.category_id === null && s.amount > 0);
      const monthly = referenceSums(splits, from, to, fx, (s) => `${s.date.slice(0, 7)}|${isIncome(s) ? "i" : "e"}`, (s) => (isIncome(s) ? 1 : -1));
      expect(await incomeExpenseByMonth(db, from, to)).toEqual(
        rangeMonths(from, to).map((m) => ({ month: m, income: monthly.get(`${m}|i`) ?? 0, expense: monthly.get(`${m}|e`) ?? 0 })),
      );
    }
  }, randomBooksTimeout);
});

it("answers the months of a range, including a partial first and last month", () => {
  expect(rangeMonths("2024-01-15", "2024-03-10")).toEqual(["2024-01", "2024-02", "2024-03"]);
  expect(rangeMonths("2024-03-10", "2024-01-15")).toEqual([]);
});
