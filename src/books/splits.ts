// Split rows and the small writes around them: removing one split (and its
// transaction when nothing is left), keeping a transaction's amount equal to its
// splits, tags, statuses, and giving register rows their splits (inline
// transactions get their one synthetic split).
import type { DbHandle } from "../core/db/db";

export interface SplitRow {
  id: number;
  txn_id: number;
  category_id: number | null;
  transfer_account_id: number | null;
  link_split_id: number | null;
  memo: string | null;
  amount: number;
}

export type TxnStatus = "" | "c" | "R";

export async function recomputeTxnAmount(db: DbHandle, id: number): Promise<void> {
  await db.run(
    "UPDATE transactions SET amount = (SELECT COALESCE(SUM(amount), 0) FROM all_splits WHERE txn_id = ?) WHERE id = ?",
    [id, id],
  );
}

export async function deleteSplit(db: DbHandle, splitId: number): Promise<void> {
  const split = await db.get<{ txn_id: number }>("SELECT txn_id FROM splits WHERE id = ?", [splitId]);
  if (!split) return;
  await db.run("DELETE FROM splits WHERE id = ?", [splitId]);
  const left = await db.get<{ n: number }>("SELECT COUNT(*) AS n FROM all_splits WHERE txn_id = ?", [split.txn_id]);
  if (left && left.n > 0) await recomputeTxnAmount(db, split.txn_id);
  else await db.run("DELETE FROM transactions WHERE id = ?", [split.txn_id]);
}

/** Drops every tag link of the transaction whose id is bound. */
export const clearTagsSql = "DELETE FROM txn_tags WHERE txn_id = ?";

/** Replaces the transaction's tag links; names differing only in case are one tag. */
export function setTransactionTags(db: DbHandle, id: number, names: readonly string[]): Promise<void> {
  return db.tx(async (t) => {
    await t.run(clearTagsSql, [id]);
    const seen = new Set<string>();
    for (const raw of names) {
      const name = raw.trim();
      if (name === "" || seen.has(name)) continue;
      seen.add(name);
      const tag = await t.get<{ id: number }>("SELECT id FROM tags WHERE name = ?", [name]);
      const tagId = tag ? tag.id : await t.insert("INSERT INTO tags (name) VALUES (?)", [name]);
      await t.run("INSERT OR IGNORE INTO txn_tags (txn_id, tag_id) VALUES (?, ?)", [id, tagId]);
    }
  });
}

/** One statement for any number of ids (passed as JSON text, which both drivers bind alike). */
export async function setTxnStatus(db: DbHandle, ids: readonly number[], status: TxnStatus): Promise<void> {
  if (ids.length === 0) return;
  await db.run("UPDATE transactions SET status = ? WHERE id IN (SELECT value FROM json_each(?))", [
    status, JSON.stringify(ids),
  ]);
}

/** What attachSplits needs of a row; `inl` and `inl_cat` are removed from the result. */
export interface SplitHolder {
  id: number;
  amount: number;
  inl?: number | null;
  inl_cat?: number | null;
}

export type WithSplits<R> = Omit<R, "inl" | "inl_cat"> & { splits: SplitRow[] };

/**
 * Gives each row its splits in split-id order, in one query. With an account id the
 * query reads every split of the account, for when every row of the account is present.
 */
export async function attachSplits<R extends SplitHolder>(
  db: DbHandle,
  rows: R[],
  accountId: number | null,
): Promise<WithSplits<R>[]> {
  const stored = rows.filter((r) => !r.inl).map((r) => r.id);
  const groups = new Map<number, SplitRow[]>();
  if (stored.length > 0) {
    const splits =
      accountId !== null
        ? await db.query<SplitRow>(
            "SELECT s.* FROM splits s JOIN transactions t ON t.id = s.txn_id WHERE t.account_id = ? ORDER BY s.id",
            [accountId],
          )
        : await db.query<SplitRow>(
            "SELECT * FROM splits WHERE txn_id IN (SELECT value FROM json_each(?)) ORDER BY id",
            [JSON.stringify(stored)],
          );
    for (const s of splits) {
      const g = groups.get(s.txn_id);
      if (g) g.push(s);
      else groups.set(s.txn_id, [s]);
    }
  }
  return rows.map((r) => withSplits(r, groups.get(r.id)));
}

function withSplits<R extends SplitHolder>(r: R, stored: SplitRow[] | undefined): WithSplits<R> {
  const { inl, inl_cat, ...rest } = r;
  const splits: SplitRow[] = inl
    ? [{ id: -r.id, txn_id: r.id, category_id: inl_cat ?? null, transfer_account_id: null, link_split_id: null,
        memo: null, amount: r.amount }]
    : stored ?? [];
  return { ...rest, splits } as WithSplits<R>;
}

/**
 * The stored splits of a transaction `t` as one JSON column (`split_list`), for reading
 * them in the query that reads the rows: compact arrays in split-id order (the order of
 * the split index), NULL for an inline transaction.
 */
export const splitListColumn = (t: string) =>
  `CASE WHEN ${t}.inl = 0 THEN (SELECT json_group_array(json_array(s.id, s.category_id, s.transfer_account_id,
     s.link_split_id, s.memo, s.amount)) FROM splits s WHERE s.txn_id = ${t}.id) END AS split_list`;

type SplitList = [number, number | null, number | null, number | null, string | null, number][];

/** Gives each row the splits of its `split_list` column (see splitListColumn), which is removed. */
export function attachSplitList<R extends SplitHolder>(rows: Array<R & { split_list: string | null }>): WithSplits<R>[] {
  return rows.map(({ split_list, ...r }) => {
    const list = split_list === null ? [] : (JSON.parse(split_list) as SplitList);
    const stored = list.map(([id, category_id, transfer_account_id, link_split_id, memo, amount]) => ({
      id, txn_id: r.id, category_id, transfer_account_id, link_split_id, memo, amount,
    }));
    return withSplits(r as unknown as R, stored);
  });
}
