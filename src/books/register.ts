// The register's reads: a page of an account's newest rows whose running
// balances start from the cached account balance (so older rows are never
// read), and a search over the whole account that returns the newest matches
// with their true running balances and the full match count: with them when the
// search read the whole account anyway, else apart (the register shows the newest
// matches before it). Arrays travel as JSON text.
import type { DbHandle } from "../core/db/db";
import { currencyDigits } from "../money/currency";
import { queryAll } from "../core/db/driver";
import { AccountRead, amountMatch, hasText, matchSetSql, Params, rowMatchSql, type IdRange, type MatchPlan } from "./registerMatch";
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

// The newest rows of the account (from a (date, id) position on, when `from` is given), their balances
// counted back from the cached balance.
const newestSql = (from: string, columns = "") => `WITH page AS MATERIALIZED (
    SELECT * FROM transactions WHERE account_id = ?1${from} ORDER BY date DESC, id DESC LIMIT ?2
  ), base AS (
    SELECT (SELECT balance_cached FROM accounts WHERE id = ?1) - COALESCE((SELECT SUM(amount) FROM page), 0) AS b
  )
  SELECT ${rowColumns("p")},${columns}
    (SELECT b FROM base) + SUM(p.amount) OVER (ORDER BY p.date, p.id ROWS UNBOUNDED PRECEDING) AS balance
  FROM page p LEFT JOIN payees py ON py.id = p.payee_id
  ORDER BY p.date, p.id`;
const pageSql = newestSql("");
// Few rows, read right after a change: their splits come in the same statement.
const tailSql = newestSql(" AND (date, id) >= (?3, ?4)", ` ${splitListColumn("p")},`);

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

/**
 * The account's rows at or after `from` in register order (date, then id), oldest first, at most
 * `limit` of the newest of them. A change confined to rows at or after a position leaves every row
 * before it, running balance included, as it was: reading these is enough to bring a page up to date.
 */
export async function registerRowsFrom(
  db: DbHandle,
  accountId: number,
  from: { date: string; id: number },
  limit: number,
): Promise<RegisterRow[]> {
  const rows = await db.query<RawRow & { split_list: string | null }>(tailSql, [accountId, limit, from.date, from.id]);
  return attachSplitList(rows);
}

// The register search. Its steps:
// 1. What the text can match: the account's currency (amounts are read with its digits)
//    and the payees and tags whose names contain the text (see registerMatch.ts). One query.
// 2. Two calls sent together, each statement first looking at a sample of the newest rows to
//    tell whether the page is likely to fill from the account's newest rows:
//    a. one walks the date index from the newest row, stopping at the page's last match, if the
//       sample says the page fills there: then it is the newest page of all, and a frequent
//       text costs a few thousand rows; its rows come with their running balances and splits
//       (withBalances) and are shown while the ranges count;
//    b. right behind it, statements the back end runs at once (sql.js in turn) each read the
//       matches in one range of transaction ids and count them, and unless the walk runs,
//       return the newest page of them. Walking the whole index newest first costs a seek per
//       row; these read the account's rows in table order and the splits and tags once each,
//       and split that work between them.
// 3. Unless the walk ran, the page is the newest of the ranges' pages, read with its balances
//    and splits by statements sent together, each summing the gaps before one run of the page
//    (a page of rare matches spans the whole account).
// 4. A walk that did not fill the page (the sample misjudged the text) reads the whole
//    account as one set.
// An account of fewer rows than the walk may read is walked whole instead, and a full page
// leaves the count to a query of its own, sent right behind.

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

// The back end refuses LIKE patterns over 24 bytes of UTF-8 (one LIKE over a long text and a long pattern is
// one step of SQLite's, which its time budget cannot stop); a longer search text is matched with instr.
const likePatternBytes = 24;
const utf8 = new TextEncoder();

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
): Promise<{ plan: MatchPlan; from: Bound; read: AccountRead; lastId: number }> {
  const q = asciiLower(text.trim());
  const escaped = `%${q.replace(/[\\%_]/g, "\\$&")}%`;
  const pattern = escaped.length > likePatternBytes || utf8.encode(escaped).length > likePatternBytes ? null : escaped;
  const names: MatchPlan = {
    q, pattern, amount: null, payeeIds: [], tagIds: [], catIds: hints.catIds, acctIds: hints.acctIds,
    splitWord: hints.splitWord, investmentWord: hints.investmentWord,
  };
  const p = new Params();
  const account = p.add(accountId);
  const bound = reach < 1 ? "NULL" : `(SELECT json_array(date, id) FROM transactions WHERE account_id = ${account}
      ORDER BY date DESC, id DESC LIMIT 1 OFFSET ${p.add(reach - 1)})`;
  const found = await db.get<{
    currency: string | null; payees: string; tags: string; bound: string | null; share: number | null; last: number | null;
  }>(
    `SELECT (SELECT currency FROM accounts WHERE id = ${account}) AS currency,
      (SELECT json_group_array(id) FROM payees WHERE ${hasText(names, p, "name")}) AS payees,
      (SELECT json_group_array(id) FROM tags WHERE ${hasText(names, p, "name")}) AS tags,
      ${bound} AS bound,
      (WITH RECURSIVE k(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM k WHERE i < ${shareSamples - 1})
        SELECT SUM((SELECT account_id FROM transactions WHERE id > (SELECT MAX(id) FROM transactions) * i / ${shareSamples}
          ORDER BY id LIMIT 1) = ${account}) FROM k) AS share,
      (SELECT MAX(id) FROM transactions) AS last`,
    p.list,
  );
  const digits = currencyDigits(found?.currency ?? undefined);
  const [format, unit] = amountText[digits]!;
  const amount = amountMatch(q, format, unit, digits);
  const plan = { ...names, amount, payeeIds: JSON.parse(found?.payees ?? "[]"), tagIds: JSON.parse(found?.tags ?? "[]") };
  const row = found?.bound ? (JSON.parse(found.bound) as [string, number]) : undefined;
  const read = (found?.share ?? 0) * 2 > shareSamples ? AccountRead.Table : AccountRead.Index;
  return { plan, from: row && { date: row[0], id: row[1] }, read, lastId: found?.last ?? 0 };
}

// Each query below names the (id, date, amount) of the page's rows (`page`) and the count of all
// matches (`total`, NULL when the query does not know it), with the CTEs they need (`before`,
// each followed by a comma), for withBalances to complete. The SQL binds its values in `p`,
// where `account` names the account id.
interface PageQuery {
  before: string;
  page: string;
  total: string;
}

// Step 2a: the newest `rows` matches dated from `from` on (all rows without it), walking the
// date index newest first; a `rows` of 0 reads nothing.
function walkSql(p: Params, account: string, plan: MatchPlan, from: Bound, rows: string): string {
  const bound =
    from === undefined ? "" : `AND t.date >= ${p.add(from.date)} AND (t.date > ${p.add(from.date)} OR t.id >= ${p.add(from.id)})`;
  return `SELECT t.id, t.date, t.amount FROM transactions t WHERE t.account_id = ${account} ${bound} AND ${rowMatchSql(plan, p)}
    ORDER BY t.date DESC, t.id DESC LIMIT ${rows}`;
}

// Step 4: every match as one set, materialised once for the page and the count.
function matchSetQuery(p: Params, account: string, plan: MatchPlan, read: AccountRead, rows: string): PageQuery {
  return {
    before: `matches AS MATERIALIZED (${matchSetSql(plan, p, account, read)}),`,
    page: `SELECT id, date, amount FROM matches ORDER BY date DESC, id DESC LIMIT ${rows}`,
    total: "(SELECT COUNT(*) FROM matches)",
  };
}

// Step 2's judgement: whether the newest `sample` rows hold at least their share of a page
// of `limit` within the `reach` newest rows, as a CTE `probe` with the one column `walk`.
function probeSql(p: Params, account: string, plan: MatchPlan, limit: number, reach: number): string {
  const sample = p.add(Math.min(reach, sampleRows));
  return `probe AS MATERIALIZED (SELECT COUNT(*) * ${p.add(reach)} >= ${p.add(limit)} * ${sample} AS walk
      FROM (SELECT * FROM transactions WHERE account_id = ${account} ORDER BY date DESC, id DESC LIMIT ${sample}) t
      WHERE ${rowMatchSql(plan, p)}),`;
}

const walkChosen = "(SELECT walk FROM probe)";

// Step 2a. `from` is the `reach`-th newest row; undefined (the account has fewer rows), the walk
// reads them all whatever a probe would say.
function walkQuery(p: Params, account: string, plan: MatchPlan, limit: number, from: Bound, reach: number): PageQuery {
  const rows = p.add(limit);
  if (from === undefined) return { before: "", page: walkSql(p, account, plan, undefined, rows), total: "NULL" };
  return {
    before: probeSql(p, account, plan, limit, reach),
    page: walkSql(p, account, plan, from, `(CASE WHEN ${walkChosen} THEN ${rows} ELSE 0 END)`),
    total: "NULL",
  };
}

/** How many ranges of transaction ids step 2b reads the account's matches in. */
const setParts = 4;

/** `setParts` ranges that together hold every id, cut evenly up to the table's last id. */
function idRanges(lastId: number): IdRange[] {
  const cuts = Array.from({ length: setParts - 1 }, (_, i) => Math.floor((lastId * (i + 1)) / setParts));
  return [undefined, ...cuts].map((from, i) => ({ from, to: cuts[i] }));
}

// Step 2b for one id range: a row with a NULL id holding the number of its matches and the
// probe's choice, then (unless the probe chose the walk) the ids of its newest `limit` matches.
function rangeSql(p: Params, account: string, plan: MatchPlan, read: AccountRead, limit: number, reach: number, ids: IdRange): string {
  return `WITH ${probeSql(p, account, plan, limit, reach)}
    m AS MATERIALIZED (SELECT id, date FROM (${matchSetSql(plan, p, account, read, ids)}))
    SELECT NULL AS id, (SELECT COUNT(*) FROM m) AS total, ${walkChosen} AS walk
    UNION ALL SELECT * FROM (SELECT id, NULL, NULL FROM m ORDER BY date DESC, id DESC
      LIMIT (CASE WHEN ${walkChosen} THEN 0 ELSE ${p.add(limit)} END))`;
}

// Step 3: the newest `limit` of the transactions `ids`.
function newestOfSql(p: Params, ids: number[], limit: number): PageQuery {
  return {
    before: "",
    page: `SELECT t.id, t.date, t.amount FROM transactions t WHERE t.id IN ${p.json(ids)} ORDER BY t.date DESC, t.id DESC LIMIT ${p.add(limit)}`,
    total: "NULL",
  };
}

// Step 2 and 4's rows. A row's balance is the cached balance less the sum of every newer row:
// the page rows newer than it, and the gaps between them, each gap summed over index ranges
// (the rest of its first day, whole days, the start of its last day), which the index
// answers alone as it holds the amounts. So every row from the oldest page row on is read
// once, and the window runs over the page alone.
//
// With `group` (the g-th of `groups` even runs of the page in (date, id) order), only that run's
// rows, each with the balance less what the later runs add (`span`, the run's rows and gaps
// summed, on every row), so that the runs can be summed at once and put together after.
function withBalances(query: PageQuery, account: string, group?: { g: string; groups: string }): string {
  const gapSum = (range: string) =>
    `COALESCE((SELECT SUM(x.amount) FROM transactions x WHERE x.account_id = ${account} AND ${range}), 0)`;
  const run = group === undefined ? "" : `, (ROW_NUMBER() OVER w - 1) * ${group.groups} / (SELECT COUNT(*) FROM page) AS run`;
  return `WITH ${query.before} page AS MATERIALIZED (${query.page}
  ), steps AS MATERIALIZED (
    SELECT id, date, amount, LEAD(date) OVER w AS next_date, LEAD(id) OVER w AS next_id${run} FROM page WINDOW w AS (ORDER BY date, id)
  ), gaps AS MATERIALIZED (
    SELECT id, date, amount, CASE
      WHEN next_id IS NULL THEN ${gapSum("x.date = s.date AND x.id > s.id")} + ${gapSum("x.date > s.date")}
      WHEN next_date = date THEN ${gapSum("x.date = s.date AND x.id > s.id AND x.id < s.next_id")}
      ELSE ${gapSum("x.date = s.date AND x.id > s.id")} + ${gapSum("x.date > s.date AND x.date < s.next_date")}
        + ${gapSum("x.date = s.next_date AND x.id < s.next_id")}
      END AS gap
    FROM steps s${group === undefined ? "" : ` WHERE s.run = ${group.g}`}
  ), later AS MATERIALIZED (
    SELECT id, gap + COALESCE(SUM(amount + gap) OVER (ORDER BY date DESC, id DESC ROWS BETWEEN UNBOUNDED PRECEDING AND 1 PRECEDING), 0) AS later
    FROM gaps
  )
  SELECT ${rowColumns("t")}, ${splitListColumn("t")},
    (SELECT balance_cached FROM accounts WHERE id = ${account}) - l.later AS balance, ${query.total} AS total${
      group === undefined ? "" : ", (SELECT SUM(amount + gap) FROM gaps) AS span"}
  FROM later l JOIN transactions t ON t.id = l.id LEFT JOIN payees py ON py.id = t.payee_id
  ORDER BY t.date, t.id`;
}

// The count of all matches, when a full page came from walking a small account whole.
function countSql(p: Params, account: string, plan: MatchPlan, read: AccountRead): string {
  return `SELECT COUNT(*) AS total FROM (${matchSetSql(plan, p, account, read)})`;
}

/** A search's newest matches, and how many match in all. */
export interface RegisterSearch {
  /** The newest `limit` matches, oldest first, with their true running balances. */
  rows: RegisterRow[];
  /** How many match in all, when the rows' query could tell; else undefined. */
  total: number | undefined;
  /** How many match in all: `total`, or counted by a query of its own. */
  count(): Promise<number>;
}

type Found = RawRow & { split_list: string | null; total: number | null };
type RangeRow = { id: number | null; total: number | null; walk: number | null };

/**
 * The newest `limit` matches; the count of all comes with them whenever it costs no further wait.
 * With `countAhead`, a count a walk of the whole account will leave is asked for in the same turn
 * as the rows, so the back end counts while the rows travel and are drawn.
 */
export async function startRegisterSearch(
  db: DbHandle,
  accountId: number,
  text: string,
  hints: RegisterSearchHints,
  limit = 2500,
  countAhead = true,
): Promise<RegisterSearch> {
  const reach = limit * newestRowsPerPageRow;
  const { plan, from, read, lastId } = await matchPlan(db, accountId, text, hints, reach);
  const statement = (make: (p: Params, account: string) => string) => {
    const p = new Params();
    return { sql: make(p, p.add(accountId)), params: p.list };
  };
  const rowsOf = (found: Found[]) => attachSplitList<RawRow>(found.map(({ total: _, ...row }) => row));
  const page = (query: (p: Params, account: string) => PageQuery) =>
    statement((p, account) => withBalances(query(p, account), account));
  const wholeSet = async () => {
    const all = page((p, account) => matchSetQuery(p, account, plan, read, p.add(limit)));
    const found = await db.query<Found>(all.sql, all.params);
    return { rows: rowsOf(found), total: found.length === 0 ? 0 : found[0]!.total! };
  };
  const known = (found: { rows: RegisterRow[]; total: number }): RegisterSearch =>
    ({ ...found, count: () => Promise.resolve(found.total) });

  if (from !== undefined) {
    const walk = page((p, account) => walkQuery(p, account, plan, limit, from, reach));
    const ranges = idRanges(lastId).map((ids) => statement((p, account) => rangeSql(p, account, plan, read, limit, reach, ids)));
    // The ranges are sent right behind the walk: a full page from the walk is shown while they count.
    let counting: Promise<RangeRow[][]> | undefined;
    const walked = await db.call((driver) => {
      const rows = driver.query(walk.sql, walk.params) as Promise<Found[]>;
      counting = queryAll(driver, ranges) as Promise<RangeRow[][]>;
      // Only a full page from the walk leaves it unawaited; a failure is then that of the count.
      counting.catch(() => undefined);
      return rows;
    });
    const inRanges = counting!;
    const heads = async () => (await inRanges).map((rows) => rows.find((r) => r.id === null)!);
    const totalOf = async () => (await heads()).reduce((n, head) => n + head.total!, 0);
    if (walked.length === limit) return { rows: rowsOf(walked), total: undefined, count: totalOf };
    const total = await totalOf();
    if (!(await heads())[0]!.walk) {
      const ids = (await inRanges).flatMap((rows) => rows.filter((r) => r.id !== null).map((r) => r.id!));
      if (ids.length === 0) return known({ rows: [], total });
      // The gaps of a page spread over the whole account cover all of it: its runs are summed at once.
      const runs = Array.from({ length: setParts }, (_, g) =>
        statement((p, account) => withBalances(newestOfSql(p, ids, limit), account, { g: p.add(g), groups: p.add(setParts) })));
      const found = (await db.call((driver) => queryAll(driver, runs))) as Array<Array<Found & { span: number }>>;
      let newer = 0;
      for (const rows of [...found].reverse()) {
        for (const row of rows) row.balance -= newer;
        newer += rows[0]?.span ?? 0;
      }
      return known({ rows: rowsOf(found.flat().map(({ span: _, ...row }) => row)), total });
    }
    return known(await wholeSet());
  }

  // An account the walk reads whole: a page that is not full holds every match.
  const first = page((p, account) => walkQuery(p, account, plan, limit, undefined, reach));
  let ahead: Promise<number | null> | undefined;
  const found = await db.call((driver) => {
    const rows = driver.query(first.sql, first.params);
    if (countAhead) {
      const count = statement((p, account) => countSql(p, account, plan, read));
      ahead = driver.query(count.sql, count.params).then((r) => (r[0] as { total: number } | undefined)?.total ?? null);
      // Only a full page waits for it; a failure is then that of the count.
      ahead.catch(() => undefined);
    }
    return rows as Promise<Found[]>;
  });
  const rows = rowsOf(found);
  if (rows.length < limit) return known({ rows, total: rows.length });
  const counted = async () => {
    const got = ahead === undefined ? null : await ahead;
    if (got !== null) return got;
    const count = statement((p, account) => countSql(p, account, plan, read));
    return (await db.get<{ total: number }>(count.sql, count.params))?.total ?? 0;
  };
  return { rows, total: undefined, count: counted };
}

/** The newest `limit` matches, oldest first, with their true running balances. */
export async function searchRegisterRows(
  db: DbHandle,
  accountId: number,
  text: string,
  hints: RegisterSearchHints,
  limit = 2500,
): Promise<RegisterRow[]> {
  return (await startRegisterSearch(db, accountId, text, hints, limit, false)).rows;
}

/** The newest `limit` matches, oldest first, with their running balances, and how many match in all. */
export async function searchRegister(
  db: DbHandle,
  accountId: number,
  text: string,
  hints: RegisterSearchHints,
  limit = 2500,
): Promise<{ rows: RegisterRow[]; total: number }> {
  const found = await startRegisterSearch(db, accountId, text, hints, limit);
  return { rows: found.rows, total: await found.count() };
}
