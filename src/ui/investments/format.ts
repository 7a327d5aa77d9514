// Numbers of the investment screens: shares with grouping and at most four
// decimals, and a part of a base as a percentage.
import { shownShareDecimals } from "../../investments/actions";

const shares = new Intl.NumberFormat("en-US", { maximumFractionDigits: shownShareDecimals });

export function formatShares(x: number): string {
  return shares.format(x);
}

/**
 * part / base as "12.3%", or "—" when the base is 0. A part that is not 0 but
 * rounds to 0.0 gets one more decimal, and a zero never carries a sign.
 */
export function formatPercent(part: number, base: number): string {
  if (base === 0) return "—";
  const pct = (part / base) * 100;
  const digits = part !== 0 && Number(pct.toFixed(1)) === 0 ? 2 : 1;
  const text = pct.toFixed(digits);
  return `${Number(text) === 0 ? (0).toFixed(digits) : text}%`;
}

/** A price per share with two decimals. */
export function price2(x: number): string {
  return x.toFixed(2);
}

/** "s" unless n is 1. */
export function plural(n: number): string {
  return n === 1 ? "" : "s";
}
