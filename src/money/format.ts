// Amounts as text for people (en-US grouping, the currency's symbol) and as
// exact plain decimals. The value printed is the exact amount × 10^−digits,
// built from the integer's digits rather than from a double, and a zero never
// carries a minus sign. Pure functions; no React, no database.
import { currencyDigits } from "./currency";

/** The exact decimal text of minor units: "-1234.56", "1234" (JPY), "0.00"; no grouping. */
export function plainDecimal(amount: number, currency?: string | null): string {
  const d = currencyDigits(currency);
  const digits = Math.abs(Math.trunc(amount)).toString().padStart(d + 1, "0");
  const whole = digits.slice(0, digits.length - d);
  const frac = digits.slice(digits.length - d);
  const sign = amount < 0 ? "-" : "";
  return d === 0 ? sign + whole : `${sign}${whole}.${frac}`;
}

function group(whole: string): string {
  return whole.replace(/\B(?=(\d{3})+(?!\d))/g, ",");
}

/** en-US grouped number without a symbol: 123456 → "1,234.56", −5 → "-0.05", 1234 JPY → "1,234". */
export function formatAmount(amount: number, currency?: string | null): string {
  const text = plainDecimal(amount, currency);
  const negative = text.startsWith("-");
  const [whole, frac] = (negative ? text.slice(1) : text).split(".");
  return (negative ? "-" : "") + group(whole!) + (frac === undefined ? "" : `.${frac}`);
}

const formatters = new Map<string, Intl.NumberFormat>();

function currencyFormatter(code: string): Intl.NumberFormat {
  let f = formatters.get(code);
  if (!f) {
    const d = currencyDigits(code);
    f = new Intl.NumberFormat("en-US", {
      style: "currency",
      currency: code,
      minimumFractionDigits: d,
      maximumFractionDigits: d,
    });
    formatters.set(code, f);
  }
  return f;
}

/** en-US currency text: −500 USD → "-$5.00", 123456 → "$1,234.56"; an absent code is USD. */
export function formatMoney(amount: number, currency?: string | null): string {
  const code = (currency || "USD").toUpperCase();
  // The exact decimal text goes in as a string, so no double ever rounds the digits.
  return currencyFormatter(code).format(plainDecimal(amount, code) as unknown as number);
}
