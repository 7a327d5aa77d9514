// The register's reads: a page of an account's newest rows whose running
// balances start from the cached account balance (so older rows are never
// read), and a search over the whole account that returns the newest matches
// with their true running balances and the full match count. Both are one
// query each plus one for the splits; arrays travel as JSON text.
import type { DbHandle } from "../core/db/db";
import type { SqlParam } from "../core/db/driver";
import { currencyDigits } from "../money/currency";
import { attachSplits, type SplitRow, type TxnStatus } from "./splits";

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

// The match test of one transaction `t`. Text tests use LIKE with the escaped text
// between two "%": SQLite's LIKE folds ASCII letters only, as lower() does, and
// needs no lowered copy of every memo. A text too long for a LIKE pattern takes
// the slower lower()/instr() form with the same answers. Split rows only exist
// for transactions whose category is not held inline.
function matchSql(like: boolean): string {
  const has = (col: string) => (like ? `${col} LIKE ?11 ESCAPE '\\'` : `instr(lower(${col}), ?2) > 0`);
  return `(
      ${has("t.memo")}
      OR t.payee_id IN (SELECT id FROM payees WHERE ${has("name")})
      OR ${has("t.num")}
      OR (?8 = 1 AND instr(printf(?9, abs(t.amount) / ?10, abs(t.amount) % ?10), ?2) > 0)
      OR (t.inl = 1 AND t.category_id IN (SELECT value FROM json_each(?3)))
      OR (t.inl = 0 AND t.id IN (SELECT s.txn_id FROM splits s WHERE
        s.category_id IN (SELECT value FROM json_each(?3))
        OR s.transfer_account_id IN (SELECT value FROM json_each(?4))
        OR ${has("s.memo")}))
      OR t.id IN (SELECT tt.txn_id FROM txn_tags tt WHERE tt.tag_id IN (SELECT id FROM tags WHERE ${has("name")}))
      OR (?5 = 1 AND t.id IN (SELECT txn_id FROM splits GROUP BY txn_id HAVING COUNT(*) > 1))
      OR (?6 = 1 AND t.inv_id IS NOT NULL)
    )`;
}

// The newest ?7 matches, walking the account's date index from the newest row and
// stopping at the ?7th match. A row's balance is the cached balance less the sum of
// every newer row: the rows on the page's dates are summed one by one, the other
// dates from the oldest page date on as one sum per day, so the window runs over
// a few rows per day instead of over every row after the oldest match.
const searchPageSql = (like: boolean) => `WITH page AS MATERIALIZED (
    SELECT t.id, t.date FROM transactions t WHERE t.account_id = ?1 AND ${matchSql(like)}
    ORDER BY t.date DESC, t.id DESC LIMIT ?7
  ), tail AS (
    SELECT date, id, amount FROM transactions WHERE account_id = ?1 AND date IN (SELECT date FROM page)
    UNION ALL
    SELECT date, NULL, SUM(amount) FROM transactions WHERE account_id = ?1 AND date >= (SELECT MIN(date) FROM page)
    GROUP BY date HAVING date NOT IN (SELECT date FROM page)
  ), later AS MATERIALIZED (
    SELECT id, SUM(amount) OVER (ORDER BY date DESC, id DESC ROWS BETWEEN UNBOUNDED PRECEDING AND 1 PRECEDING) AS later
    FROM tail
  )
  SELECT ${rowColumns("t")},
    (SELECT balance_cached FROM accounts WHERE id = ?1) - COALESCE(l.later, 0) AS balance
  FROM later l JOIN transactions t ON t.id = l.id LEFT JOIN payees py ON py.id = t.payee_id
  WHERE l.id IN (SELECT id FROM page)
  ORDER BY t.date, t.id`;

const searchCountSql = (like: boolean) =>
  `SELECT COUNT(*) AS total FROM transactions t WHERE t.account_id = ?1 AND ${matchSql(like)}`;

const likeSql = { page: searchPageSql(true), count: searchCountSql(true) };
const instrSql = { page: searchPageSql(false), count: searchCountSql(false) };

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

interface SearchQuery {
  sql: { page: string; count: string };
  params: SqlParam[];
}

async function searchQuery(db: DbHandle, accountId: number, text: string, hints: RegisterSearchHints, limit: number): Promise<SearchQuery> {
  const q = asciiLower(text.trim());
  const account = await db.get<{ currency: string }>("SELECT currency FROM accounts WHERE id = ?", [accountId]);
  const [format, unit] = amountText[currencyDigits(account?.currency)]!;
  const params: SqlParam[] = [
    accountId, q, JSON.stringify(hints.catIds), JSON.stringify(hints.acctIds), hints.splitWord ? 1 : 0,
    hints.investmentWord ? 1 : 0, limit, /\d/.test(q) ? 1 : 0, format, unit,
  ];
  if (q.length > likeLimit) return { sql: instrSql, params };
  return { sql: likeSql, params: [...params, `%${q.replace(/[\\%_]/g, "\\$&")}%`] };
}

/** The newest `limit` matches, oldest first, with their true running balances. */
export async function searchRegisterRows(
  db: DbHandle,
  accountId: number,
  text: string,
  hints: RegisterSearchHints,
  limit = 2500,
): Promise<RegisterRow[]> {
  const { sql, params } = await searchQuery(db, accountId, text, hints, limit);
  return attachSplits(db, await db.query<RawRow>(sql.page, params), null);
}

/** How many transactions of the account match, newest page or not. */
export async function countRegisterMatches(db: DbHandle, accountId: number, text: string, hints: RegisterSearchHints): Promise<number> {
  const { sql, params } = await searchQuery(db, accountId, text, hints, 0);
  return (await db.get<{ total: number }>(sql.count, params))?.total ?? 0;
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
