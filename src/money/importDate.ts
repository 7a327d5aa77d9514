// Dates as bank files write them, for imports only: everything `parseDate`
// reads, and also English month names ("12-Dec-2019", "27 Feb 2018",
// "February 3 2019"), a trailing dot ("2019.04.19."), year, month and day
// between colons ("2012:03:01", as some banks' exports write them) and a date followed by
// more text ("04/17/2023 as of 04/15/2023" gives its first date), a time among it
// ("29.12.24, 13:56", "2024-12-29T13:56:00"). What a user
// types in the register goes through `parseDate` alone, whose rules stay
// strict. Pure functions; no React.
import { makeIsoDate, parseDate, type DateOrder } from "./dates";

const monthNames = [
  "january", "february", "march", "april", "may", "june",
  "july", "august", "september", "october", "november", "december",
];

/** 1 to 12 for an English month name, full or cut to three letters (and "sept"), else undefined. */
function monthOf(word: string): number | undefined {
  const w = word.toLowerCase();
  const i = monthNames.findIndex((name) => name === w || name.slice(0, 3) === w);
  if (i >= 0) return i + 1;
  return w === "sept" ? 9 : undefined;
}

function fullYear(text: string): number {
  const y = Number(text);
  return text.length <= 2 ? y + (y < 50 ? 2000 : 1900) : y;
}

// Day, month name, year ("12-Dec-2019", "10 Feb 18"); month name, day, year ("Feb 27, 2018");
// year, month name, day ("2019-Dec-12"). Anything may follow after a blank, such as a time.
const dayFirst = /^(\d{1,2})(?:st|nd|rd|th)?[\s./-]*([a-z]+)\.?[\s./,-]*(\d{4}|\d{2})(?![\d])/i;
const nameFirst = /^([a-z]+)\.?[\s./-]*(\d{1,2})(?:st|nd|rd|th)?[\s./,-]+(\d{4}|\d{2})(?![\d])/i;
const yearFirst = /^(\d{4})[\s./-]*([a-z]+)\.?[\s./-]*(\d{1,2})(?![\d])/i;

function withMonthName(s: string): string | undefined {
  let m = dayFirst.exec(s);
  if (m) {
    const month = monthOf(m[2]!);
    return month === undefined ? undefined : makeIsoDate(fullYear(m[3]!), month, Number(m[1]));
  }
  m = nameFirst.exec(s);
  if (m) {
    const month = monthOf(m[1]!);
    return month === undefined ? undefined : makeIsoDate(fullYear(m[3]!), month, Number(m[2]));
  }
  m = yearFirst.exec(s);
  if (m) {
    const month = monthOf(m[2]!);
    return month === undefined ? undefined : makeIsoDate(Number(m[1]), month, Number(m[3]));
  }
  return undefined;
}

/** Year, month and day between colons: never a time, whose first part has at most two digits. */
const colons = /^(\d{4}):(\d{1,2}):(\d{1,2})$/;

function withColons(s: string): string | undefined {
  const m = colons.exec(s);
  return m ? makeIsoDate(Number(m[1]), Number(m[2]), Number(m[3])) : undefined;
}

/** A date cell of an imported file as ISO text, or undefined; numbers are read in `order` as `parseDate` does. */
export function parseImportDate(text: string | null | undefined, order: DateOrder | string = "MDY"): string | undefined {
  if (text === null || text === undefined) return undefined;
  const s = text.trim();
  const plain = (t: string) =>
    parseDate(t, order) ?? (t.endsWith(".") ? parseDate(t.slice(0, -1), order) : undefined) ?? withColons(t);
  const whole = plain(s);
  if (whole !== undefined) return whole;
  const named = withMonthName(s);
  if (named !== undefined) return named;
  // A date, a blank (after a comma, as payment providers write "29.12.24, 13:56") or a "T" before a time, then
  // anything else ("04/17/2023 as of 04/15/2023", "15.01.2024 12:00", "2024-12-29T13:56:00").
  const first = /^([^\s,]+?)(?:,?\s|T(?=\d{1,2}:\d{2}))/.exec(s);
  return first ? plain(first[1]!) : undefined;
}
