// Reading amounts and plain numbers from what people type and what files hold:
// parentheses, trailing minus, currency symbols and either decimal convention.
// Pure functions; no React, no database.
import { currencyDigits, roundHalfUp } from "./currency";

const symbols = /[$£€¥\s]/g;

/**
 * Text (or a number) as minor units of the currency, or undefined when it is not an amount or lies past
 * ±(2^53 − 1) minor units, where a number no longer holds every integer.
 * The magnitude is rounded and the sign applied afterwards, so "-0.005" is −1 cent.
 */
export function parseAmount(input: string | number | null | undefined, currency?: string | null): number | undefined {
  if (input === null || input === undefined) return undefined;
  let s = String(input).trim();
  if (s === "") return undefined;
  let negative = false;
  if (s.startsWith("(") && s.endsWith(")")) {
    negative = true;
    s = s.slice(1, -1);
  }
  if (s.endsWith("-")) {
    negative = true;
    s = s.slice(0, -1);
  }
  s = s.replace(symbols, "");
  if (s.startsWith("-")) {
    negative = !negative;
    s = s.slice(1);
  } else if (s.startsWith("+")) {
    s = s.slice(1);
  }
  const d = currencyDigits(currency);
  s = withDecimalPoint(s, Math.max(d, 2));
  if (!/^(\d+(\.\d*)?|\.\d+)$/.test(s)) return undefined;
  const magnitude = exactMinor(s, d) ?? roundHalfUp(Number(s) * 10 ** d);
  if (magnitude > Number.MAX_SAFE_INTEGER) return undefined;
  return negative ? 0 - magnitude + 0 : magnitude;
}

/**
 * Digits with no more decimals than the currency has, read without a double: a double keeps only 15 to 17 digits,
 * so a large amount read through one can land a unit off. Past 2^53 − 1 the answer is Infinity, which is refused.
 * Undefined when there are more decimals (those are rounded by the double rule).
 */
function exactMinor(s: string, d: number): number | undefined {
  const [whole, frac = ""] = s.split(".");
  if (frac.length > d) return undefined;
  const digits = (whole + frac.padEnd(d, "0")).replace(/^0+(?=\d)/, "");
  // 16 digits parse exactly up to 2^53; above it the value is refused whatever its last digit reads as.
  return digits.length > 16 ? Infinity : Number(digits);
}

/**
 * Number text with a point for its decimal mark and no grouping marks, by the one rule of every field that reads
 * numbers: a comma is the decimal mark when it stands once, after plain digits or thousands grouped by points, with 1
 * to `places` digits after it ("12,5", "1.234,56"); every other comma groups thousands ("1,350", "1,234.56").
 */
function withDecimalPoint(s: string, places: number): string {
  const groupedComma = new RegExp(`^\\d{1,3}(\\.\\d{3})+,\\d{1,${places}}$`);
  const plainComma = new RegExp(`^\\d+,\\d{1,${places}}$`);
  return groupedComma.test(s) || plainComma.test(s) ? s.replaceAll(".", "").replace(",", ".") : s.replaceAll(",", "");
}

/** Commas that group thousands as written: a first group of 1 to 3 digits not starting with 0, then groups of 3. */
const commaThousands = /^[1-9]\d{0,2}(,\d{3})+(\.\d*)?$/;
/** One comma, after plain digits or thousands grouped by points. */
const oneComma = /^(\d{1,3}(\.\d{3})+|\d*),\d+$/;

/**
 * A positive or zero decimal number as people type a rate, or undefined. Its marks read as the amount fields read
 * them: commas that group thousands group them ("1,350" is 1350, "1,234,567"), and a comma after digits or
 * point-grouped thousands is the decimal mark ("1,10", "1.350,5"). A rate carries more decimals than an amount, and
 * no group of thousands has other than three digits or follows a lone 0, so such a comma is the decimal mark before
 * any number of digits ("1,0850", "0,135"). Commas that do neither ("1,2,3", "12,34.5") make no number.
 */
export function parseDecimal(input: string): number | undefined {
  let s = input.replace(/\s/g, "");
  const grouped = commaThousands.test(s);
  if (s.includes(",") && !grouped && !oneComma.test(s)) return undefined;
  if (s.startsWith(",")) s = `0${s}`;
  // Grouped thousands keep the amount fields' two places, after which three digits are a group.
  s = withDecimalPoint(s, grouped ? 2 : Math.max(2, s.length));
  if (!/^(\d+(\.\d*)?|\.\d+)$/.test(s)) return undefined;
  const n = Number(s);
  return Number.isFinite(n) ? n : undefined;
}

/** The leading decimal number of a text ("12.5 shares" → 12.5), or undefined. */
export function parseNumber(input: string | number | null | undefined): number | undefined {
  if (input === null || input === undefined) return undefined;
  const s = String(input).replace(/[$,\s]/g, "");
  if (s === "") return undefined;
  const m = /^[+-]?(\d+(\.\d*)?|\.\d+)([eE][+-]?\d+)?/.exec(s);
  if (!m) return undefined;
  const n = Number(m[0]);
  return Number.isFinite(n) ? n : undefined;
}
