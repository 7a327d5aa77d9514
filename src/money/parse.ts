// Reading amounts and plain numbers from what people type and what files hold:
// parentheses, trailing minus, currency symbols and either decimal convention.
// Pure functions; no React, no database.
import { currencyDigits, roundHalfUp } from "./currency";
import { typedInMessage } from "./typedText";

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
  const marked = leadingMark(s);
  if (marked === undefined) return undefined;
  s = withDecimalPoint(marked, Math.max(d, 2));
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
 * numbers: one comma is the decimal mark after plain digits or thousands grouped by points ("12,5", "12,3456",
 * "0,125", "1.234,567"), unless it stands before exactly three digits after a first group that may be thousands
 * ("1,350"), which groups thousands in a currency of fewer than three decimals; every other comma groups thousands
 * ("1,234,567", "1,234.56").
 */
function withDecimalPoint(s: string, places: number): string {
  // Two commas together group nothing and mark nothing ("1,,5" is 15 or 1.5): left as they stand, they read as no number.
  if (s.includes(",,")) return s;
  const decimalComma = pointThousands.test(s) || (oneComma.test(s) && !(places < 3 && twoWays.test(s)));
  return decimalComma ? s.replaceAll(".", "").replace(",", ".") : s.replaceAll(",", "");
}

/**
 * A comma with no digit before it is the decimal mark (",50" is 0.50), as a point is: a 0 is put before it. Only
 * digits may follow it; anything else (",", ",5,", ",5.3") has no reading and is undefined.
 */
function leadingMark(s: string): string | undefined {
  if (!s.startsWith(",")) return s;
  return /^,\d+$/.test(s) ? `0${s}` : undefined;
}

/** Commas that group thousands as written: a first group of 1 to 3 digits not starting with 0, then groups of 3. */
const commaThousands = /^[1-9]\d{0,2}(,\d{3})+(\.\d*)?$/;
/** Thousands grouped by points, then a decimal comma ("1.350,5"). */
const pointThousands = /^\d{1,3}(\.\d{3})+,\d+$/;
/** One comma between plain digits (",5" has a 0 before it). */
const oneComma = /^\d+,\d+$/;
/** One comma that groups thousands as well as it marks decimals: "1,085" is 1085 or 1.085. */
const twoWays = /^[1-9]\d{0,2},\d{3}$/;

/** The largest value a number field takes: the largest amount the books hold, in whole units of a two-decimal currency. */
export const largestFieldValue = Number.MAX_SAFE_INTEGER / 100;

export type NumberKind = "number" | "rate";
export type NumberReading =
  | { value: number | undefined; error?: undefined }
  /** `unreadable`: the text is no number at all, which each field has answered in its own words. */
  | { value?: undefined; error: string; unreadable?: true };

/**
 * What is typed into a number field (shares, a price, an exchange or interest rate, a count), by the one rule of
 * the decimal comma: a comma followed by other than exactly three digits is the decimal mark ("12,5" 12.5, "1,10"
 * 1.1, "1,0850"), as after thousands grouped by points ("1.350,5"); commas that group thousands group them
 * ("1,234,567", "1,234.5"). One comma before three digits ("1,085") reads as the amount fields read it (1085) in
 * a field of shares or prices, and a rate refuses it: 1.085 and 1085 are both rates people type. Blank text is no
 * value; text that is no number, or past the largest value, is refused with the field's name.
 */
export function readNumberField(input: string | null | undefined, field: string, kind: NumberKind = "number"): NumberReading {
  const text = (input ?? "").trim();
  // A refusal quotes a long paste cut short, so the advice after it stays whole in the notice.
  const typed = typedInMessage(text);
  const bare = text.replace(symbols, "");
  if (bare === "") return { value: undefined };
  // Parentheses and a trailing minus are a minus sign, as in the amount fields.
  let [sign, s] = outerSign(bare);
  if (s.startsWith("-") || s.startsWith("+")) {
    sign *= s.startsWith("-") ? -1 : 1;
    s = s.slice(1);
  }
  s = leadingMark(s) ?? s;
  if (kind === "rate" && twoWays.test(s)) {
    const [whole, frac] = s.split(",");
    return { error: `${field} “${typed}” reads two ways, ${whole}.${frac} or ${whole}${frac}: type the one you mean` };
  }
  if (pointThousands.test(s) || (oneComma.test(s) && !twoWays.test(s))) s = s.replaceAll(".", "").replace(",", ".");
  else if (commaThousands.test(s) || twoWays.test(s)) s = s.replaceAll(",", "");
  if (!/^(\d+(\.\d*)?|\.\d+)$/.test(s)) return { error: `Could not read “${typed}” as a number`, unreadable: true };
  const n = Number(s);
  if (!(n <= largestFieldValue)) return { error: `${field} “${typed}” is beyond the largest amount the books can hold` };
  return { value: sign * n + 0 };
}

/** The sign that parentheses around a number and a minus after it give, and the number without them. */
function outerSign(text: string): [number, string] {
  let sign = 1;
  let s = text;
  if (s.startsWith("(") && s.endsWith(")")) {
    sign = -1;
    s = s.slice(1, -1);
  }
  if (s.endsWith("-")) {
    sign = -sign;
    s = s.slice(0, -1);
  }
  return [sign, s];
}

/**
 * `readNumberField`'s value, with its refusal of a value the field cannot take thrown; undefined for blank text and
 * for text that is no number, which the caller answers as it always has.
 */
export function numberField(input: string | null | undefined, field: string, kind: NumberKind = "number"): number | undefined {
  const r = readNumberField(input, field, kind);
  if (r.error !== undefined && !r.unreadable) throw new Error(r.error);
  return r.value;
}

/** What stands between a ratio's new and old shares: "/", ":" or "for" ("2-for-1", "2 for 1"). */
const ratioSeparator = /\s*(?:[/:]|-?\s*\bfor\b\s*-?)\s*/i;

/**
 * A split's ratio, new shares per old, as a broker writes it: one number ("2", "0.333333") or new over old ("2/1",
 * "1/3", "3:2", "2-for-1", "1 for 10"), each side read as `numberField` reads it; undefined when blank, unreadable
 * or over 0 old shares.
 */
export function ratioField(input: string | null | undefined, field: string): number | undefined {
  const text = (input ?? "").trim();
  if (!ratioSeparator.test(text)) return numberField(input, field);
  const sides = text.split(ratioSeparator);
  if (sides.length !== 2 || sides.some((side) => side === "")) return undefined;
  const newShares = numberField(sides[0], field);
  const oldShares = numberField(sides[1], field);
  return newShares === undefined || !oldShares ? undefined : newShares / oldShares;
}

/** A positive or zero rate as typed, or undefined (`readNumberField` of a rate, without a sign). */
export function parseDecimal(input: string): number | undefined {
  if (/^\s*[-+(]|-\s*$/.test(input)) return undefined;
  return readNumberField(input, "Rate", "rate").value;
}

/**
 * The leading decimal number of a text ("12.5 shares" → 12.5), or undefined. Its commas follow the one rule of the
 * number fields ("12,5" and ",5" mark decimals, "1,234.5" groups thousands).
 */
export function parseNumber(input: string | number | null | undefined): number | undefined {
  if (input === null || input === undefined) return undefined;
  // An apostrophe before a group of three digits groups thousands ("1'234.56"), as in the amounts of the same files.
  const bare = String(input).replace(/[$\s]/g, "").replace(/(?<=\d)['’](?=\d{3}(?!\d))/g, "");
  if (bare === "") return undefined;
  // Parentheses and a trailing minus are a minus sign, as in amounts.
  const [sign, s] = outerSign(bare);
  const lead = /^([+-]?)([\d.,]*)(.*)$/.exec(s)!;
  const marked = leadingMark(lead[2]!);
  if (marked === undefined) return undefined;
  const digits = withDecimalPoint(marked, 2);
  if (digits.includes(",")) return undefined;
  const m = /^(\d+(\.\d*)?|\.\d+)([eE][+-]?\d+)?/.exec(digits + lead[3]!);
  if (!m) return undefined;
  const n = sign * Number(lead[1]! + m[0]);
  return Number.isFinite(n) ? n + 0 : undefined;
}
