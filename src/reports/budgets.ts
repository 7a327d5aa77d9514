// Budgets per category (a limit for spending, an expectation for income), the
// carry of monthly spending budgets with rollover, and the budget figures of any
// range: each budget scaled to the range, what was spent or received (the
// category and its subcategories, in the base currency), what remains, totals
// and the spending no budget covers. Spending is read per category and month
// in one query, so a year of figures or 60 months of carry cost no more
// queries than one month.
import type { DbHandle } from "../core/db/db";
import { listCategories, type Category } from "../books/categories";
import { loadFx, type FxConverter } from "../books/fx";
import { roundHalfUp } from "../money/currency";
import { addDays, addMonths, daysBetween, monthEnd, pad2 } from "../money/dates";
import { categoryReport, ownAmountsByMonth, rollUp, type ReportKind } from "./categories";

export type BudgetPeriod = "monthly" | "yearly";

export interface Budget {
  category_id: number;
  amount: number;
  period: BudgetPeriod;
  rollover: number;
  rollover_from: string | null;
}

export interface BudgetReportRow {
  categoryId: number;
  path: string;
  depth: number;
  period: BudgetPeriod;
  kind: ReportKind;
  rollover: boolean;
  carry: number;
  amount: number;
  budget: number;
  spent: number;
  remaining: number;
  ratio: number;
  nested: boolean;
}

export interface UnbudgetedSpending {
  categoryId: number | null;
  path: string;
  spent: number;
}

export interface BudgetReport {
  from: string;
  to: string;
  months: number;
  rows: BudgetReportRow[];
  totalBudget: number;
  totalSpent: number;
  totalCarry: number;
  incomeBudget: number;
  incomeReceived: number;
  unbudgeted: UnbudgetedSpending[];
  unbudgetedTotal: number;
}

export interface BudgetSuggestion {
  categoryId: number;
  path: string;
  amount: number;
}

export interface BudgetMonth {
  month: string;
  budget: number;
  spent: number;
  incomeBudget: number;
  income: number;
}

/** How far back rollover carries, in months. */
export const carryMonthsCap = 60;

export function listBudgets(db: DbHandle): Promise<Budget[]> {
  return db.query<Budget>("SELECT category_id, amount, period, rollover, rollover_from FROM budgets");
}

/** Sets a category's budget; a null or negative amount removes it (0 is a budget of 0). */
export async function setBudget(
  db: DbHandle,
  categoryId: number,
  amount: number | null,
  period: BudgetPeriod = "monthly",
): Promise<void> {
  if (amount !== null && !Number.isInteger(amount)) throw new Error("Budget amounts are integer minor units");
  const remove = amount === null || amount < 0;
  await db.tx(async (t) => {
    if (!(await t.get("SELECT is_income FROM categories WHERE id = ?", [categoryId]))) throw new Error("No such category");
    if (remove) {
      await t.run("DELETE FROM budgets WHERE category_id = ?", [categoryId]);
      return;
    }
    await t.run(
      "INSERT INTO budgets (category_id, amount, period) VALUES (?,?,?) ON CONFLICT(category_id) DO UPDATE SET amount = excluded.amount, period = excluded.period," +
        "rollover = CASE WHEN excluded.period = 'monthly' THEN rollover ELSE 0 END, rollover_from = CASE WHEN excluded.period = 'monthly' THEN rollover_from ELSE NULL END",
      [categoryId, amount, period],
    );
  }, remove ? "Remove budget" : "Set budget");
}

/** Turns rollover on from the month of `date`, or off. */
export async function setBudgetRollover(db: DbHandle, categoryId: number, on: boolean, date: string): Promise<void> {
  await db.tx(async (t) => {
    const row = await t.get<{ period: string; is_income: number }>(
      "SELECT b.period, c.is_income FROM budgets b JOIN categories c ON c.id = b.category_id WHERE b.category_id = ?",
      [categoryId],
    );
    if (!row) throw new Error("Set a budget first");
    if (on && (row.period !== "monthly" || row.is_income === 1))
      throw new Error("Only monthly spending budgets can roll over");
    await t.run("UPDATE budgets SET rollover = ?, rollover_from = ? WHERE category_id = ?", [
      on ? 1 : 0, on ? `${date.slice(0, 7)}-01` : null, categoryId,
    ]);
  }, on ? "Turn on rollover" : "Turn off rollover");
}

/** The months a date range covers, as a fraction (each month counts its days inside the range). */
export function monthsInRange(from: string, to: string): number {
  if (to < from) return 0;
  let months = 0;
  for (let m = `${from.slice(0, 7)}-01`; m <= to; m = addMonths(m, 1)) {
    const end = monthEnd(m);
    const start = from > m ? from : m;
    const stop = to < end ? to : end;
    months += (daysBetween(start, stop) + 1) / (daysBetween(m, end) + 1);
  }
  return Math.round(months * 1e6) / 1e6;
}

export function monthRange(date: string): { from: string; to: string } {
  return { from: `${date.slice(0, 7)}-01`, to: monthEnd(date) };
}

/** The part of `total` an even pace through the range reaches by `today`. */
export function evenPace(total: number, from: string, to: string, today: string): number {
  if (today < from) return 0;
  if (today >= to) return total;
  return roundHalfUp((total * (daysBetween(from, today) + 1)) / (daysBetween(from, to) + 1));
}

interface Books {
  cats: Category[];
  fx: FxConverter;
}

async function loadBooks(db: DbHandle): Promise<Books> {
  const cats = await listCategories(db);
  const fx = await loadFx(db);
  return { cats, fx };
}

function isRolling(b: Budget, incomeIds: ReadonlySet<number>): boolean {
  return b.rollover === 1 && b.period === "monthly" && b.rollover_from !== null && !incomeIds.has(b.category_id);
}

/** Carried amounts by category for a range starting at `from`: budget minus spending, per month since rollover began (at most 60). */
export async function rolloverCarry(
  db: DbHandle,
  budgets: readonly Budget[],
  from: string,
  books?: Books,
): Promise<Map<number, number>> {
  const firstMonth = `${from.slice(0, 7)}-01`;
  const taken = budgets.filter((b) => b.rollover === 1 && b.period === "monthly" && b.rollover_from && b.rollover_from < firstMonth);
  const carry = new Map<number, number>();
  if (taken.length === 0) return carry;
  const { cats, fx } = books ?? (await loadBooks(db));
  const cap = addMonths(firstMonth, -carryMonthsCap);
  let start = taken.reduce((min, b) => (b.rollover_from! < min ? b.rollover_from! : min), firstMonth);
  if (start < cap) start = cap;
  start = `${start.slice(0, 7)}-01`;
  // Only the carried categories and everything under them can change a carry.
  const under = new Set(taken.map((b) => b.category_id));
  for (let grew = true; grew; ) {
    grew = false;
    for (const c of cats)
      if (c.parent_id !== null && under.has(c.parent_id) && !under.has(c.id)) {
        under.add(c.id);
        grew = true;
      }
  }
  const byMonth = await ownAmountsByMonth(db, start, addDays(firstMonth, -1), fx, [...under]);
  for (let m = start; m < firstMonth; m = addMonths(m, 1)) {
    const own = byMonth.get(m.slice(0, 7))?.expense;
    const spent = own ? rollUp(own, cats) : new Map<number | null, number>();
    for (const b of taken)
      if (b.rollover_from! <= m) carry.set(b.category_id, (carry.get(b.category_id) ?? 0) + b.amount - (spent.get(b.category_id) ?? 0));
  }
  return carry;
}

type Totals = Record<ReportKind, { own: Map<number | null, number>; total: Map<number | null, number> }>;

function totalsOf(months: Iterable<Record<ReportKind, Map<number | null, number>>>, cats: readonly Category[]): Totals {
  const own: Record<ReportKind, Map<number | null, number>> = { expense: new Map(), income: new Map() };
  for (const m of months)
    for (const kind of ["expense", "income"] as const)
      for (const [id, v] of m[kind]) own[kind].set(id, (own[kind].get(id) ?? 0) + v);
  return {
    expense: { own: own.expense, total: rollUp(own.expense, cats) },
    income: { own: own.income, total: rollUp(own.income, cats) },
  };
}

/** The figures of one range from loaded books, totals and carries; no database. */
function buildReport(
  from: string,
  to: string,
  cats: readonly Category[],
  budgets: readonly Budget[],
  totals: Totals,
  carries: ReadonlyMap<number, number>,
): BudgetReport {
  const months = monthsInRange(from, to);
  const byId = new Map(cats.map((c) => [c.id, c]));
  const budgeted = new Set(budgets.map((b) => b.category_id));
  const ancestors = (id: number): number[] => {
    const out: number[] = [];
    const seen = new Set([id]);
    for (let p = byId.get(id)?.parent_id; p !== null && p !== undefined && !seen.has(p); p = byId.get(p)?.parent_id) {
      out.push(p);
      seen.add(p);
    }
    return out;
  };
  const incomeIds = new Set(cats.filter((c) => c.is_income === 1).map((c) => c.id));
  const rows: BudgetReportRow[] = [];
  for (const b of budgets) {
    const cat = byId.get(b.category_id);
    if (!cat) continue;
    const kind: ReportKind = cat.is_income === 1 ? "income" : "expense";
    const rollover = isRolling(b, incomeIds);
    const budget = roundHalfUp(b.period === "yearly" ? (b.amount * months) / 12 : b.amount * months);
    const carry = rollover ? (carries.get(b.category_id) ?? 0) : 0;
    const income = totals.income.total.get(b.category_id) ?? 0;
    const spent = income !== 0 ? income : (totals.expense.total.get(b.category_id) ?? 0);
    const room = budget + carry;
    const ratio = room > 0 ? spent / room : spent > 0 ? Infinity : 0;
    const up = ancestors(b.category_id);
    rows.push({
      categoryId: b.category_id, path: cat.path, depth: up.length, period: b.period, kind, rollover, carry,
      amount: b.amount, budget, spent, remaining: room - spent, ratio, nested: up.some((a) => budgeted.has(a)),
    });
  }
  rows.sort((a, b) => (a.kind === b.kind ? a.path.localeCompare(b.path) : a.kind === "expense" ? -1 : 1));
  let totalBudget = 0, totalSpent = 0, totalCarry = 0, incomeBudget = 0, incomeReceived = 0;
  for (const r of rows) {
    if (r.nested) continue;
    if (r.kind === "expense") {
      totalBudget += r.budget;
      totalSpent += r.spent;
      totalCarry += r.carry;
    } else {
      incomeBudget += r.budget;
      incomeReceived += r.spent;
    }
  }
  const entries = new Map<number | null, UnbudgetedSpending>();
  // Path order first, so equal sums keep it after the sort by amount.
  const ownIds = [...totals.expense.own.keys()].sort((a, b) =>
    a === null ? 1 : b === null ? -1 : (byId.get(a)?.path ?? "").localeCompare(byId.get(b)?.path ?? ""),
  );
  for (const id of ownIds) {
    const own = totals.expense.own.get(id)!;
    if (own === 0) continue;
    if (id === null) {
      entries.set(null, { categoryId: null, path: "Uncategorized", spent: own });
      continue;
    }
    if (!byId.has(id)) continue;
    const up = ancestors(id);
    if (budgeted.has(id) || up.some((a) => budgeted.has(a))) continue;
    const top = up.length > 0 ? up[up.length - 1]! : id;
    const entry = entries.get(top) ?? { categoryId: top, path: byId.get(top)!.path, spent: 0 };
    entry.spent += own;
    entries.set(top, entry);
  }
  const unbudgeted = [...entries.values()].filter((e) => e.spent !== 0).sort((a, b) => b.spent - a.spent);
  const unbudgetedTotal = unbudgeted.reduce((s, e) => s + e.spent, 0);
  return {
    from, to, months, rows, totalBudget, totalSpent, totalCarry, incomeBudget, incomeReceived, unbudgeted, unbudgetedTotal,
  };
}

/** The budget figures of an inclusive date range. */
export async function budgetReport(db: DbHandle, from: string, to: string): Promise<BudgetReport> {
  const books = await loadBooks(db);
  const budgets = await listBudgets(db);
  const byMonth = await ownAmountsByMonth(db, from, to, books.fx);
  const incomeIds = new Set(books.cats.filter((c) => c.is_income === 1).map((c) => c.id));
  const carries = await rolloverCarry(db, budgets.filter((b) => isRolling(b, incomeIds)), from, books);
  return buildReport(from, to, books.cats, budgets, totalsOf(byMonth.values(), books.cats), carries);
}

/** Twelve months of budget against actual, January to December, from one read of the year. */
export async function budgetHistory(db: DbHandle, year: number): Promise<BudgetMonth[]> {
  const books = await loadBooks(db);
  const budgets = await listBudgets(db);
  const y = String(year).padStart(4, "0");
  const byMonth = await ownAmountsByMonth(db, `${y}-01-01`, `${y}-12-31`, books.fx);
  const out: BudgetMonth[] = [];
  for (let m = 1; m <= 12; m++) {
    const month = `${y}-${pad2(m)}`;
    const own = byMonth.get(month);
    const r = buildReport(`${month}-01`, monthEnd(month), books.cats, budgets, totalsOf(own ? [own] : [], books.cats), new Map());
    out.push({ month, budget: r.totalBudget, spent: r.totalSpent, incomeBudget: r.incomeBudget, income: r.incomeReceived });
  }
  return out;
}

function lastFullMonths(today: string, months: number): { from: string; to: string } {
  const thisMonth = `${today.slice(0, 7)}-01`;
  return { from: addMonths(thisMonth, -months), to: monthEnd(addMonths(thisMonth, -1)) };
}

async function suggest(db: DbHandle, kind: ReportKind, today: string, months: number, step: number): Promise<BudgetSuggestion[]> {
  const { from, to } = lastFullMonths(today, months);
  const rows = await categoryReport(db, from, to, kind);
  const round = kind === "expense" ? Math.ceil : Math.floor;
  const steps = (total: number) => {
    const q = total / (months * step);
    // A whole quotient must not become one step more or less through a double's last digit.
    return Math.abs(q - Math.round(q)) < 1e-9 ? Math.round(q) : round(q);
  };
  return rows
    .filter((r) => r.depth === 0 && r.id !== null && r.total > 0)
    .map((r) => ({ categoryId: r.id!, path: r.path, amount: steps(r.total) * step }));
}

/** Monthly spending budgets from the last `months` full months, rounded up to a multiple of `step`. */
export function suggestSpendingBudgets(db: DbHandle, today: string, months = 3, step = 100): Promise<BudgetSuggestion[]> {
  return suggest(db, "expense", today, months, step);
}

/** Monthly income budgets from the last `months` full months, rounded down to a multiple of `step`. */
export function suggestIncomeBudgets(db: DbHandle, today: string, months = 3, step = 100): Promise<BudgetSuggestion[]> {
  return suggest(db, "income", today, months, step);
}
