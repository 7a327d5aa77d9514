// The register search's match test as SQL, in the two shapes the search needs. A
// search first looks at what the text can match at all: payee and tag names (small
// tables) and the register's hints decide which tests the walk over an account's rows
// carries, so a text that names no payee never looks up a payee id, and a text with
// a letter in it never formats an amount.
// - `rowMatchSql`: a test of one transaction `t`, its splits and tags looked up by its
//   id; cheap per row, for walking the newest rows until the page is full.
// - `matchSetSql`: every matching (id, date) of an account as one set, the splits and
//   tags matched by scanning them once; cheaper than a per-row test when the whole
//   account must be read.
// Both select the same transactions. Containment folds ASCII letters only, as
// SQLite's lower() and LIKE do.
import type { SqlParam } from "../core/db/driver";

/** What a search text can match, worked out before the account's rows are read. */
export interface MatchPlan {
  /** The text trimmed and lower-cased (ASCII letters only). */
  q: string;
  /** The LIKE pattern of `q`, or null for a text too long for one (matched with instr). */
  pattern: string | null;
  /** How amounts are matched, or null when no amount's text can contain `q`. */
  amount: AmountMatch | null;
  payeeIds: readonly number[];
  tagIds: readonly number[];
  catIds: readonly number[];
  acctIds: readonly number[];
  splitWord: boolean;
  investmentWord: boolean;
}

/**
 * An amount's text (printf's `format` of the whole units and the `unit` minor units per
 * whole unit) contains the search text, tested only after a cheaper test that every such
 * amount passes: a digit block in a fixed place (`abs(amount) / div % mod = value`), or
 * the text's digits within the amount's plain digits, or none.
 */
export interface AmountMatch {
  format: string;
  unit: number;
  first: { div: number; mod: number; value: number } | { digits: string } | null;
}

/**
 * How amounts can contain `q` in an account whose currency has `digits` minor digits, or
 * null when none can. An amount's text is digits, "," and at most one "." followed by
 * exactly `digits` digits; with its separators taken out it is the amount in minor units,
 * led by zeros below one whole unit.
 */
export function amountMatch(q: string, format: string, unit: number, digits: number): AmountMatch | null {
  if (!/\d/.test(q) || !/^[\d,.]+$/.test(q)) return null;
  const plain = q.replace(/[,.]/g, "");
  const point = q.split(".");
  if (point.length > 2) return null;
  if (point.length === 2) {
    const decimals = point[1]!;
    if (digits === 0 || decimals.includes(",") || decimals.length > digits) return null;
    // The "." sits on the amount's point, so the text's digits end `digits - decimals`
    // places from the amount's last digit.
    if (plain.length <= 15) {
      return { format, unit, first: { div: 10 ** (digits - decimals.length), mod: 10 ** plain.length, value: Number(plain) } };
    }
  }
  // Anywhere in the amount: a block not led by "0" lies within the digits of the amount itself.
  return { format, unit, first: plain.startsWith("0") ? null : { digits: plain } };
}

/** Numbered parameters, each value bound once however often the SQL names it. */
export class Params {
  readonly list: SqlParam[] = [];
  private readonly seen = new Map<SqlParam, string>();
  add(value: SqlParam): string {
    const known = this.seen.get(value);
    if (known !== undefined) return known;
    this.list.push(value);
    const name = `?${this.list.length}`;
    this.seen.set(value, name);
    return name;
  }
  json(ids: readonly number[]): string {
    return `(SELECT value FROM json_each(${this.add(JSON.stringify(ids))}))`;
  }
}

/** `col` contains the search text. (A NULL is passed over before the function call, which costs more.) */
export function hasText(plan: MatchPlan, p: Params, col: string): string {
  let test: string;
  // A text without a letter has no case to fold: a plain search beats LIKE's folding compare.
  if (!/[a-z]/.test(plan.q)) test = `instr(${col}, ${p.add(plan.q)}) > 0`;
  else if (plan.pattern === null) test = `instr(lower(${col}), ${p.add(plan.q)}) > 0`;
  // The ESCAPE clause costs on every row: only a text with a wildcard or a backslash needs it.
  else if (!/[\\%_]/.test(plan.q)) test = `${col} LIKE ${p.add(plan.pattern)}`;
  else test = `${col} LIKE ${p.add(plan.pattern)} ESCAPE '\\'`;
  return `(${col} IS NOT NULL AND ${test})`;
}

// The tests on the transaction's own columns.
function directSql(plan: MatchPlan, p: Params): string {
  const tests = [hasText(plan, p, "t.memo"), hasText(plan, p, "t.num")];
  if (plan.payeeIds.length > 0) tests.push(`t.payee_id IN ${p.json(plan.payeeIds)}`);
  if (plan.amount !== null) {
    const { format, unit, first } = plan.amount;
    const text = `instr(printf(${p.add(format)}, abs(t.amount) / ${p.add(unit)}, abs(t.amount) % ${p.add(unit)}), ${p.add(plan.q)}) > 0`;
    if (first === null) tests.push(`(${text})`);
    else if ("digits" in first) tests.push(`(instr(abs(t.amount), ${p.add(first.digits)}) > 0 AND ${text})`);
    else tests.push(`(abs(t.amount) / ${p.add(first.div)} % ${p.add(first.mod)} = ${p.add(first.value)} AND ${text})`);
  }
  if (plan.catIds.length > 0) tests.push(`(t.inl = 1 AND t.category_id IN ${p.json(plan.catIds)})`);
  if (plan.investmentWord) tests.push("t.inv_id IS NOT NULL");
  return tests.join(" OR ");
}

// A split row `s` matches by its category or transfer account, or null when the hints name
// none. (Its memo is tested apart: the memo index holds only the splits that have one.)
// Split rows only exist for transactions whose category is not held inline.
function splitLinkSql(plan: MatchPlan, p: Params): string | null {
  const tests: string[] = [];
  if (plan.catIds.length > 0) tests.push(`s.category_id IN ${p.json(plan.catIds)}`);
  if (plan.acctIds.length > 0) tests.push(`s.transfer_account_id IN ${p.json(plan.acctIds)}`);
  return tests.length === 0 ? null : tests.join(" OR ");
}

/** The match test of one transaction `t`. */
export function rowMatchSql(plan: MatchPlan, p: Params): string {
  const tests = [
    directSql(plan, p),
    `(t.inl = 0 AND EXISTS (SELECT 1 FROM splits s WHERE s.txn_id = t.id AND ${hasText(plan, p, "s.memo")}))`,
  ];
  const link = splitLinkSql(plan, p);
  if (link !== null) tests.push(`(t.inl = 0 AND EXISTS (SELECT 1 FROM splits s WHERE s.txn_id = t.id AND (${link})))`);
  if (plan.tagIds.length > 0) {
    tests.push(`EXISTS (SELECT 1 FROM txn_tags tt WHERE tt.txn_id = t.id AND tt.tag_id IN ${p.json(plan.tagIds)})`);
  }
  if (plan.splitWord) tests.push("(SELECT COUNT(*) FROM splits s WHERE s.txn_id = t.id) > 1");
  return `(${tests.join(" OR ")})`;
}

/** Transaction ids from `from` (when given) up to and without `to` (when given). */
export interface IdRange {
  from: number | undefined;
  to: number | undefined;
}

function idRangeSql(ids: IdRange, p: Params): string {
  return (ids.from === undefined ? "" : ` AND t.id >= ${p.add(ids.from)}`) + (ids.to === undefined ? "" : ` AND t.id < ${p.add(ids.to)}`);
}

/** How the account's own rows are read: through the account's index, or the whole table in its order. */
export enum AccountRead {
  Index,
  Table,
}

/**
 * Every matching transaction of account `account` (a parameter) as rows (id, date, amount), once
 * each: those that match on their own columns, then those that match only through a split
 * or tag row. The linked matches are found from the split and tag rows, then their
 * transactions by id (CROSS JOIN keeps that order: the planner would otherwise walk the
 * account). Only the linked ones can repeat, so only they are gathered into a set: the own
 * matches of a frequent text never are. Reading the table in its order costs a third of
 * looking up each of the account's rows from its index, so it pays for an account that holds
 * most of the table. With `ids`, only the transactions in that range.
 */
export function matchSetSql(plan: MatchPlan, p: Params, account: string, read: AccountRead, ids?: IdRange): string {
  const range = ids === undefined ? "" : idRangeSql(ids, p);
  const of = (from: string, test: string) =>
    `SELECT t.id, t.date, t.amount FROM ${from} WHERE t.account_id = ${account}${range} AND ${test}`;
  const direct = `(${directSql(plan, p)})`;
  const own = of(read === AccountRead.Table ? "transactions t NOT INDEXED" : "transactions t", direct);
  // The own test can be NULL (a NULL payee id IN a list): such a row did not match on its own.
  const linkedOnly = (from: string, test: string) => of(from, `${test} AND NOT COALESCE(${direct}, 0)`);
  const linked = [linkedOnly("splits s CROSS JOIN transactions t ON t.id = s.txn_id", `t.inl = 0 AND ${hasText(plan, p, "s.memo")}`)];
  const link = splitLinkSql(plan, p);
  if (link !== null) linked.push(linkedOnly("splits s CROSS JOIN transactions t ON t.id = s.txn_id", `t.inl = 0 AND (${link})`));
  if (plan.tagIds.length > 0) {
    linked.push(linkedOnly("txn_tags tt CROSS JOIN transactions t ON t.id = tt.txn_id", `tt.tag_id IN ${p.json(plan.tagIds)}`));
  }
  if (plan.splitWord) {
    linked.push(linkedOnly("(SELECT txn_id FROM splits GROUP BY txn_id HAVING COUNT(*) > 1) m CROSS JOIN transactions t ON t.id = m.txn_id", "1"));
  }
  return `${own}\nUNION ALL\nSELECT id, date, amount FROM (${linked.join("\nUNION\n")})`;
}
