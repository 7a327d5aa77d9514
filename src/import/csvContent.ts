// What a CSV column's cells hold, for the column guess: dates, amounts, one
// date on every row, a running balance. The header's words propose a column;
// these say whether its cells bear the proposal out, and find the date and the
// amount where the words find none (headers in other scripts, compound words,
// files without a header). No React.
import { parseImportDate } from "../money/importDate";
import { parseImportAmount } from "./csvAmount";
import { isCurrencyCode } from "./currencyText";

type Rows = readonly (readonly string[])[];

const cellsOf = (data: Rows, column: number) => data.map((r) => (r[column] ?? "").trim()).filter((c) => c !== "");

export const readsAsDate = (cell: string) =>
  parseImportDate(cell, "MDY") !== undefined || parseImportDate(cell, "DMY") !== undefined || parseImportDate(cell, "YMD") !== undefined;

/** Every cell that is not blank reads as a date, and there is one. */
export function isDateColumn(data: Rows, column: number): boolean {
  const cells = cellsOf(data, column);
  return cells.length > 0 && cells.every(readsAsDate);
}

/** The same text on every row (of at least two): a statement's date, an account number. */
export function isConstantColumn(data: Rows, column: number): boolean {
  const cells = cellsOf(data, column);
  return cells.length > 1 && cells.every((c) => c === cells[0]);
}

/**
 * Most cells that are not blank read as amounts and not as dates. `blankToo`: a column with no cell at all also
 * passes (the credit column of a statement without credits).
 */
export function holdsAmounts(data: Rows, column: number, blankToo = false): boolean {
  const cells = cellsOf(data, column);
  if (cells.length === 0) return blankToo;
  const amounts = cells.filter((c) => parseImportAmount(c) !== undefined && !readsAsDate(c)).length;
  return amounts * 2 > cells.length;
}

/**
 * Whether a column holds identifiers or codes rather than money: whole numbers that count up (or down) by one from
 * row to row, as a row's number does, or numbers written with leading zeros ("01234567").
 */
export function holdsCodes(data: Rows, column: number): boolean {
  const cells = cellsOf(data, column);
  if (cells.some((c) => /^0\d+$/.test(c))) return true;
  if (cells.length < 3 || !cells.every((c) => /^\d+$/.test(c))) return false;
  const step = Number(cells[1]) - Number(cells[0]);
  return (step === 1 || step === -1) && cells.every((c, i) => i === 0 || Number(c) - Number(cells[i - 1]) === step);
}

/**
 * Whether a column numbers things rather than counting money: bare whole numbers of three digits or more (no sign,
 * no separator, no currency), either ids of seven digits or more or numbers close together, as a chequebook's run
 * (1045, 1046, 1051). A column of round sums ("0", "50", "1500") is none.
 */
export function holdsNumbering(data: Rows, column: number): boolean {
  const cells = cellsOf(data, column);
  if (cells.length === 0 || !cells.every((c) => /^[1-9]\d{2,}$/.test(c))) return false;
  const values = cells.map(Number);
  const min = Math.min(...values);
  return min >= 1_000_000 || Math.max(...values) - min < min / 10;
}

/** Whether some cell of the column is an amount below zero ("-50", "(12.00)"): money, which no id or cheque number is. */
export function holdsNegatives(data: Rows, column: number): boolean {
  return cellsOf(data, column).some((c) => (parseImportAmount(c) ?? 0) < 0 && !readsAsDate(c));
}

/** Whether some cell of the column is an amount written with cents ("45.20", "1.085,00", "-21.59"). */
export function holdsCents(data: Rows, column: number): boolean {
  return cellsOf(data, column).some((c) => /\d[.,]\d{2}(?!\d)/.test(c) && parseImportAmount(c) !== undefined && !readsAsDate(c));
}

/** Every cell that is not blank is a currency's code ("EUR"), and there is one. */
export function holdsCurrencyCodes(data: Rows, column: number): boolean {
  const cells = cellsOf(data, column);
  return cells.length > 0 && cells.every(isCurrencyCode);
}

type Values = readonly (number | undefined)[];

/**
 * Whether `balance` runs along `amounts` (each a column's values, row by row): from one row to the next it moves
 * by the row's amount, the later row's when the file is oldest first, the earlier row's when it is newest first.
 * Signs aside, as some files write every amount positive.
 */
export function isRunningBalance(balance: Values, amounts: Values): boolean {
  let pairs = 0;
  let forward = 0;
  let backward = 0;
  for (let i = 1; i < balance.length; i++) {
    const b0 = balance[i - 1];
    const b1 = balance[i];
    const a0 = amounts[i - 1];
    const a1 = amounts[i];
    if (b0 === undefined || b1 === undefined || a0 === undefined || a1 === undefined) continue;
    pairs++;
    const step = Math.abs(b1 - b0);
    if (step === Math.abs(a1)) forward++;
    if (step === Math.abs(a0)) backward++;
  }
  return pairs > 0 && Math.max(forward, backward) * 2 > pairs;
}

/**
 * The free column of amounts that is not a running balance of another (nor of `pair`, a debit and a credit
 * column), nor one number on every row while others vary (an account number); of several, the one with the
 * most amounts, then the one of more different values (a column of record-type codes repeats a few), the first
 * of equals.
 */
export function amountByContent(data: Rows, free: readonly number[], pair?: { debit: number; credit: number }): number | undefined {
  let candidates = free.filter((c) => holdsAmounts(data, c));
  const values = new Map(candidates.map((c) => [c, data.map((r) => parseImportAmount(r[c]))]));
  candidates = candidates.filter((b) => !candidates.some((a) => a !== b && isRunningBalance(values.get(b)!, values.get(a)!)));
  if (pair !== undefined)
    candidates = candidates.filter((b) => b === pair.debit || b === pair.credit || runsAlong(data, b, pair.debit, pair.credit) * 2 <= data.length - 1);
  const varying = candidates.filter((c) => !isConstantColumn(data, c));
  if (varying.length > 0) candidates = varying;
  const filled = (c: number) => cellsOf(data, c).length;
  const kinds = (c: number) => new Set(values.get(c)!.filter((v) => v !== undefined)).size;
  const better = (c: number, best: number) => filled(c) > filled(best) || (filled(c) === filled(best) && kinds(c) > kinds(best));
  return candidates.reduce<number | undefined>((best, c) => (best === undefined || better(c, best) ? c : best), undefined);
}

/** How many rows hold an amount (not zero) in one of the columns. */
export function filledMoney(data: Rows, columns: readonly number[]): number {
  return data.filter((r) => columns.some((c) => moneyIn(r, c) !== undefined)).length;
}

/** A cell's amount, a zero or blank one as none: banks write 0.00 in the unused one of two money columns. */
const moneyIn = (row: readonly string[], column: number) => {
  const v = parseImportAmount(row[column]);
  return v === 0 ? undefined : v;
};

/** Two columns of amounts that take turns: no row fills both, and each fills some. */
export function takesTurns(data: Rows, a: number, b: number): boolean {
  let inA = false;
  let inB = false;
  for (const row of data) {
    const x = moneyIn(row, a) !== undefined;
    const y = moneyIn(row, b) !== undefined;
    if (x && y) return false;
    inA ||= x;
    inB ||= y;
  }
  return inA && inB;
}

/**
 * How many steps of the balance column are the row's `credit` less its `debit`, reading the rows oldest first or
 * newest first, whichever fits more.
 */
function runsAlong(data: Rows, balance: number, debit: number, credit: number): number {
  const net = (r: readonly string[]) => Math.abs(moneyIn(r, credit) ?? 0) - Math.abs(moneyIn(r, debit) ?? 0);
  let forward = 0;
  let backward = 0;
  for (let i = 1; i < data.length; i++) {
    const b0 = parseImportAmount(data[i - 1]![balance]);
    const b1 = parseImportAmount(data[i]![balance]);
    if (b0 === undefined || b1 === undefined) continue;
    if (b1 - b0 === net(data[i]!)) forward++;
    if (b0 - b1 === net(data[i - 1]!)) backward++;
  }
  return Math.max(forward, backward);
}

/**
 * Whether a column of positive amounts is money out: a running balance among `others` falls by its amount on
 * most steps (reading the rows oldest first or newest first).
 */
export function balanceFallsBy(data: Rows, amounts: number, others: readonly number[]): boolean {
  return others.some((b) => b !== amounts && runsAlong(data, b, amounts, -1) * 2 > data.length - 1);
}

/**
 * Which of two money columns that take turns is the debit: the one written with minus signs; else the one a
 * running balance falls by; else the one filled on more rows (spending outnumbers income), the first of equals.
 */
function orient(data: Rows, a: number, b: number, others: readonly number[]): { debit: number; credit: number } {
  const pair = (debit: number, credit: number) => ({ debit, credit });
  const negative = (c: number) => data.some((r) => (moneyIn(r, c) ?? 0) < 0);
  if (negative(a) !== negative(b)) return negative(a) ? pair(a, b) : pair(b, a);
  for (const balance of others) {
    const aOut = runsAlong(data, balance, a, b);
    const bOut = runsAlong(data, balance, b, a);
    if (aOut !== bOut && Math.max(aOut, bOut) * 2 > data.length - 1) return aOut > bOut ? pair(a, b) : pair(b, a);
  }
  const count = (c: number) => data.filter((r) => moneyIn(r, c) !== undefined).length;
  return count(b) > count(a) ? pair(b, a) : pair(a, b);
}

/**
 * A debit and a credit column told by their cells: the first two free columns of amounts that take turns.
 * `width`: the number of columns, every one of which may hold the running balance.
 */
export function moneyPairByContent(data: Rows, free: readonly number[], width: number): { debit: number; credit: number } | undefined {
  const money = free.filter((c) => holdsAmounts(data, c) && !isConstantColumn(data, c));
  for (let i = 0; i < money.length; i++)
    for (let j = i + 1; j < money.length; j++) {
      const [a, b] = [money[i]!, money[j]!];
      if (!takesTurns(data, a, b)) continue;
      const others = Array.from({ length: width }, (_, c) => c).filter((c) => c !== a && c !== b && holdsAmounts(data, c));
      return orient(data, a, b, others);
    }
  return undefined;
}

/** The free column of amounts that takes turns with `side`: the other of a debit and credit pair. */
export function otherSideByContent(data: Rows, free: readonly number[], side: number): number | undefined {
  return free.find((c) => c !== side && holdsAmounts(data, c) && !isConstantColumn(data, c) && takesTurns(data, side, c));
}
