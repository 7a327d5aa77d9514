// Where the money went: spending and income by category, rolled up the
// category tree, and income against expense by month. Both read every split
// amount of the range (stored split rows and inline categories alike) with one
// filter: transfers never count, nor does the uncategorised cash leg of an
// investment transaction. Amounts are converted to the base
// currency per group: base-currency amounts per category, others per
// transaction date, so each converts at its own day's rate.
import type { DbHandle } from "../core/db/db";
import { listCategories, type Category } from "../books/categories";
import { loadFx, type FxConverter } from "../books/fx";
import { addMonths } from "../money/dates";

/**
 * The two sources of split amounts: stored split rows, and transactions whose
 * one category is stored inline. Each query runs once per source and the page
 * adds the two answers by group: one UNION ALL of both would make SQLite copy
 * every split of the range into a temporary table and look each transaction up
 * again, which doubled the time on large files. Both take (from, to).
 */
interface SplitSource {
  from: string;
  where: string;
  category: string;
  amount: string;
  transfer: string;
}

const inRange = "t.account_id IN (SELECT id FROM accounts) AND t.date BETWEEN ? AND ?";

export const splitSources: readonly SplitSource[] = [
  {
    from: "transactions t JOIN splits s ON s.txn_id = t.id",
    where: inRange,
    category: "s.category_id",
    amount: "s.amount",
    transfer: "s.transfer_account_id",
  },
  { from: "transactions t", where: `${inRange} AND t.inl = 1`, category: "t.category_id", amount: "t.amount", transfer: "NULL" },
];

/** Transfers never count, nor does the uncategorised cash leg of an investment transaction. */
function countsFilter(src: SplitSource): string {
  const transfer = src.transfer === "NULL" ? "" : `${src.transfer} IS NULL AND `;
  return `${transfer}NOT (${src.category} IS NULL AND t.inv_id IS NOT NULL)`;
}

/** Runs a query built for each source with the same parameters; answers all rows. */
async function eachSource<R extends object>(
  db: DbHandle,
  build: (src: SplitSource) => string,
  params: (string | number)[],
): Promise<R[]> {
  const out: R[] = [];
  for (const src of splitSources) out.push(...(await db.query<R>(build(src), params)));
  return out;
}

export type ReportKind = "expense" | "income";

export interface CategoryReportRow {
  /** Null for the uncategorised row. */
  id: number | null;
  path: string;
  depth: number;
  /** The category's own amount. */
  amount: number;
  /** Own amount plus every descendant's. */
  total: number;
}

export interface MonthIncomeExpense {
  month: string;
  income: number;
  expense: number;
}

/** Own and rolled-up amounts per category id (null: uncategorised), before any pruning. */
export interface CategoryTotals {
  own: Map<number | null, number>;
  total: Map<number | null, number>;
}

/** The months of a range as "YYYY-MM", from `from`'s month while its first day is on or before `to`. */
export function rangeMonths(from: string, to: string): string[] {
  const out: string[] = [];
  for (let m = `${from.slice(0, 7)}-01`; m <= to; m = addMonths(m, 1)) out.push(m.slice(0, 7));
  return out;
}

/** Adds each own amount to its category and every ancestor. */
export function rollUp(own: Map<number | null, number>, cats: readonly Category[]): Map<number | null, number> {
  const parent = new Map(cats.map((c) => [c.id, c.parent_id]));
  const total = new Map<number | null, number>();
  for (const [id, amount] of own) {
    if (id === null) {
      total.set(null, (total.get(null) ?? 0) + amount);
      continue;
    }
    const seen = new Set<number>();
    for (let at: number | null | undefined = id; at !== null && at !== undefined && !seen.has(at); at = parent.get(at)) {
      seen.add(at);
      total.set(at, (total.get(at) ?? 0) + amount);
    }
  }
  return total;
}

/**
 * The display rows: depth first from the top level, siblings by total (largest
 * first, equal totals in path order); a zero total hides its whole subtree; the
 * uncategorised row last.
 */
export function categoryRows(totals: CategoryTotals, cats: readonly Category[]): CategoryReportRow[] {
  // `cats` is in path order, so a stable sort by total keeps path order among equals.
  const children = new Map<number | null, Category[]>();
  for (const c of cats) {
    const list = children.get(c.parent_id);
    if (list) list.push(c);
    else children.set(c.parent_id, [c]);
  }
  const out: CategoryReportRow[] = [];
  const walk = (parent: number | null, depth: number, seen: Set<number>) => {
    const shown = (children.get(parent) ?? []).filter((c) => !seen.has(c.id) && (totals.total.get(c.id) ?? 0) !== 0);
    shown.sort((a, b) => totals.total.get(b.id)! - totals.total.get(a.id)!);
    for (const c of shown) {
      out.push({ id: c.id, path: c.path, depth, amount: totals.own.get(c.id) ?? 0, total: totals.total.get(c.id)! });
      walk(c.id, depth + 1, new Set(seen).add(c.id));
    }
  };
  walk(null, 0, new Set());
  const uncategorised = totals.own.get(null) ?? 0;
  if (uncategorised !== 0) out.push({ id: null, path: "Uncategorized", depth: 0, amount: uncategorised, total: uncategorised });
  return out;
}

/** Own amounts of one kind, converted to the base currency. */
export async function categoryOwnAmounts(
  db: DbHandle,
  from: string,
  to: string,
  kind: ReportKind,
  fx: FxConverter,
): Promise<Map<number | null, number>> {
  const sign = kind === "expense" ? "-" : "";
  const kindTest = kind === "income" ? "c.is_income = 1" : "COALESCE(c.is_income, 0) = 0";
  // Groups are summed across the sources first, then converted once, as one query would.
  const rows = await eachSource<{ category_id: number | null; amt: number; currency: string; date: string }>(
    db,
    (src) =>
      [
        `SELECT ${src.category} AS category_id, ${sign}SUM(${src.amount}) AS amt, a.currency, CASE WHEN a.currency = ? THEN '' ELSE t.date END AS date`,
        `FROM ${src.from} JOIN accounts a ON a.id = t.account_id LEFT JOIN categories c ON c.id = ${src.category}`,
        `WHERE ${src.where} AND ${countsFilter(src)} AND ${kindTest}`,
        "GROUP BY 1, a.currency, 4",
      ].join("\n"),
    [fx.base, from, to],
  );
  const groups = new Map<string, { id: number | null; currency: string; date: string; amt: number }>();
  for (const r of rows) {
    const key = `${r.category_id}|${r.currency}|${r.date}`;
    const g = groups.get(key);
    if (g) g.amt += r.amt;
    else groups.set(key, { id: r.category_id ?? null, currency: r.currency, date: r.date, amt: r.amt });
  }
  const own = new Map<number | null, number>();
  for (const g of groups.values()) own.set(g.id, (own.get(g.id) ?? 0) + fx.toBase(g.amt, g.currency, g.date));
  return own;
}

/**
 * Own amounts of both kinds per month ("YYYY-MM"), from one query per source:
 * what budget figures over many months read. `onlyCategories` limits the read
 * to those categories (the uncategorised amounts are then left out).
 */
export async function ownAmountsByMonth(
  db: DbHandle,
  from: string,
  to: string,
  fx: FxConverter,
  onlyCategories?: readonly number[],
): Promise<Map<string, Record<ReportKind, Map<number | null, number>>>> {
  const only = (src: SplitSource) =>
    onlyCategories ? ` AND ${src.category} IN (SELECT value FROM json_each(?))` : "";
  const rows = await eachSource<{ category_id: number | null; inc: number; month: string; amt: number; currency: string; date: string }>(
    db,
    (src) =>
      [
        `SELECT ${src.category} AS category_id, COALESCE(c.is_income, 0) AS inc, substr(t.date, 1, 7) AS month, SUM(${src.amount}) AS amt,`,
        "a.currency, CASE WHEN a.currency = ? THEN '' ELSE t.date END AS date",
        `FROM ${src.from} JOIN accounts a ON a.id = t.account_id LEFT JOIN categories c ON c.id = ${src.category}`,
        `WHERE ${src.where} AND ${countsFilter(src)}${only(src)}`,
        "GROUP BY 1, 2, 3, a.currency, 6",
      ].join("\n"),
    onlyCategories ? [fx.base, from, to, JSON.stringify(onlyCategories)] : [fx.base, from, to],
  );
  const groups = new Map<string, (typeof rows)[number]>();
  for (const r of rows) {
    const key = `${r.category_id}|${r.month}|${r.currency}|${r.date}`;
    const g = groups.get(key);
    if (g) g.amt += r.amt;
    else groups.set(key, { ...r });
  }
  const out = new Map<string, Record<ReportKind, Map<number | null, number>>>();
  for (const r of groups.values()) {
    let month = out.get(r.month);
    if (!month) out.set(r.month, (month = { expense: new Map(), income: new Map() }));
    const kind: ReportKind = r.inc === 1 ? "income" : "expense";
    const id = r.category_id ?? null;
    // Negated before conversion, as the expense report's SQL does, so halves round alike.
    const amount = fx.toBase(kind === "expense" ? -r.amt : r.amt, r.currency, r.date);
    month[kind].set(id, (month[kind].get(id) ?? 0) + amount);
  }
  return out;
}

/** Totals of one kind before zero subtrees are pruned (the budget figures read these). */
export async function categoryTotals(
  db: DbHandle,
  from: string,
  to: string,
  kind: ReportKind,
  cats: readonly Category[],
  fx: FxConverter,
): Promise<CategoryTotals> {
  const own = await categoryOwnAmounts(db, from, to, kind, fx);
  return { own, total: rollUp(own, cats) };
}

export async function categoryReport(
  db: DbHandle,
  from: string,
  to: string,
  kind: ReportKind,
  fx?: FxConverter,
): Promise<CategoryReportRow[]> {
  const cats = await listCategories(db);
  const converter = fx ?? (await loadFx(db));
  return categoryRows(await categoryTotals(db, from, to, kind, cats, converter), cats);
}

/** Expense categories and uncategorised amounts, spending positive. */
export function spendingByCategory(db: DbHandle, from: string, to: string, fx?: FxConverter): Promise<CategoryReportRow[]> {
  return categoryReport(db, from, to, "expense", fx);
}

/** Income categories only. */
export function incomeByCategory(db: DbHandle, from: string, to: string, fx?: FxConverter): Promise<CategoryReportRow[]> {
  return categoryReport(db, from, to, "income", fx);
}

/** Income and expense per month; an uncategorised deposit counts as income here. */
export async function incomeExpenseByMonth(
  db: DbHandle,
  from: string,
  to: string,
  fx?: FxConverter,
): Promise<MonthIncomeExpense[]> {
  const converter = fx ?? (await loadFx(db));
  const rows = await eachSource<{ month: string; currency: string; date: string; income: number; expense: number }>(
    db,
    (src) => {
      const income = `c.is_income = 1 OR (${src.category} IS NULL AND ${src.amount} > 0)`;
      return [
        "SELECT substr(t.date, 1, 7) AS month, a.currency, CASE WHEN a.currency = ? THEN '' ELSE t.date END AS date,",
        `SUM(CASE WHEN ${income} THEN ${src.amount} ELSE 0 END) AS income,`,
        `-SUM(CASE WHEN ${income} THEN 0 ELSE ${src.amount} END) AS expense`,
        `FROM ${src.from} JOIN accounts a ON a.id = t.account_id LEFT JOIN categories c ON c.id = ${src.category}`,
        `WHERE ${src.where} AND ${countsFilter(src)} GROUP BY month, a.currency, 3`,
      ].join("\n");
    },
    [converter.base, from, to],
  );
  const groups = new Map<string, (typeof rows)[number]>();
  for (const r of rows) {
    const key = `${r.month}|${r.currency}|${r.date}`;
    const g = groups.get(key);
    if (g) {
      g.income += r.income;
      g.expense += r.expense;
    } else groups.set(key, { ...r });
  }
  const byMonth = new Map(rangeMonths(from, to).map((m) => [m, { month: m, income: 0, expense: 0 }]));
  for (const r of groups.values()) {
    const entry = byMonth.get(r.month);
    if (!entry) continue;
    entry.income += converter.toBase(r.income, r.currency, r.date);
    entry.expense += converter.toBase(r.expense, r.currency, r.date);
  }
  return [...byMonth.values()];
}
