// The date order of a CSV file whose dates read both ways (every day 12 or
// less: a short download early in a month). The account's earlier imports
// tell first (the Import screen asks the books); here, what the file says of
// itself: its header in a language other than English, the layout of a bank
// that writes dates day first (a UK sort code, an IBAN, an Australian BSB), its
// currency (the dollar of the US month first, any other day first); then how
// the dates fall: a download covers days or weeks, so of two readings one
// spanning a week and the other most of a year, the week. Nothing told: month
// first, as before. No React.
import type { DateOrder } from "../money/dates";
import { parseImportDate } from "../money/importDate";
import { csvFieldNames, headerNames, plainHeader } from "./csvHeaders";

/** The order taken and what told it, in words for the CSV step ("its currency (GBP)"). */
export interface ToldDateOrder {
  order: DateOrder;
  by: string;
}

/** The English words of bank headers: a header naming its fields in none of them is in another language. */
const englishWords =
  /(?<![\p{L}])(?:date|posted|posting|created|payee|description|merchant|name|details|narrative|counter ?party|payer|amount|gross|net|turnover|total|debit|withdrawals?|out|outflow|decrease|charges|credit|deposits?|in|inflow|increase|payments?|memo|notes?|category|check|cheque|num|number|ref|reference|sign|balance|running|transaction|type|value|money|paid|processed|status)(?![\p{L}])/u;

/** Header words of banks that write their dates day first: a UK sort code, an IBAN, an Australian BSB. */
const dayFirstLayout = /(?<![\p{L}])(?:sort code|iban|bsb)(?![\p{L}])/u;

/** Currencies of the countries that write the month first. */
const monthFirstCurrencies: ReadonlySet<string> = new Set(["USD", "PHP"]);

/** Whether the header names some field only in words that are not English ("Buchungstag", "Fecha", "Libellé"). */
function namesFieldsInOtherLanguage(header: readonly string[]): boolean {
  return header.some((cell) => {
    const plain = plainHeader(cell);
    const names = [...csvFieldNames, "balance" as const].some((f) => headerNames(f, cell));
    return names && /\p{L}/u.test(plain) && !englishWords.test(plain);
  });
}

const dayNumber = (iso: string) => Date.UTC(Number(iso.slice(0, 4)), Number(iso.slice(5, 7)) - 1, Number(iso.slice(8, 10))) / 86_400_000;

/** Fewer different dates than this tell nothing by how they fall: two rows a month apart are as likely as two days. */
const spanDates = 3;

/**
 * How many days the column's dates span read in the order; undefined when some cell does not read as a date or
 * the dates are too few to tell.
 */
function span(data: readonly string[][], column: number, order: DateOrder): number | undefined {
  const days = new Set<number>();
  for (const row of data) {
    const cell = (row[column] ?? "").trim();
    if (cell === "") continue;
    const iso = parseImportDate(cell, order);
    if (iso === undefined) return undefined;
    days.add(dayNumber(iso));
  }
  return days.size < spanDates ? undefined : Math.max(...days) - Math.min(...days);
}

/**
 * The order of a date column whose cells read both ways, as the file tells it; undefined when nothing does.
 * `header`: the header row (empty without one); `currency`: the currency the file names, if any.
 */
export function dateOrderTheFileTells(
  header: readonly string[],
  data: readonly string[][],
  column: number,
  currency: string | undefined,
): ToldDateOrder | undefined {
  if (namesFieldsInOtherLanguage(header)) return { order: "DMY", by: "its language" };
  if (header.some((cell) => dayFirstLayout.test(plainHeader(cell)))) return { order: "DMY", by: "its bank's layout" };
  if (currency !== undefined) return { order: monthFirstCurrencies.has(currency) ? "MDY" : "DMY", by: `its currency (${currency})` };
  const dayFirst = span(data, column, "DMY");
  const monthFirst = span(data, column, "MDY");
  if (dayFirst === undefined || monthFirst === undefined) return undefined;
  // One reading a few weeks at most, the other several times as long.
  if (monthFirst > dayFirst && dayFirst * 4 <= monthFirst && dayFirst <= 62) return { order: "DMY", by: "how close its dates fall" };
  if (dayFirst > monthFirst && monthFirst * 4 <= dayFirst && monthFirst <= 62) return { order: "MDY", by: "how close its dates fall" };
  return undefined;
}

/**
 * The CSV step's note where every date reads both ways and the user chose no format: what told the one in use, so
 * it can be checked. `dateOrderBy` as the head gives it.
 */
export function dateOrderNote(step: { orderFixed: boolean; dateOrderBy?: string | undefined }): string | null {
  if (step.orderFixed || step.dateOrderBy === undefined) return null;
  return step.dateOrderBy === "" ? "Every date reads both ways: check the format" : `Every date reads both ways: the format follows ${step.dateOrderBy}`;
}
