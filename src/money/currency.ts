// Money in minor units: how many fraction digits each currency has, the one
// rounding rule of the program, and moving values between decimal numbers and
// minor units, or from one currency's minor units to another's. Pure
// functions; no React, no database.

/** ISO 4217 codes whose amounts have no fraction digits. */
export const zeroDigitCurrencies: readonly string[] = [
  "BIF", "CLP", "DJF", "GNF", "ISK", "JPY", "KMF", "KRW", "PYG", "RWF", "UGX", "UYI", "VND", "VUV", "XAF", "XOF", "XPF",
];

/** ISO 4217 codes whose amounts have three fraction digits. */
export const threeDigitCurrencies: readonly string[] = ["BHD", "IQD", "JOD", "KWD", "LYD", "OMR", "TND"];

const zero = new Set(zeroDigitCurrencies);
const three = new Set(threeDigitCurrencies);

/** Minor-unit digits of a currency code (any letter case); an absent code means USD. */
export function currencyDigits(code?: string | null): number {
  const c = (code ?? "USD").toUpperCase();
  if (zero.has(c)) return 0;
  if (three.has(c)) return 3;
  return 2;
}

/** To the nearest integer; an exact half goes toward positive infinity (2.5 → 3, −2.5 → −2). */
export function roundHalfUp(x: number): number {
  // Math.round already sends halves up; the `+ 0` turns −0 into 0.
  return Math.round(x) + 0;
}

/** A decimal value (euros, yen…) as minor units of the currency, rounded. */
export function toMinor(value: number, currency?: string | null): number {
  return roundHalfUp(value * 10 ** currencyDigits(currency));
}

/** Minor units as a decimal value of the currency (a double). */
export function fromMinor(amount: number, currency?: string | null): number {
  return amount / 10 ** currencyDigits(currency);
}

/** An amount in the minor units of `from` expressed in the minor units of `to`. */
export function rescaleMinor(amount: number, from?: string | null, to?: string | null): number {
  const r = currencyDigits(to) - currencyDigits(from);
  if (r === 0) return amount;
  return roundHalfUp(amount * 10 ** r);
}

/** The sum of a list of numbers (0 for none). */
export function sum(values: readonly number[]): number {
  let s = 0;
  for (const v of values) s += v;
  return s;
}
