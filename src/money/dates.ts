// Dates as ISO "YYYY-MM-DD" text: building and reading them, and the date
// arithmetic of schedules, budgets, reports and lots. Arithmetic runs on the
// proleptic Gregorian calendar in UTC, so no zone or daylight-saving change can
// move a date; only `todayIso` reads the local clock. Years are always written
// with four digits, so text order is date order. Pure functions; no React.

const dayMs = 86_400_000;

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

function toUtc(date: string): Date {
  const [y, m, d] = parts(date);
  return utc(y, m, d);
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
  if (a.length === 4 || order === "YMD") [year, month, day] = [Number(a), Number(b), Number(c)];
  else if (order === "DMY") [day, month, year] = [Number(a), Number(b), Number(c)];
  else [month, day, year] = [Number(a), Number(b), Number(c)];
  if (year < 100) year += year < 50 ? 2000 : 1900;
  return makeIsoDate(year, month, day);
}

/** Today's date in the local time zone (at `now`, which defaults to the present). */
export function todayIso(now: Date = new Date()): string {
  return `${String(now.getFullYear()).padStart(4, "0")}-${pad2(now.getMonth() + 1)}-${pad2(now.getDate())}`;
}

export function addDays(date: string, n: number): string {
  return iso(new Date(toUtc(date).getTime() + n * dayMs));
}

/** n months later (earlier when negative), the day clamped to the target month's length. */
export function addMonths(date: string, n: number): string {
  const [y, m, d] = parts(date);
  const t = 12 * y + (m - 1) + n;
  const year = Math.floor(t / 12);
  const month = (((t % 12) + 12) % 12) + 1;
  const last = utc(year, month + 1, 0).getUTCDate();
  return iso(utc(year, month, Math.min(d, last)));
}

/** The last day of the month of an ISO date or a "YYYY-MM" month. */
export function monthEnd(date: string): string {
  return addDays(addMonths(`${date.slice(0, 7)}-01`, 1), -1);
}

/** Whole days from a to b (b − a). */
export function daysBetween(a: string, b: string): number {
  return Math.round((toUtc(b).getTime() - toUtc(a).getTime()) / dayMs);
}

/** True when the sale comes after the first anniversary of the acquisition (29 Feb rolls to 1 Mar). */
export function isLongTerm(acquired: string, sold: string): boolean {
  const [y, m, d] = parts(acquired);
  return sold > iso(utc(y + 1, m, d));
}
