// The one CSV writer of every export (fields quoted only when they must be,
// CR LF line ends, no byte-order mark) and the row builders of the register
// and report exports. Amounts are exact plain decimals a spreadsheet reads as numbers.
import { plainDecimal } from "../money/format";
import type { RegisterRow } from "./register";

export type CsvValue = string | number | null | undefined;

export function csvField(value: CsvValue): string {
  if (value === null || value === undefined) return "";
  const text = String(value);
  return /[",\r\n]/.test(text) ? `"${text.replaceAll('"', '""')}"` : text;
}

export function toCsv(header: readonly CsvValue[], rows: readonly (readonly CsvValue[])[]): string {
  return [header, ...rows].map((r) => r.map(csvField).join(",") + "\r\n").join("");
}

/** −123456 → "-1234.56"; 1234 JPY → "1234"; 1234 BHD → "1.234". */
export function csvAmount(amount: number, currency = "USD"): string {
  return plainDecimal(amount, currency);
}

export function registerCsv(
  rows: readonly RegisterRow[],
  categoryText: (row: RegisterRow) => string,
  currency = "USD",
): string {
  return toCsv(
    ["Date", "Num", "Payee", "Category", "Memo", "Tags", "Amount", "Cleared", "Balance"],
    rows.map((r) => [
      r.date, r.num, r.payee, categoryText(r), r.memo, r.tags, csvAmount(r.amount, currency), r.status,
      csvAmount(r.balance, currency),
    ]),
  );
}

export interface CategoryReportCsvRow {
  path: string;
  depth: number;
  amount: number;
  total: number;
}

export function categoryReportCsv(rows: readonly CategoryReportCsvRow[], currency: string): string {
  return toCsv(
    ["Category", "Level", `Own (${currency})`, `Total incl. subcategories (${currency})`],
    rows.map((r) => [r.path, r.depth, csvAmount(r.amount, currency), csvAmount(r.total, currency)]),
  );
}

export interface IncomeExpenseCsvRow {
  month: string;
  income: number;
  expense: number;
}

export function incomeExpenseCsv(rows: readonly IncomeExpenseCsvRow[], currency: string): string {
  return toCsv(
    ["Month", `Income (${currency})`, `Expense (${currency})`, `Net (${currency})`],
    rows.map((r) => [
      r.month, csvAmount(r.income, currency), csvAmount(r.expense, currency), csvAmount(r.income - r.expense, currency),
    ]),
  );
}

export interface NetWorthCsvRow {
  date: string;
  assets: number;
  liabilities: number;
  net: number;
}

export function netWorthCsv(rows: readonly NetWorthCsvRow[], currency: string): string {
  return toCsv(
    ["Date", `Assets (${currency})`, `Liabilities (${currency})`, `Net worth (${currency})`],
    rows.map((r) => [r.date, csvAmount(r.assets, currency), csvAmount(r.liabilities, currency), csvAmount(r.net, currency)]),
  );
}
