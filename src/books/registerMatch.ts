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
  amount: { format: string; unit: number; digits: string | null } | null;
  payeeIds: readonly number[];
  tagIds: readonly number[];
  catIds: readonly number[];
  acctIds: readonly number[];
  splitWord: boolean;
  investmentWord: boolean;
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

/** `col` contains the search text. */
export function hasText(plan: MatchPlan, p: Params, col: string): string {
  return plan.pattern === null ? `instr(lower(${col}), ${p.add(plan.q)}) > 0` : `${col} LIKE ${p.add(plan.pattern)} ESCAPE '\\'`;
}

// The tests on the transaction's own columns.
function directSql(plan: MatchPlan, p: Params): string {
  const tests = [hasText(plan, p, "t.memo"), hasText(plan, p, "t.num")];
  if (plan.payeeIds.length > 0) tests.push(`t.payee_id IN ${p.json(plan.payeeIds)}`);
  if (plan.amount !== null) {
    const { format, unit, digits } = plan.amount;
    const text = `instr(printf(${p.add(format)}, abs(t.amount) / ${p.add(unit)}, abs(t.amount) % ${p.add(unit)}), ${p.add(plan.q)}) > 0`;
    // The amount's digits without separators hold the text's digits: a cheap test first.
    tests.push(digits === null ? `(${text})` : `(instr(abs(t.amount), ${p.add(digits)}) > 0 AND ${text})`);
  }
  if (plan.catIds.length > 0) tests.push(`(t.inl = 1 AND t.category_id IN ${p.json(plan.catIds)})`);
  if (plan.investmentWord) tests.push("t.inv_id IS NOT NULL");
  return tests.join(" OR ");
}

// A split row `s` matches. Split rows only exist for transactions whose category is not held inline.
function splitSql(plan: MatchPlan, p: Params): string {
  const tests = [hasText(plan, p, "s.memo")];
  if (plan.catIds.length > 0) tests.push(`s.category_id IN ${p.json(plan.catIds)}`);
  if (plan.acctIds.length > 0) tests.push(`s.transfer_account_id IN ${p.json(plan.acctIds)}`);
  return tests.join(" OR ");
}

/** The match test of one transaction `t`. */
export function rowMatchSql(plan: MatchPlan, p: Params): string {
  const tests = [
    directSql(plan, p),
    `(t.inl = 0 AND EXISTS (SELECT 1 FROM splits s WHERE s.txn_id = t.id AND (${splitSql(plan, p)})))`,
  ];
  if (plan.tagIds.length > 0) {
    tests.push(`EXISTS (SELECT 1 FROM txn_tags tt WHERE tt.txn_id = t.id AND tt.tag_id IN ${p.json(plan.tagIds)})`);
  }
  if (plan.splitWord) tests.push("(SELECT COUNT(*) FROM splits s WHERE s.txn_id = t.id) > 1");
  return `(${tests.join(" OR ")})`;
}

/** Every matching transaction of account `account` (a parameter) as rows (id, date). */
export function matchSetSql(plan: MatchPlan, p: Params, account: string): string {
  const of = (test: string) => `SELECT t.id, t.date FROM transactions t WHERE t.account_id = ${account} AND ${test}`;
  const parts = [
    of(`(${directSql(plan, p)})`),
    of(`t.inl = 0 AND t.id IN (SELECT s.txn_id FROM splits s WHERE ${splitSql(plan, p)})`),
  ];
  if (plan.tagIds.length > 0) parts.push(of(`t.id IN (SELECT txn_id FROM txn_tags WHERE tag_id IN ${p.json(plan.tagIds)})`));
  if (plan.splitWord) parts.push(of("t.id IN (SELECT txn_id FROM splits GROUP BY txn_id HAVING COUNT(*) > 1)"));
  return parts.join("\nUNION\n");
}
