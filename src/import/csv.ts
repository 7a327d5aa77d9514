// Bank CSV exports, read in three steps: the text into rows of cells, a guess
// of which column holds what (the screen lets the user change it), and the rows
// into the import model with one account. Rows that cannot be read become
// warnings; nothing throws. Amounts have two decimals here and are rescaled to
// the target account's digits later. No React, no database.
import { parseDate, type DateOrder } from "../money/dates";
import { parseAmount } from "../money/parse";
import { compact, newParsedAccount, newParsedImport, type ParsedImport } from "./model";

// The one CSV splitter, shared with price files.
export { parseCsvText } from "../books/csvText";

export const csvFieldNames = ["date", "payee", "amount", "debit", "credit", "memo", "category", "num"] as const;
export type CsvField = (typeof csvFieldNames)[number];

export interface CsvMapping {
  /** -1 when the user unmapped it. */
  date: number;
  payee?: number | undefined;
  amount?: number | undefined;
  debit?: number | undefined;
  credit?: number | undefined;
  memo?: number | undefined;
  category?: number | undefined;
  num?: number | undefined;
  dateOrder: DateOrder;
  hasHeader: boolean;
  invert?: boolean | undefined;
}

const patterns: ReadonlyArray<[CsvField, RegExp]> = [
  ["date", /date|posted/],
  ["payee", /payee|description|merchant|name|details|narrative/],
  ["amount", /^amount|amount$/],
  ["debit", /debit|withdrawal|out/],
  ["credit", /credit|deposit|in$/],
  ["memo", /memo|note/],
  ["category", /categ/],
  ["num", /check|cheque|^num|ref/],
];

export function guessCsvMapping(rows: readonly string[][]): CsvMapping {
  const first = (rows[0] ?? []).map((c) => c.toLowerCase());
  const hasHeader =
    first.some((c) => /[a-z]/.test(c)) && !first.some((c) => parseDate(c) !== undefined || parseAmount(c) !== undefined);
  const mapping: CsvMapping = { date: 0, dateOrder: "MDY", hasHeader };
  if (hasHeader) {
    const found: Partial<Record<CsvField, number>> = {};
    for (const [field, pattern] of patterns) {
      const column = first.findIndex((c) => pattern.test(c));
      if (column >= 0) found[field] = column;
    }
    if (Object.keys(found).length > 0) {
      mapping.date = found.date ?? 0;
      for (const field of csvFieldNames) if (field !== "date" && found[field] !== undefined) mapping[field] = found[field];
    }
  }
  if (mapping.amount !== undefined) {
    delete mapping.debit;
    delete mapping.credit;
  }
  const dates = rows.slice(hasHeader ? 1 : 0).map((r) => r[mapping.date] ?? "");
  if (dates.some((d) => /^\d{4}/.test(d))) mapping.dateOrder = "YMD";
  else if (dates.some((d) => Number(/^[^/.-]*/.exec(d)![0]) > 12)) mapping.dateOrder = "DMY";
  return mapping;
}

export function csvToParsedImport(rows: readonly string[][], mapping: CsvMapping): ParsedImport {
  const out = newParsedImport("csv");
  const account = newParsedAccount();
  const cell = (row: readonly string[], column: number | undefined) =>
    column === undefined || column < 0 ? undefined : row[column];
  const text = (row: readonly string[], column: number | undefined) => cell(row, column)?.trim() || undefined;
  rows.slice(mapping.hasHeader ? 1 : 0).forEach((row, i) => {
    const date = parseDate(cell(row, mapping.date) ?? "", mapping.dateOrder);
    let amount: number | undefined;
    if (mapping.amount !== undefined) amount = parseAmount(cell(row, mapping.amount));
    else {
      const debit = parseAmount(cell(row, mapping.debit));
      const credit = parseAmount(cell(row, mapping.credit));
      if (debit !== undefined || credit !== undefined) amount = (credit ?? 0) - Math.abs(debit ?? 0) + 0;
    }
    if (date === undefined || amount === undefined || !Number.isSafeInteger(amount)) {
      out.warnings.push(`Row ${i + 1}: could not read date/amount`);
      return;
    }
    account.txns.push(
      compact({
        date,
        amount: mapping.invert ? 0 - amount + 0 : amount,
        payee: text(row, mapping.payee),
        memo: text(row, mapping.memo),
        category: text(row, mapping.category),
        num: text(row, mapping.num),
      }),
    );
  });
  out.accounts.push(account);
  return out;
}
