// Dates as bank files write them, for imports only: everything `parseDate`
// reads, and also month names in the languages banks write ("12-Dec-2019",
// "27 Feb 2018", "February 3 2019", "24 lug 2024", "3. Okt. 2024"), a trailing dot ("2019.04.19."), year, month and day
// between colons ("2012:03:01", as some banks' exports write them) and a date followed by
// more text ("04/17/2023 as of 04/15/2023" gives its first date), a time among it
// ("29.12.24, 13:56", "2024-12-29T13:56:00"). What a user
// types in the register goes through `parseDate` alone, whose rules stay
// strict. Pure functions; no React.
import { makeIsoDate, parseDate, type DateOrder } from "./dates";

// Each month's names in the languages banks write them, lower case without accents: English, German, Dutch,
// French, Italian, Spanish, Portuguese, the Scandinavian languages, Polish and Czech.
const monthNames: readonly (readonly string[])[] = [
  ["january", "januar", "januari", "janvier", "gennaio", "enero", "janeiro", "styczen", "leden"],
  ["february", "februar", "februari", "fevrier", "febbraio", "febrero", "fevereiro", "luty", "unor"],
  ["march", "marz", "maart", "mars", "marzo", "marco", "marzec", "brezen"],
  ["april", "avril", "aprile", "abril", "kwiecien", "duben"],
  ["may", "mai", "mei", "maggio", "mayo", "maio", "maj", "kveten"],
  ["june", "juni", "juin", "giugno", "junio", "junho", "czerwiec", "cerven"],
  ["july", "juli", "juillet", "luglio", "julio", "julho", "lipiec", "cervenec"],
  ["august", "augustus", "aout", "agosto", "augusti", "sierpien", "srpen"],
  ["september", "septembre", "settembre", "septiembre", "setembro", "wrzesien", "zari"],
  ["october", "oktober", "octobre", "ottobre", "octubre", "outubro", "pazdziernik", "rijen"],
  ["november", "novembre", "noviembre", "novembro", "listopad"],
  ["december", "dezember", "decembre", "dicembre", "diciembre", "dezembro", "desember", "grudzien", "prosinec"],
];

/** Abbreviations that are no beginning of their month's name: the German "Mrz", the Dutch "mrt". */
const monthAbbreviations: Readonly<Record<string, number>> = { mrz: 3, mrt: 3 };

/**
 * 1 to 12 for a month's name in any of those languages, full, or cut to three letters or more ("lug", "Okt",
 * "févr", "Sept") where every name it begins is one month's; else undefined.
 */
function monthOf(word: string): number | undefined {
  const w = word.normalize("NFD").replace(/\p{M}/gu, "").toLowerCase();
  if (w in monthAbbreviations) return monthAbbreviations[w];
  const exact = monthNames.findIndex((names) => names.includes(w));
  if (exact >= 0) return exact + 1;
  if (w.length < 3) return undefined;
  const begun = monthNames.flatMap((names, i) => (names.some((n) => n.startsWith(w)) ? [i + 1] : []));
  return begun.length === 1 ? begun[0] : undefined;
}

function fullYear(text: string): number {
  const y = Number(text);
  return text.length <= 2 ? y + (y < 50 ? 2000 : 1900) : y;
}

// Day, month name, year ("12-Dec-2019", "10 Feb 18"); month name, day, year ("Feb 27, 2018");
// year, month name, day ("2019-Dec-12"). Anything may follow after a blank, such as a time.
const dayFirst = /^(\d{1,2})(?:st|nd|rd|th)?[\s./-]*(\p{L}+)\.?[\s./,-]*(\d{4}|\d{2})(?![\d])/iu;
const nameFirst = /^(\p{L}+)\.?[\s./-]*(\d{1,2})(?:st|nd|rd|th)?[\s./,-]+(\d{4}|\d{2})(?![\d])/iu;
const yearFirst = /^(\d{4})[\s./-]*(\p{L}+)\.?[\s./-]*(\d{1,2})(?![\d])/iu;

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
