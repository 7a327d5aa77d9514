// The register's reads: a page of an account's newest rows whose running
// balances start from the cached account balance (so older rows are never
// read), and a search over the whole account that returns the newest matches
// with their true running balances and the full match count. Both are one
// query each plus one for the splits; arrays travel as JSON text.
import type { DbHandle } from "../core/db/db";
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

const searchSql = `WITH m AS MATERIALIZED (
    SELECT t.id, t.date FROM transactions t
    WHERE t.account_id = ?1 AND (
      t.payee_id IN (SELECT id FROM payees WHERE instr(lower(name), ?2) > 0)
      OR instr(lower(t.memo), ?2) > 0
      OR instr(lower(t.num), ?2) > 0
      OR (?8 = 1 AND instr(printf(?9, abs(t.amount) / ?10, abs(t.amount) % ?10), ?2) > 0)
      OR (t.inl = 1 AND t.category_id IN (SELECT value FROM json_each(?3)))
      OR EXISTS (SELECT 1 FROM splits s WHERE s.txn_id = t.id AND (
        s.category_id IN (SELECT value FROM json_each(?3))
        OR s.transfer_account_id IN (SELECT value FROM json_each(?4))
        OR instr(lower(s.memo), ?2) > 0))
      OR EXISTS (SELECT 1 FROM txn_tags tt WHERE tt.txn_id = t.id
        AND tt.tag_id IN (SELECT id FROM tags WHERE instr(lower(name), ?2) > 0))
      OR (?5 = 1 AND (SELECT COUNT(*) FROM splits s WHERE s.txn_id = t.id) > 1)
      OR (?6 = 1 AND t.inv_id IS NOT NULL)
    )
  ), page AS MATERIALIZED (
    SELECT id, date FROM m ORDER BY date DESC, id DESC LIMIT ?7
  ), tail AS (
    SELECT t.id, SUM(t.amount) OVER (ORDER BY t.date DESC, t.id DESC
      ROWS BETWEEN UNBOUNDED PRECEDING AND 1 PRECEDING) AS later
    FROM transactions t WHERE t.account_id = ?1 AND t.date >= (SELECT MIN(date) FROM page)
  )
  SELECT ${rowColumns("t")},
    (SELECT balance_cached FROM accounts WHERE id = ?1) - COALESCE(tl.later, 0) AS balance,
    (SELECT COUNT(*) FROM m) AS total
  FROM tail tl JOIN transactions t ON t.id = tl.id LEFT JOIN payees py ON py.id = t.payee_id
  WHERE tl.id IN (SELECT id FROM page)
  ORDER BY t.date, t.id`;

// Amounts are searched as the register shows them, with the account currency's digits:
// printf's format and the minor units per whole unit, by digits (printf ignores a second
// argument that the format does not use).
const amountText: Record<number, [string, number]> = { 0: ["%,d", 1], 2: ["%,d.%02d", 100], 3: ["%,d.%03d", 1000] };

/** Lower-cases ASCII letters only, as SQLite's lower() does, so both sides fold alike. */
function asciiLower(s: string): string {
  return s.replace(/[A-Z]/g, (c) => c.toLowerCase());
}

/** The newest `limit` matches, oldest first, with their running balances, and how many match in all. */
export async function searchRegister(
  db: DbHandle,
  accountId: number,
  text: string,
  hints: RegisterSearchHints,
  limit = 2500,
): Promise<{ rows: RegisterRow[]; total: number }> {
  const q = asciiLower(text.trim());
  const account = await db.get<{ currency: string }>("SELECT currency FROM accounts WHERE id = ?", [accountId]);
  const [format, unit] = amountText[currencyDigits(account?.currency)]!;
  const rows = await db.query<RawRow & { total: number }>(searchSql, [
    accountId, q, JSON.stringify(hints.catIds), JSON.stringify(hints.acctIds), hints.splitWord ? 1 : 0,
    hints.investmentWord ? 1 : 0, limit, /\d/.test(q) ? 1 : 0, format, unit,
  ]);
  const total = rows[0]?.total ?? 0;
  const plain = rows.map(({ total: _total, ...r }) => r);
  return { rows: await attachSplits(db, plain, null), total };
}
