// Saving and deleting transactions. A new transaction goes to the database as
// one batch (see write.ts); an edit rewrites the splits and keeps each transfer's
// mirror in the other account, reusing mirrors by transfer account and in
// split-id order, and keeping a cross-currency mirror's exchange ratio. Both run
// as one Db transaction, joining the caller's when one is open.
import { BulkBuffer, NameCache } from "../core/db/bulk";
import type { DbHandle } from "../core/db/db";
import type { Stmt } from "../core/db/driver";
import { roundHalfUp } from "../money/currency";
import { ensurePayee } from "./payees";
import { clearTagsSql, deleteSplit, recomputeTxnAmount, setTransactionTags } from "./splits";
import { convertTransferAmount } from "./transfer";
import { isMirrored, opposite, type SplitInput, type TransactionInput } from "./types";
import { writeTransaction } from "./write";

export type { SplitInput, TransactionInput } from "./types";
export { writeTransaction } from "./write";
export { convertTransferAmount } from "./transfer";

export function saveTransaction(db: DbHandle, input: TransactionInput): Promise<number> {
  if (input.splits.length === 0) return Promise.reject(new Error("A transaction needs at least one split"));
  return db.tx(async (t) => {
    const payeeId = input.payee?.trim() ? await ensurePayee(t, input.payee) : null;
    // Amounts filled in below belong to this save, not to the caller's object.
    const work: TransactionInput = { ...input, splits: input.splits.map((s) => ({ ...s })) };
    const currencies = new Map<number, string>();
    if (work.splits.some((s) => s.transferAccountId !== undefined && s.transferAccountId !== null)) {
      for (const r of await t.query<{ id: number; currency: string }>("SELECT id, currency FROM accounts"))
        currencies.set(r.id, r.currency);
    }
    const crosses = (s: SplitInput & { transferAccountId: number }) =>
      currencies.get(s.transferAccountId) !== currencies.get(work.accountId);
    if (work.id === undefined) {
      for (const s of work.splits) {
        if (isMirrored(s, work.accountId) && (s.transferAmount ?? null) === null && crosses(s))
          s.transferAmount = await convertTransferAmount(t, work.accountId, s.transferAccountId, s.amount, work.date);
      }
      const bulk = new BulkBuffer(t);
      const tagIds = await new NameCache(bulk, "tags").all(work.tags);
      const id = await writeTransaction(bulk, work, payeeId, tagIds);
      await bulk.flush();
      return id;
    }
    return editTransaction(t, work, work.id, payeeId, crosses);
  });
}

interface OldSplit {
  id: number;
  transfer_account_id: number | null;
  link_split_id: number | null;
  amount: number;
  other: number | null;
}

async function editTransaction(
  t: DbHandle,
  input: TransactionInput,
  id: number,
  payeeId: number | null,
  crosses: (s: SplitInput & { transferAccountId: number }) => boolean,
): Promise<number> {
  // Mirrors to reuse, per transfer account, in the order of the old splits' ids.
  const old = await t.query<OldSplit>(
    "SELECT s.*, o.amount AS other FROM splits s LEFT JOIN splits o ON o.id = s.link_split_id WHERE s.txn_id = ? ORDER BY s.id",
    [id],
  );
  const queues = new Map<number, number[]>();
  const ratios = new Map<number, number>();
  for (const s of old) {
    if (s.link_split_id === null || s.transfer_account_id === null) continue;
    const q = queues.get(s.transfer_account_id);
    if (q) q.push(s.link_split_id);
    else queues.set(s.transfer_account_id, [s.link_split_id]);
    if (s.other !== null && s.amount !== 0) ratios.set(s.link_split_id, s.other / s.amount);
  }
  let memo = input.memo;
  if (memo === undefined)
    memo = (await t.get<{ memo: string | null }>("SELECT memo FROM transactions WHERE id = ?", [id]))?.memo ?? null;
  const total = input.splits.reduce((a, s) => a + s.amount, 0);
  // Writes whose answer nothing needs wait here and go as one batch, in order,
  // before the next statement that reads or needs a new row's id.
  const writes: Stmt[] = [];
  const flush = () => t.batch(writes.splice(0));
  writes.push({ sql: "DELETE FROM splits WHERE txn_id = ?", params: [id] });
  writes.push({
    sql: "UPDATE transactions SET account_id=?, date=?, num=?, payee_id=?, memo=?, amount=?, status=?, fitid=COALESCE(?, fitid), inv_id=COALESCE(?, inv_id), inl=0, category_id=NULL WHERE id=?",
    params: [input.accountId, input.date, input.num ?? null, payeeId, memo, total, input.status ?? "",
      input.fitid ?? null, input.invId ?? null, id],
  });
  const reused = new Set<number>();
  for (const s of input.splits) {
    const transfer = s.transferAccountId ?? null;
    const insertSplit: Stmt = {
      sql: "INSERT INTO splits (txn_id, category_id, transfer_account_id, memo, amount) VALUES (?,?,?,?,?)",
      params: [id, transfer === null ? s.categoryId ?? null : null, transfer, s.memo ?? null, s.amount],
    };
    if (!isMirrored(s, input.accountId)) {
      writes.push(insertSplit);
      continue;
    }
    await flush();
    const splitId = await t.insert(insertSplit.sql, insertSplit.params);
    const queued = queues.get(s.transferAccountId)?.shift();
    const mirror =
      queued === undefined
        ? undefined
        : await t.get<{ id: number; txn_id: number }>("SELECT id, txn_id FROM splits WHERE id = ?", [queued]);
    let transferAmount = s.transferAmount ?? null;
    if (transferAmount === null && crosses(s)) {
      const ratio = mirror ? ratios.get(mirror.id) : undefined;
      transferAmount =
        ratio !== undefined
          ? roundHalfUp(s.amount * ratio)
          : await convertTransferAmount(t, input.accountId, s.transferAccountId, s.amount, input.date);
    }
    const mirrorAmount = transferAmount ?? opposite(s.amount);
    let mirrorSplit: number;
    if (mirror) {
      reused.add(mirror.id);
      mirrorSplit = mirror.id;
      await t.run("UPDATE splits SET amount = ?, link_split_id = ?, transfer_account_id = ? WHERE id = ?", [
        mirrorAmount, splitId, input.accountId, mirror.id,
      ]);
      await t.run("UPDATE transactions SET date = ? WHERE id = ?", [input.date, mirror.txn_id]);
      const n = await t.get<{ n: number }>("SELECT COUNT(*) AS n FROM all_splits WHERE txn_id = ?", [mirror.txn_id]);
      if (n?.n === 1) await t.run("UPDATE transactions SET payee_id = ? WHERE id = ?", [payeeId, mirror.txn_id]);
      await recomputeTxnAmount(t, mirror.txn_id);
    } else {
      const mirrorTxn = await t.insert(
        "INSERT INTO transactions (account_id, date, payee_id, memo, amount) VALUES (?,?,?,?,?)",
        [s.transferAccountId, input.date, payeeId, memo, mirrorAmount],
      );
      mirrorSplit = await t.insert(
        "INSERT INTO splits (txn_id, transfer_account_id, link_split_id, memo, amount) VALUES (?,?,?,?,?)",
        [mirrorTxn, input.accountId, splitId, s.memo ?? null, mirrorAmount],
      );
    }
    await t.run("UPDATE splits SET link_split_id = ? WHERE id = ?", [mirrorSplit, splitId]);
  }
  const unused = [...queues.values()].flat().filter((mirrorId) => !reused.has(mirrorId));
  if (unused.length > 0) await flush();
  for (const mirrorId of unused) await deleteSplit(t, mirrorId);
  if (input.tags !== undefined && input.tags !== null) {
    // Clearing the tags needs no answer either; naming any goes the long way.
    if (input.tags.some((name) => name.trim() !== "")) {
      await flush();
      await setTransactionTags(t, id, input.tags);
    } else writes.push({ sql: clearTagsSql, params: [id] });
  }
  await flush();
  return id;
}

/**
 * The rule of the layer that owns investment transactions, asked before the cash row of one takes that row with it:
 * it throws the refusal when the row may not go.
 */
export type InvestmentRowCheck = (t: DbHandle, invId: number) => Promise<void>;

/**
 * Removes a transaction, the mirrors of its transfers and its investment transaction, once `checkInvestmentRow`
 * lets that row go.
 */
export function deleteTransaction(db: DbHandle, id: number, checkInvestmentRow?: InvestmentRowCheck): Promise<void> {
  return db.tx(async (t) => {
    const row = await t.get<{ inv_id: number | null }>("SELECT inv_id, date, account_id FROM transactions WHERE id = ?", [
      id,
    ]);
    if (!row) return;
    if (row.inv_id !== null && checkInvestmentRow) await checkInvestmentRow(t, row.inv_id);
    const links = await t.query<{ link_split_id: number }>(
      "SELECT link_split_id FROM splits WHERE txn_id = ? AND link_split_id IS NOT NULL ORDER BY id",
      [id],
    );
    for (const l of links) await deleteSplit(t, l.link_split_id);
    await t.run("DELETE FROM transactions WHERE id = ?", [id]);
    if (row.inv_id !== null) await t.run("DELETE FROM inv_txns WHERE id = ?", [row.inv_id]);
  });
}
