// Amounts as text for people (en-US grouping, the currency's symbol) and as
// exact plain decimals. The value printed is the exact amount × 10^−digits,
// built from the integer's digits rather than from a double, and a zero never
// carries a minus sign. Pure functions; no React, no database.
import { currencyDigits } from "./currency";

/** The integer digits of |amount|: past 10^21 a number's own text turns to an exponent ("1e+21"), which is no digits. */
function wholeDigits(amount: number): string {
  const whole = Math.abs(Math.trunc(amount));
  return Number.isFinite(whole) && whole >= 1e21 ? BigInt(whole).toString() : whole.toString();
}

/** The exact decimal text of minor units: "-1234.56", "1234" (JPY), "0.00"; no grouping. */
export function plainDecimal(amount: number, currency?: string | null): string {
  const d = currencyDigits(currency);
  const digits = wholeDigits(amount).padStart(d + 1, "0");
  const whole = digits.slice(0, digits.length - d);
  const frac = digits.slice(digits.length - d);
  const sign = amount < 0 ? "-" : "";
  return d === 0 ? sign + whole : `${sign}${whole}.${frac}`;
}

/** The digits of |amount| minor units with en-US grouping and `digits` decimals, no sign. */
function groupedDigits(amount: number, digits: number): string {
  const all = wholeDigits(amount).padStart(digits + 1, "0");
  const whole = all.length - digits;
  let at = whole % 3 || 3;
  let text = all.slice(0, at);
  for (; at < whole; at += 3) text += `,${all.slice(at, at + 3)}`;
  return digits === 0 ? text : `${text}.${all.slice(whole)}`;
}

/** en-US grouped number without a symbol: 123456 → "1,234.56", −5 → "-0.05", 1234 JPY → "1,234". */
export function formatAmount(amount: number, currency?: string | null): string {
  return (amount < 0 ? "-" : "") + groupedDigits(amount, currencyDigits(currency));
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

// The exact decimal text goes in as a string, so no double ever rounds the digits.
function intlMoney(amount: number, code: string): string {
  return currencyFormatter(code).format(plainDecimal(amount, code) as unknown as number);
}

/** What Intl writes before and after the grouped digits of a positive and of a negative amount. */
type MoneyAffixes = { plus: readonly [string, string]; minus: readonly [string, string] };

// Screens format hundreds of amounts per keystroke (a loan schedule, a register page), and Intl's
// formatter costs several times the grouping done here: a currency's symbol and sign are taken from
// Intl once, and kept only when they reproduce Intl's own text for amounts with grouping and a sign.
const affixes = new Map<string, MoneyAffixes | null>();

function affixesOf(code: string): MoneyAffixes | null {
  let found = affixes.get(code);
  if (found !== undefined) return found;
  const around = (amount: number): [string, string] | null => {
    const text = intlMoney(amount, code);
    const digits = formatAmount(Math.abs(amount), code);
    const at = text.indexOf(digits);
    return at < 0 ? null : [text.slice(0, at), text.slice(at + digits.length)];
  };
  const plus = around(123456789);
  const minus = around(-123456789);
  found = plus && minus ? { plus, minus } : null;
  if (found && [0, 5, -5, 1234, -100000].some((amount) => affixedMoney(amount, code, found!) !== intlMoney(amount, code))) found = null;
  affixes.set(code, found);
  return found;
}

function affixedMoney(amount: number, code: string, { plus, minus }: MoneyAffixes): string {
  const [before, after] = amount < 0 ? minus : plus;
  return before + groupedDigits(amount, currencyDigits(code)) + after;
}

/** en-US currency text: −500 USD → "-$5.00", 123456 → "$1,234.56"; an absent code is USD. */
export function formatMoney(amount: number, currency?: string | null): string {
  const code = (currency || "USD").toUpperCase();
  // Amounts beyond exact integers (never minor units) keep Intl's own text.
  const known = Number.isSafeInteger(Math.trunc(amount)) ? affixesOf(code) : null;
  return known ? affixedMoney(amount, code, known) : intlMoney(amount, code);
}
