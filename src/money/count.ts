// Counts for people (rows, transactions, matches), grouped as the user's locale
// groups digits: 60,001 in en-US, 60.001 in de-DE. A locale with no grouping of
// its own (the POSIX locale that a desktop started under LANG=C hands the page)
// would write 60001; it falls back to en-US, whose forms the amounts use too.
const formats = new Map<string, Intl.NumberFormat>();

function countFormat(locale: string | undefined): Intl.NumberFormat {
  const key = locale ?? "";
  let f = formats.get(key);
  if (!f) {
    f = new Intl.NumberFormat(locale, { maximumFractionDigits: 0 });
    if (!/\d\D+\d/.test(f.format(1000))) f = new Intl.NumberFormat("en-US", { maximumFractionDigits: 0 });
    formats.set(key, f);
  }
  return f;
}

/** The count with the locale's digit grouping; `locale` absent means the user's. */
export function formatCount(n: number, locale?: string): string {
  return countFormat(locale).format(n);
}
