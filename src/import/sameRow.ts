// When a stored row is a row of a file read again: the one rule the duplicate
// classification and the account a statement lands in both go by. No React.
import { normalizeFingerprintText } from "./fingerprint";
import type { ParsedInvTxn } from "./model";

/** How many days apart a stored row and a file row of the same amount may be to look like one. */
export const nearDays = 3;

/** A stored cash row as the preview reads it. */
export interface Candidate {
  id: number;
  date: string;
  amount: number;
  fitid?: string | null;
  import_fp?: string | null;
  payee?: string | null;
}

/**
 * A stored row that carries the row's fingerprint is that row, as imported before, whatever the user has since
 * corrected in it; it must still agree on the date or the amount, so that two different rows whose 32-bit
 * fingerprints happen to collide are not taken for one.
 */
export function sameFingerprintRow(stored: { date: string; amount: number }, date: string, amount: number): boolean {
  return stored.date === date || stored.amount === amount;
}

/** A stored row of a file row's date and amount is that row unless both name a payee and the payees differ. */
export const samePayee = (stored: { payee?: string | null }, row: { payee?: string | undefined }) =>
  !stored.payee || !row.payee || normalizeFingerprintText(stored.payee) === normalizeFingerprintText(row.payee);

/** Both rows name one payee: more than a date and an amount that any two accounts may share. */
export const namesSamePayee = (stored: { payee?: string | null }, row: { payee?: string | undefined }) =>
  normalizeFingerprintText(row.payee) !== "" && normalizeFingerprintText(stored.payee) === normalizeFingerprintText(row.payee);

/** Both rows carry one memo, as a bank that writes no payee writes what each row was. */
export const namesSameMemo = (stored: { memo?: string | null }, row: { memo?: string | undefined }) =>
  normalizeFingerprintText(row.memo) !== "" && normalizeFingerprintText(stored.memo) === normalizeFingerprintText(row.memo);

/** A stored investment record as the preview reads it; its amount is unsigned, in the account's minor units. */
export interface StoredInv {
  date: string;
  action: string;
  qty: number | null;
  amount: number;
  fitid: string | null;
  import_fp: string | null;
  name: string;
  symbol: string | null;
}

const sharesAgree = (a: number | null | undefined, b: number | null | undefined) => Math.abs((a ?? 0) - (b ?? 0)) < 0.000001;

/**
 * A stored record of an investment row's date, action and security is that row, under any account name, where
 * its share count agrees too, and for a record of no shares (a dividend, interest, a fee) its amount: a taxable
 * account and an IRA holding one fund are paid its dividend on the same days, in amounts of their own.
 * `amount`: the row's amount in the stored account's minor units.
 */
export function sameInvRow(s: StoredInv, row: ParsedInvTxn, amount: number = row.amount): boolean {
  if (s.date !== row.date || s.action !== row.action || !sharesAgree(s.qty, row.qty)) return false;
  if (sharesAgree(row.qty, 0) && Math.abs(s.amount) !== Math.abs(amount)) return false;
  return (
    normalizeFingerprintText(s.name) === normalizeFingerprintText(row.security) ||
    (row.symbol !== undefined && normalizeFingerprintText(s.symbol) === normalizeFingerprintText(row.symbol))
  );
}
