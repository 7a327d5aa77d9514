// Reading price files into quotes: Symbol, Date and Price columns in any order,
// one security's history (Date, Close), or headerless rows such as
// "AAPL,185.25,1/05/24". Never fails: what cannot be read ends in warnings.
import { parseCsvText } from "../books/csvText";
import { parseDate, type DateOrder } from "../money/dates";

export interface PriceQuote {
  symbol: string;
  date: string;
  price: number;
}

export interface PriceFile {
  quotes: PriceQuote[];
  warnings: string[];
  needsSymbol: boolean;
  order: DateOrder;
}

export const noColumnsWarning =
  "Could not find symbol, date and price columns. Use a header row: Symbol,Date,Price (or Date,Close for one security)";

/** A price as typed or filed ("USD 1,234.50", "12,5", "$3"), or null; never negative. */
export function parsePrice(text: string | null | undefined): number | null {
  if (text === null || text === undefined) return null;
  let s = String(text).trim().replace(/^[A-Z]{3}\s+/, "").replace(/[$£€¥\s]/g, "");
  // A comma with no digit before it, or after a lone 0, is the decimal mark (",50" and "0,125"), as in the number fields.
  if (s.startsWith(",")) {
    if (!/^,\d+$/.test(s)) return null;
    s = `0${s}`;
  }
  if (/^\d{1,3}(\.\d{3})+,\d+$/.test(s) || /^\d+,(\d{1,2}|\d{4,6})$/.test(s) || /^0,\d+$/.test(s)) s = s.replaceAll(".", "").replace(",", ".");
  else s = s.replaceAll(",", "");
  if (!/^(\d+(\.\d+)?|\.\d+)$/.test(s)) return null;
  const n = Number(s);
  return Number.isFinite(n) ? n : null;
}

const threeNumbers = /^(\d{1,4}) *[/.-] *(\d{1,2}) *[/.'-] *(\d{1,4})$/;

export function detectDateOrder(texts: readonly string[]): DateOrder {
  let firstOver12 = false;
  let secondOver12 = false;
  for (const t of texts) {
    const m = threeNumbers.exec(t.trim());
    if (!m) continue;
    if (m[1]!.length === 4) return "YMD";
    if (Number(m[1]) > 12) firstOver12 = true;
    if (Number(m[2]) > 12) secondOver12 = true;
  }
  return firstOver12 && !secondOver12 ? "DMY" : "MDY";
}

function headerCell(cell: string): string {
  return cell.trim().toLowerCase().replace(/^"/, "").replace(/"$/, "");
}

function findColumns(header: string[]): { symbol: number; date: number; price: number } {
  const symbol = header.findIndex((c) => c === "symbol" || c === "ticker" || c === "security symbol");
  const date = header.findIndex((c) => c.includes("date"));
  let price = header.findIndex((c) => ["price", "close", "close price", "closing price", "nav"].includes(c));
  if (price < 0) price = header.findIndex((c) => c === "last" || c === "last price");
  if (price < 0) price = header.findIndex((c) => /^adj\.? ?close$/.test(c));
  return { symbol, date, price };
}

function readsAsDate(cell: string): boolean {
  return /[/.-]/.test(cell) && (parseDate(cell, "MDY") !== undefined || parseDate(cell, "DMY") !== undefined);
}

export function parsePriceCsv(text: string, order: DateOrder | "auto" = "auto"): PriceFile {
  const rows = parseCsvText(text);
  if (rows.length === 0) return { quotes: [], warnings: ["The file is empty"], needsSymbol: false, order: "MDY" };
  let cols = findColumns(rows[0]!.map(headerCell));
  const hasHeader = cols.date >= 0 && cols.price >= 0;
  const oneSecurity = hasHeader && cols.symbol < 0;
  if (!hasHeader) {
    const first = rows[0]!;
    const date = first.findIndex(readsAsDate);
    const price = first.findIndex((c, i) => i !== date && parsePrice(c) !== null);
    const symbol = first.findIndex((c, i) => i !== date && i !== price && c.trim() !== "");
    if (date < 0 || price < 0 || symbol < 0)
      return { quotes: [], warnings: [noColumnsWarning], needsSymbol: false, order: "MDY" };
    cols = { symbol, date, price };
  }
  const start = hasHeader ? 1 : 0;
  const data = rows.slice(start);
  const used: DateOrder = order === "auto" ? detectDateOrder(data.map((r) => r[cols.date] ?? "")) : order;
  const quotes: PriceQuote[] = [];
  const warnings: string[] = [];
  data.forEach((r, i) => {
    const symbol = oneSecurity ? "" : (r[cols.symbol] ?? "").trim().toUpperCase();
    const date = parseDate(r[cols.date] ?? "", used);
    const price = parsePrice(r[cols.price]);
    if ((symbol !== "" || oneSecurity) && date !== undefined && price !== null && price > 0)
      quotes.push({ symbol, date, price });
    else warnings.push(`Row ${start + i + 1} skipped: ${r.join(",")}`);
  });
  return { quotes, warnings, needsSymbol: oneSecurity, order: used };
}
