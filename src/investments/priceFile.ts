// Reading price files into quotes: Symbol, Date and Price columns in any order,
// one security's history (Date, Close), or headerless rows such as
// "AAPL,185.25,1/05/24". Never fails: what cannot be read ends in warnings.
import { parseCsvText } from "../books/csvText";
import { parseDate, type DateOrder } from "../money/dates";
import { readNumberField } from "../money/parse";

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

/**
 * A price as typed or filed ("USD 1,234.50", "12,5", ",50", "$3"), or null; never negative. Its commas and points
 * read as the price field reads them, so a price has one reading in a file and on screen.
 */
export function parsePrice(text: string | null | undefined): number | null {
  if (text === null || text === undefined) return null;
  const s = String(text).trim().replace(/^[A-Z]{3}\s+/, "");
  // No sign, and no point without a digit after it ("5."): neither is a price a file writes.
  if (/^[-+(]|[-)]$|\.$/.test(s)) return null;
  const { value } = readNumberField(s, "Price");
  return value !== undefined && value >= 0 ? value : null;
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
