// Payees: names matched without regard to ASCII case (through the column's
// collation), and the splits of a payee's newest transaction, which the
// register uses to fill in a new entry.
import type { DbHandle } from "../core/db/db";
import type { SplitRow } from "./splits";

export async function ensurePayee(db: DbHandle, name: string): Promise<number> {
  const trimmed = name.trim();
  const found = await db.get<{ id: number }>("SELECT id FROM payees WHERE name = ?", [trimmed]);
  if (found) return found.id;
  return db.insert("INSERT INTO payees (name) VALUES (?)", [trimmed]);
}

export async function listPayeeNames(db: DbHandle): Promise<string[]> {
  return (await db.query<{ name: string }>("SELECT name FROM payees ORDER BY name")).map((r) => r.name);
}

/** The split rows of the payee's newest transaction over all accounts, or undefined. */
export async function lastSplitsForPayee(db: DbHandle, name: string): Promise<SplitRow[] | undefined> {
  const payee = await db.get<{ id: number }>("SELECT id FROM payees WHERE name = ?", [name.trim()]);
  if (!payee) return undefined;
  // Each account's newest row of the payee comes from the account-date index.
  const newest = await db.get<{ id: number }>(
    `SELECT t.id FROM (SELECT (SELECT x.id FROM transactions x WHERE x.account_id = a.id AND x.payee_id = ?1
        ORDER BY x.date DESC, x.id DESC LIMIT 1) AS tid FROM accounts a) n
      JOIN transactions t ON t.id = n.tid ORDER BY t.date DESC, t.id DESC LIMIT 1`,
    [payee.id],
  );
  if (!newest) return undefined;
  return db.query<SplitRow>("SELECT * FROM all_splits WHERE txn_id = ? ORDER BY id", [newest.id]);
}

/**
 * The splits of the payee's newest transaction as the register of `accountId` sees it, or undefined. A transfer
 * into this account, which makes its other side the newest, is seen from this side: the transaction of this
 * account it is linked to, or without a link, the transfer back to the other account with this side's sign.
 */
export async function lastSplitsForPayeeIn(db: DbHandle, name: string, accountId: number): Promise<SplitRow[] | undefined> {
  const splits = await lastSplitsForPayee(db, name);
  const into = splits?.filter((s) => s.transfer_account_id === accountId) ?? [];
  if (!splits || into.length === 0) return splits;
  const linked = into.find((s) => s.link_split_id !== null);
  const own = linked && (await db.get<{ txn_id: number }>("SELECT txn_id FROM splits WHERE id = ?", [linked.link_split_id]));
  if (own) return db.query<SplitRow>("SELECT * FROM all_splits WHERE txn_id = ? ORDER BY id", [own.txn_id]);
  const other = await db.get<{ account_id: number }>("SELECT account_id FROM transactions WHERE id = ?", [splits[0]!.txn_id]);
  if (!other || other.account_id === accountId) return splits;
  return into.map((s) => ({ ...s, transfer_account_id: other.account_id, amount: -s.amount }));
}
