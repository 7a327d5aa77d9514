// The register's reads: a page of an account's newest rows whose running
// balances start from the cached account balance (so older rows are never
// read), and a search over the whole account that returns the newest matches
// with their true running balances and the full match count, the count apart
// (the register shows the newest matches before it). Arrays travel as JSON text.
import type { DbHandle } from "../core/db/db";
import { currencyDigits } from "../money/currency";
import { AccountRead, amountMatch, hasText, matchSetSql, Params, rowMatchSql, type MatchPlan } from "./registerMatch";
import { attachSplitList, attachSplits, splitListColumn, type SplitRow, type TxnStatus } from "./splits";

export interface RegisterRow {
  id: number;
  account_id: number;
  date: string;
  num: string | null;
  payee: string | null;
  memo: string | null;
  amount: number;
  status: TxnStatus;
  inv_id: number | null;
  tags: string | null;
  balance: number;
  splits: SplitRow[];
}

export interface RegisterSearchHints {
  /** Categories whose path contains the text. */
  catIds: readonly number[];
  /** Accounts whose "[name]" contains the text. */
  acctIds: readonly number[];
  /** The text is part of "— split —". */
  splitWord: boolean;
  /** The text is part of "investment". */
  investmentWord: boolean;
}

type RawRow = Omit<RegisterRow, "splits"> & { inl: number; inl_cat: number | null };

// Tag names in tag-id order (the link table's key order), without ORDER BY in the aggregate.
const tagsOf = (txn: string) =>
  `(SELECT GROUP_CONCAT(name, ', ') FROM (SELECT g.name FROM txn_tags tt JOIN tags g ON g.id = tt.tag_id
     WHERE tt.txn_id = ${txn} ORDER BY g.id))`;

const rowColumns = (t: string) =>
  `${t}.id, ${t}.account_id, ${t}.date, ${t}.num, py.name AS payee, ${t}.memo, ${t}.amount, ${t}.status, ${t}.inv_id,
   ${tagsOf(`${t}.id`)} AS tags, ${t}.inl, ${t}.category_id AS inl_cat`;

const pageSql = `WITH page AS MATERIALIZED (
    SELECT * FROM transactions WHERE account_id = ?1 ORDER BY date DESC, id DESC LIMIT ?2
  ), base AS (
    SELECT (SELECT balance_cached FROM accounts WHERE id = ?1) - COALESCE((SELECT SUM(amount) FROM page), 0) AS b
  )
  SELECT ${rowColumns("p")},
    (SELECT b FROM base) + SUM(p.amount) OVER (ORDER BY p.date, p.id ROWS UNBOUNDED PRECEDING) AS balance
  FROM page p LEFT JOIN payees py ON py.id = p.payee_id
  ORDER BY p.date, p.id`;

const allSql = `SELECT ${rowColumns("t")},
    SUM(t.amount) OVER (ORDER BY t.date, t.id ROWS UNBOUNDED PRECEDING) AS balance
  FROM transactions t LEFT JOIN payees py ON py.id = t.payee_id
  WHERE t.account_id = ?1 ORDER BY t.date, t.id`;

/** The newest `limit` rows of the account (every row without a limit), oldest first. */
export async function registerPage(
  db: DbHandle,
  accountId: number,
  options: { limit?: number } = {},
): Promise<RegisterRow[]> {
  if (options.limit === undefined) {
    const rows = await db.query<RawRow>(allSql, [accountId]);
    return attachSplits(db, rows, accountId);
  }
  const rows = await db.query<RawRow>(pageSql, [accountId, options.limit]);
  return attachSplits(db, rows, null);
}

// The register search. Its steps, each one query:
// 1. What the text can match: the account's currency (amounts are read with its digits)
//    and the payees and tags whose names contain the text (see registerMatch.ts).
// 2. The newest matches among the account's newest rows, walking the date index from the
//    newest row and stopping at the page's last match. When the page fills there, it is
//    the newest page of all: a frequent text costs a few thousand rows. A sample of the
//    newest rows first tells whether the page is likely to fill; a rare text skips the walk.
// 3. Otherwise (a rare text) every match of the account as one set, its newest page
//    sorted out of it. Walking the whole index newest first costs a seek per row; this
//    reads the account's rows in index order and the splits and tags once each.
// 4. The page's rows with their running balances and their splits (see withBalances), in
//    the query of step 2 or 3.

/** How many of the account's newest rows step 2 reads, per row of the page. */
const newestRowsPerPageRow = 25;
/** How many of the newest rows tell step 2 whether the page is likely to fill. */
const sampleRows = 500;

// Amounts are searched as the register shows them, with the account currency's digits:
// printf's format and the minor units per whole unit, by digits (printf ignores a second
// argument that the format does not use).
const amountText: Record<number, [string, number]> = { 0: ["%,d", 1], 2: ["%,d.%02d", 100], 3: ["%,d.%03d", 1000] };

/** Lower-cases ASCII letters only, as SQLite's lower() does, so both sides fold alike. */
function asciiLower(s: string): string {
  return s.replace(/[A-Z]/g, (c) => c.toLowerCase());
}

// SQLite refuses LIKE patterns over 50,000 bytes; escaped, a UTF-16 unit takes at most 3.
const likeLimit = 6000;

type Bound = { date: string; id: number } | undefined;

// How many rows, evenly spread over the table's ids, tell whether an account holds most of the table.
const shareSamples = 64;

/**
 * The match plan; (given `reach`) the `reach`-th newest row of the account, the oldest that
 * step 2 reads (undefined when the account has fewer rows); and how to read all of the
 * account's rows: the whole table when over half of the sampled rows are the account's. One query.
 */
async function matchPlan(
  db: DbHandle,
  accountId: number,
  text: string,
  hints: RegisterSearchHints,
  reach = 0,
): Promise<{ plan: MatchPlan; from: Bound; read: AccountRead }> {
  const q = asciiLower(text.trim());
  const pattern = q.length > likeLimit ? null : `%${q.replace(/[\\%_]/g, "\\$&")}%`;
  const names: MatchPlan = {
    q, pattern, amount: null, payeeIds: [], tagIds: [], catIds: hints.catIds, acctIds: hints.acctIds,
    splitWord: hints.splitWord, investmentWord: hints.investmentWord,
  };
  const p = new Params();
  const account = p.add(accountId);
  const bound = reach < 1 ? "NULL" : `(SELECT json_array(date, id) FROM transactions WHERE account_id = ${account}
      ORDER BY date DESC, id DESC LIMIT 1 OFFSET ${p.add(reach - 1)})`;
  const found = await db.get<{ currency: string | null; payees: string; tags: string; bound: string | null; share: number | null }>(
    `SELECT (SELECT currency FROM accounts WHERE id = ${account}) AS currency,
      (SELECT json_group_array(id) FROM payees WHERE ${hasText(names, p, "name")}) AS payees,
      (SELECT json_group_array(id) FROM tags WHERE ${hasText(names, p, "name")}) AS tags,
      ${bound} AS bound,
      (WITH RECURSIVE k(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM k WHERE i < ${shareSamples - 1})
        SELECT SUM((SELECT account_id FROM transactions WHERE id > (SELECT MAX(id) FROM transactions) * i / ${shareSamples}
          ORDER BY id LIMIT 1) = ${account}) FROM k) AS share`,
    p.list,
  );
  const digits = currencyDigits(found?.currency ?? undefined);
  const [format, unit] = amountText[digits]!;
  const amount = amountMatch(q, format, unit, digits);
  const plan = { ...names, amount, payeeIds: JSON.parse(found?.payees ?? "[]"), tagIds: JSON.parse(found?.tags ?? "[]") };
  const row = found?.bound ? (JSON.parse(found.bound) as [string, number]) : undefined;
  const read = (found?.share ?? 0) * 2 > shareSamples ? AccountRead.Table : AccountRead.Index;
  return { plan, from: row && { date: row[0], id: row[1] }, read };
}

// Each step below is the (id, date, amount) of the page's rows, for withBalances to complete;
// the SQL binds its values in `p`, where `account` names the account id.

// Step 2: the newest `limit` matches dated from `from`, the `reach`-th newest row, on (all rows
// without it). When the matches among the newest rows are too few for the page to fill within
// the reach, the walk reads nothing: a rare text goes to step 3 at once.
function newestMatchesSql(p: Params, account: string, plan: MatchPlan, limit: number, from: Bound, reach: number): string {
  let bound = "";
  let rows = p.add(limit);
  if (from !== undefined) {
    bound = `AND t.date >= ${p.add(from.date)} AND (t.date > ${p.add(from.date)} OR t.id >= ${p.add(from.id)})`;
    const sample = Math.min(reach, sampleRows);
    rows = `(SELECT CASE WHEN COUNT(*) * ${p.add(reach)} >= ${rows} * ${p.add(sample)} THEN ${rows} ELSE 0 END
      FROM (SELECT * FROM transactions WHERE account_id = ${account} ORDER BY date DESC, id DESC LIMIT ${p.add(sample)}) t
      WHERE ${rowMatchSql(plan, p)})`;
  }
  return `SELECT t.id, t.date, t.amount FROM transactions t WHERE t.account_id = ${account} ${bound} AND ${rowMatchSql(plan, p)}
    ORDER BY t.date DESC, t.id DESC LIMIT ${rows}`;
}

// Step 3.
function allMatchesSql(p: Params, account: string, plan: MatchPlan, limit: number, read: AccountRead): string {
  return `SELECT id, date, amount FROM (${matchSetSql(plan, p, account, read)}) ORDER BY date DESC, id DESC LIMIT ${p.add(limit)}`;
}

// Step 4. A row's balance is the cached balance less the sum of every newer row: the
// page rows newer than it, and the gaps between them, each gap summed over index ranges
// (the rest of its first day, whole days, the start of its last day), which the index
// answers alone as it holds the amounts. So every row from the oldest page row on is read
// once, and the window runs over the page alone.
function withBalances(page: string, account: string): string {
  const gapSum = (range: string) =>
    `COALESCE((SELECT SUM(x.amount) FROM transactions x WHERE x.account_id = ${account} AND ${range}), 0)`;
  return `WITH page AS MATERIALIZED (${page}
  ), steps AS MATERIALIZED (
    SELECT id, date, amount, LEAD(date) OVER w AS next_date, LEAD(id) OVER w AS next_id FROM page WINDOW w AS (ORDER BY date, id)
  ), gaps AS MATERIALIZED (
    SELECT id, date, amount, CASE
      WHEN next_id IS NULL THEN ${gapSum("x.date = s.date AND x.id > s.id")} + ${gapSum("x.date > s.date")}
      WHEN next_date = date THEN ${gapSum("x.date = s.date AND x.id > s.id AND x.id < s.next_id")}
      ELSE ${gapSum("x.date = s.date AND x.id > s.id")} + ${gapSum("x.date > s.date AND x.date < s.next_date")}
        + ${gapSum("x.date = s.next_date AND x.id < s.next_id")}
      END AS gap
    FROM steps s
  ), later AS MATERIALIZED (
    SELECT id, gap + COALESCE(SUM(amount + gap) OVER (ORDER BY date DESC, id DESC ROWS BETWEEN UNBOUNDED PRECEDING AND 1 PRECEDING), 0) AS later
    FROM gaps
  )
  SELECT ${rowColumns("t")}, ${splitListColumn("t")},
    (SELECT balance_cached FROM accounts WHERE id = ${account}) - l.later AS balance
  FROM later l JOIN transactions t ON t.id = l.id LEFT JOIN payees py ON py.id = t.payee_id
  ORDER BY t.date, t.id`;
}

/** The newest `limit` matches, oldest first, with their true running balances. */
export async function searchRegisterRows(
  db: DbHandle,
  accountId: number,
  text: string,
  hints: RegisterSearchHints,
  limit = 2500,
): Promise<RegisterRow[]> {
  const reach = limit * newestRowsPerPageRow;
  const { plan, from, read } = await matchPlan(db, accountId, text, hints, reach);
  // The page's rows come with their columns in the query that finds them.
  const pageRows = (page: (p: Params, account: string) => string) => {
    const p = new Params();
    const account = p.add(accountId);
    return db.query<RawRow & { split_list: string | null }>(withBalances(page(p, account), account), p.list);
  };
  let rows = await pageRows((p, account) => newestMatchesSql(p, account, plan, limit, from, reach));
  // A page that did not fill from the newest rows, of an account with older ones.
  if (from !== undefined && rows.length < limit) rows = await pageRows((p, account) => allMatchesSql(p, account, plan, limit, read));
  return attachSplitList<RawRow>(rows);
}

/** How many transactions of the account match, newest page or not. */
export async function countRegisterMatches(db: DbHandle, accountId: number, text: string, hints: RegisterSearchHints): Promise<number> {
  const { plan, read } = await matchPlan(db, accountId, text, hints);
  const p = new Params();
  const sql = `SELECT COUNT(*) AS total FROM (${matchSetSql(plan, p, p.add(accountId), read)})`;
  return (await db.get<{ total: number }>(sql, p.list))?.total ?? 0;
}

/**
 * The newest `limit` matches, oldest first, with their running balances, and how many
 * match in all. A page with room to spare holds every match, so only a full page
 * needs the count.
 */
export async function searchRegister(
  db: DbHandle,
  accountId: number,
  text: string,
  hints: RegisterSearchHints,
  limit = 2500,
): Promise<{ rows: RegisterRow[]; total: number }> {
  const rows = await searchRegisterRows(db, accountId, text, hints, limit);
  const total = rows.length < limit ? rows.length : await countRegisterMatches(db, accountId, text, hints);
  return { rows, total };
}
