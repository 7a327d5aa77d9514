// Reading amounts and plain numbers from what people type and what files hold:
// parentheses, trailing minus, currency symbols and either decimal convention.
// Pure functions; no React, no database.
import { currencyDigits, roundHalfUp } from "./currency";

const symbols = /[$£€¥\s]/g;

/**
 * Text (or a number) as minor units of the currency, or undefined when it is not an amount.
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
  const magnitude = roundHalfUp(Number(s) * 10 ** d);
  return negative ? 0 - magnitude + 0 : magnitude;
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
