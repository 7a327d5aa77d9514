// Dates as ISO "YYYY-MM-DD" text: building and reading them, and the date
// arithmetic of schedules, budgets, reports and lots. Arithmetic runs on the
// proleptic Gregorian calendar in UTC, so no zone or daylight-saving change can
// move a date; only `todayIso` reads the local clock. Years are always written
// with four digits, so text order is date order. Pure functions; no React.

export function pad2(n: number): string {
  return String(n).padStart(2, "0");
}

function utc(year: number, month: number, day: number): Date {
  const d = new Date(0);
  // setUTCFullYear, unlike Date.UTC, leaves years 0-99 as they are.
  d.setUTCFullYear(year, month - 1, day);
  return d;
}

function iso(d: Date): string {
  return `${String(d.getUTCFullYear()).padStart(4, "0")}-${pad2(d.getUTCMonth() + 1)}-${pad2(d.getUTCDate())}`;
}

function parts(date: string): [number, number, number] {
  return [Number(date.slice(0, 4)), Number(date.slice(5, 7)), Number(date.slice(8, 10))];
}

/** "YYYY-MM-DD" when year, month and day form a real calendar date, else undefined. */
export function makeIsoDate(year: number, month: number, day: number): string | undefined {
  if (![year, month, day].every(Number.isInteger)) return undefined;
  const d = utc(year, month, day);
  if (d.getUTCFullYear() !== year || d.getUTCMonth() !== month - 1 || d.getUTCDate() !== day) return undefined;
  return iso(d);
}

export type DateOrder = "MDY" | "DMY" | "YMD";

/** A typed or imported date as ISO text, or undefined. */
export function parseDate(text: string | null | undefined, order: DateOrder | string = "MDY"): string | undefined {
  if (text === null || text === undefined) return undefined;
  const s = text.trim();
  const isoLike = /^(\d{4})-?(\d{2})-?(\d{2})/.exec(s);
  if (isoLike) return makeIsoDate(Number(isoLike[1]), Number(isoLike[2]), Number(isoLike[3]));
  const m = /^(\d{1,4}) *[/.-] *(\d{1,2}) *[/.'-] *(\d{1,4})$/.exec(s);
  if (!m) return undefined;
  const [a, b, c] = [m[1]!, m[2]!, m[3]!];
  let year: number, month: number, day: number;
  const yearFirst = a.length === 4 || order === "YMD";
  if (yearFirst) [year, month, day] = [Number(a), Number(b), Number(c)];
  else if (order === "DMY") [day, month, year] = [Number(a), Number(b), Number(c)];
  else [month, day, year] = [Number(a), Number(b), Number(c)];
  if (year < 100) year += year < 50 ? 2000 : 1900;
  // Old programs wrote the years since 1900: 100 is 2000, 101 is 2001.
  else if ((yearFirst ? a : c).length === 3) year += 1900;
  return makeIsoDate(year, month, day);
}

/**
 * A date a person typed into a field, as ISO text, or undefined: `parseDate` of the whole text. A bank file's
 * date may run on with a time after it, but text typed after a whole date is a slip, never the date before it.
 */
export function parseTypedDate(text: string, order: DateOrder | string = "MDY"): string | undefined {
  if (/^\d{4}-?\d{2}-?\d{2}./.test(text.trim())) return undefined;
  return parseDate(text, order);
}

/** Today's date in the local time zone (at `now`, which defaults to the present). */
export function todayIso(now: Date = new Date()): string {
  return `${String(now.getFullYear()).padStart(4, "0")}-${pad2(now.getMonth() + 1)}-${pad2(now.getDate())}`;
}

// Days since 1970-01-01 of a proleptic Gregorian date, and back: plain integer
// arithmetic (the civil-date algorithms of H. Hinnant), so schedules and
// forecasts that step through thousands of dates build no Date objects.
function dayNumber(y: number, m: number, d: number): number {
  const yy = m <= 2 ? y - 1 : y;
  const era = Math.floor(yy / 400);
  const yoe = yy - era * 400;
  const doy = Math.floor((153 * (m + (m > 2 ? -3 : 9)) + 2) / 5) + d - 1;
  return era * 146_097 + yoe * 365 + Math.floor(yoe / 4) - Math.floor(yoe / 100) + doy - 719_468;
}

function isoOfDayNumber(z: number): string {
  const n = z + 719_468;
  const era = Math.floor(n / 146_097);
  const doe = n - era * 146_097;
  const yoe = Math.floor((doe - Math.floor(doe / 1460) + Math.floor(doe / 36_524) - Math.floor(doe / 146_096)) / 365);
  const doy = doe - (365 * yoe + Math.floor(yoe / 4) - Math.floor(yoe / 100));
  const mp = Math.floor((5 * doy + 2) / 153);
  const d = doy - Math.floor((153 * mp + 2) / 5) + 1;
  const m = mp < 10 ? mp + 3 : mp - 9;
  return isoOf(yoe + era * 400 + (m <= 2 ? 1 : 0), m, d);
}

function isoOf(y: number, m: number, d: number): string {
  return `${String(y).padStart(4, "0")}-${pad2(m)}-${pad2(d)}`;
}

const monthDays = [31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31];

function daysInMonth(y: number, m: number): number {
  if (m !== 2) return monthDays[m - 1]!;
  return (y % 4 === 0 && y % 100 !== 0) || y % 400 === 0 ? 29 : 28;
}

export function addDays(date: string, n: number): string {
  const [y, m, d] = parts(date);
  return isoOfDayNumber(dayNumber(y, m, d) + n);
}

/** n months later (earlier when negative), the day clamped to the target month's length. */
export function addMonths(date: string, n: number): string {
  const [y, m, d] = parts(date);
  const t = 12 * y + (m - 1) + n;
  const year = Math.floor(t / 12);
  const month = t - 12 * year + 1;
  return isoOf(year, month, Math.min(d, daysInMonth(year, month)));
}

/** The last day of the month of an ISO date or a "YYYY-MM" month. */
export function monthEnd(date: string): string {
  const [y, m] = parts(date);
  return isoOf(y, m, daysInMonth(y, m));
}

/** Whole days from a to b (b − a). */
export function daysBetween(a: string, b: string): number {
  const [ya, ma, da] = parts(a);
  const [yb, mb, db] = parts(b);
  return dayNumber(yb, mb, db) - dayNumber(ya, ma, da);
}

/** True when the sale comes after the first anniversary of the acquisition (29 Feb rolls to 1 Mar). */
export function isLongTerm(acquired: string, sold: string): boolean {
  const [y, m, d] = parts(acquired);
  return sold > iso(utc(y + 1, m, d));
}
