// What every part that records money hands to saveTransaction or writeTransaction.
import type { TxnStatus } from "./splits";

export interface SplitInput {
  categoryId?: number | null;
  transferAccountId?: number | null;
  /** The mirror's amount in the other account's minor units, signed for that account. */
  transferAmount?: number | null;
  /** Status of a mirror written with a new transaction; edits ignore it. */
  transferStatus?: TxnStatus | null;
  memo?: string | null;
  /** Minor units of the transaction's account; negative is money out. */
  amount: number;
}

export interface TransactionInput {
  /** Present when editing. */
  id?: number;
  accountId: number;
  date: string;
  num?: string | null;
  /** A payee name, not an id. */
  payee?: string | null;
  /** On an edit, an absent memo keeps the stored one; null clears it. */
  memo?: string | null;
  status?: TxnStatus | null;
  fitid?: string | null;
  invId?: number | null;
  importFp?: string | null;
  importBatch?: string | null;
  splits: SplitInput[];
  /** Tag names; absent leaves an edited transaction's tags as they are. */
  tags?: string[] | null;
}

/** A split that moves money to another account (not a transaction's own account). */
export function isMirrored(split: SplitInput, accountId: number): split is SplitInput & { transferAccountId: number } {
  return split.transferAccountId !== undefined && split.transferAccountId !== null && split.transferAccountId !== accountId;
}

/** The other side of an amount, never −0. */
export function opposite(amount: number): number {
  return 0 - amount + 0;
}
