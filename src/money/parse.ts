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
  const k = Math.max(d, 2);
  // A comma followed by up to k digits at the end is a decimal comma ("1.234,56", "12,5").
  const groupedComma = new RegExp(`^\\d{1,3}(\\.\\d{3})+,\\d{1,${k}}$`);
  const plainComma = new RegExp(`^\\d+,\\d{1,${k}}$`);
  if (groupedComma.test(s) || plainComma.test(s)) s = s.replaceAll(".", "").replace(",", ".");
  else s = s.replaceAll(",", "");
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
 * A positive or zero decimal number as people type it, with a decimal point or a decimal comma, or undefined.
 * A rate has more decimals than an amount, so one comma alone is always the decimal mark ("1,0850"); with both
 * marks the last one is ("1.234,5", "1,234.5") and the other groups thousands.
 */
export function parseDecimal(input: string): number | undefined {
  let s = input.replace(/\s/g, "");
  if (/^\d{1,3}(\.\d{3})+,\d+$/.test(s)) s = s.replaceAll(".", "").replace(",", ".");
  else if (/^\d{1,3}(,\d{3})+\.\d+$/.test(s)) s = s.replaceAll(",", "");
  else if (/^\d*,\d+$/.test(s)) s = s.replace(",", ".");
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
