// The bulk path of a new transaction: every row of it, its transfer mirrors and
// its tag links queued on a buffer with ids chosen in advance, so that the whole
// transaction reaches the database in one batch. Never converts currencies.
import type { IdBuffer } from "../core/db/bulk";
import type { TransactionInput } from "./types";
import { isMirrored, opposite } from "./types";

export async function writeTransaction(
  bulk: IdBuffer,
  input: TransactionInput,
  payeeId: number | null,
  tagIds: readonly number[] = [],
): Promise<number> {
  const id = await bulk.id("transactions");
  const planned: Array<{ split: number; mirrorTxn: number | null; mirrorSplit: number | null }> = [];
  for (const s of input.splits) {
    const split = await bulk.id("splits");
    const mirrored = isMirrored(s, input.accountId);
    const mirrorTxn = mirrored ? await bulk.id("transactions") : null;
    const mirrorSplit = mirrored ? await bulk.id("splits") : null;
    planned.push({ split, mirrorTxn, mirrorSplit });
  }
  const total = input.splits.reduce((a, s) => a + s.amount, 0);
  bulk.push(
    "INSERT INTO transactions (id, account_id, date, num, payee_id, memo, amount, status, fitid, inv_id, import_fp, import_batch) VALUES (?,?,?,?,?,?,?,?,?,?,?,?)",
    [
      id, input.accountId, input.date, input.num ?? null, payeeId, input.memo ?? null, total, input.status ?? "",
      input.fitid ?? null, input.invId ?? null, input.importFp ?? null, input.importBatch ?? null,
    ],
  );
  for (const tag of tagIds) bulk.push("INSERT INTO txn_tags (txn_id, tag_id) VALUES (?, ?)", [id, tag]);
  input.splits.forEach((s, i) => {
    const p = planned[i]!;
    const transfer = s.transferAccountId ?? null;
    bulk.push(
      "INSERT INTO splits (id, txn_id, category_id, transfer_account_id, link_split_id, memo, amount) VALUES (?,?,?,?,?,?,?)",
      [p.split, id, transfer === null ? s.categoryId ?? null : null, transfer, p.mirrorSplit, s.memo ?? null, s.amount],
    );
    if (p.mirrorTxn === null) return;
    const mirrorAmount = s.transferAmount ?? opposite(s.amount);
    bulk.push(
      "INSERT INTO transactions (id, account_id, date, payee_id, memo, amount, status, import_batch) VALUES (?,?,?,?,?,?,?,?)",
      [p.mirrorTxn, transfer, input.date, payeeId, input.memo ?? null, mirrorAmount, s.transferStatus ?? "",
        input.importBatch ?? null],
    );
    bulk.push(
      "INSERT INTO splits (id, txn_id, transfer_account_id, link_split_id, memo, amount) VALUES (?,?,?,?,?,?)",
      [p.mirrorSplit, p.mirrorTxn, input.accountId, p.split, s.memo ?? null, mirrorAmount],
    );
  });
  return id;
}
