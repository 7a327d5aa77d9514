// The base currency, dated exchange rates and the converter that every total
// across accounts goes through. A converter is a snapshot of the rates taken
// when it was built; a currency without any rate counts one to one and is
// reported in `missing`, so screens can say so and transfers can refuse.
import { setMeta, type DbHandle } from "../core/db/db";
import { currencyDigits, roundHalfUp } from "../money/currency";
import { parseTypedDate } from "../money/dates";
import { numberField } from "../money/parse";
import { typedInMessage } from "../money/typedText";

/** The codes that currency choosers offer, in their order. */
export const offeredCurrencies: readonly string[] = [
  "USD", "EUR", "GBP", "CAD", "AUD", "NZD", "JPY", "CHF", "SGD", "HKD", "INR", "CNY", "SEK", "NOK", "DKK", "ZAR",
  "MXN", "BRL", "BHD", "KWD", "KRW",
];

export interface FxRate {
  currency: string;
  date: string;
  rate: number;
}

export interface FxConverter {
  readonly base: string;
  /** The rate of one unit of the currency in base units on the date. */
  rate(currency: string | null | undefined, date: string): number;
  /** Codes met without any stored rate, in first-met order. */
  readonly missing: string[];
  toBase(amount: number, currency: string | null | undefined, date: string): number;
  convert(amount: number, from: string | null | undefined, to: string | null | undefined, date: string): number;
}

export async function getBaseCurrency(db: DbHandle): Promise<string> {
  const row = await db.get<{ value: string | null }>("SELECT value FROM meta WHERE key = 'base_currency'");
  return row?.value ?? "USD";
}

export async function setBaseCurrency(db: DbHandle, code: string): Promise<void> {
  await setMeta(db, "base_currency", code.toUpperCase());
}

export async function setFxRate(db: DbHandle, currency: string, date: string, rate: number): Promise<void> {
  if (!(typeof rate === "number" && rate > 0)) throw new Error("Exchange rate must be positive");
  await db.run("INSERT OR REPLACE INTO fx_rates (currency, date, rate) VALUES (?,?,?)", [
    currency.toUpperCase(), date, rate,
  ]);
}

/** A rate as the user types it: the date as every date field reads it, the rate as the number fields read it. */
/** What refuses a rate typed, and which of its two texts is at fault; or undefined. */
export function typedFxRateFault(dateText: string, rateText: string): { message: string; field: "date" | "rate" } | undefined {
  if (!parseTypedDate(dateText)) return { message: "Enter a valid date", field: "date" };
  try {
    if (numberField(rateText, "Exchange rate", "rate") === undefined)
      return { message: `Could not read “${typedInMessage(rateText.trim())}” as a number`, field: "rate" };
  } catch (e) {
    return { message: (e as Error).message, field: "rate" };
  }
  return undefined;
}

export async function setTypedFxRate(db: DbHandle, currency: string, dateText: string, rateText: string): Promise<void> {
  const fault = typedFxRateFault(dateText, rateText);
  if (fault) throw new Error(fault.message);
  await setFxRate(db, currency, parseTypedDate(dateText)!, numberField(rateText, "Exchange rate", "rate")!);
}

export async function deleteFxRate(db: DbHandle, currency: string, date: string): Promise<void> {
  await db.run("DELETE FROM fx_rates WHERE currency = ? AND date = ?", [currency, date]);
}

export function listFxRates(db: DbHandle): Promise<FxRate[]> {
  return db.query<FxRate>("SELECT * FROM fx_rates ORDER BY currency, date DESC");
}

export async function loadFx(db: DbHandle): Promise<FxConverter> {
  const base = await getBaseCurrency(db);
  const rows = await db.query<FxRate>("SELECT currency, date, rate FROM fx_rates ORDER BY currency, date");
  const byCode = new Map<string, FxRate[]>();
  for (const r of rows) {
    const list = byCode.get(r.currency);
    if (list) list.push(r);
    else byCode.set(r.currency, [r]);
  }
  return makeConverter(base, byCode);
}

function makeConverter(base: string, byCode: Map<string, FxRate[]>): FxConverter {
  const missing: string[] = [];
  const rate = (currency: string | null | undefined, date: string): number => {
    if (!currency || currency === base) return 1;
    const list = byCode.get(currency);
    if (!list) {
      if (!missing.includes(currency)) missing.push(currency);
      return 1;
    }
    // The last rate dated on or before the date; before the first one, the first one.
    let lo = 0;
    let hi = list.length - 1;
    let found = 0;
    while (lo <= hi) {
      const mid = (lo + hi) >> 1;
      if (list[mid]!.date <= date) {
        found = mid;
        lo = mid + 1;
      } else hi = mid - 1;
    }
    return list[found]!.rate;
  };
  return {
    base,
    rate,
    missing,
    toBase(amount, currency, date) {
      if (currency === base) return amount;
      return roundHalfUp(amount * rate(currency, date) * 10 ** (currencyDigits(base) - currencyDigits(currency)));
    },
    convert(amount, from, to, date) {
      if (from === to) return amount;
      const scaled = amount * rate(from, date) * 10 ** (currencyDigits(to) - currencyDigits(from));
      return roundHalfUp(scaled / rate(to, date));
    },
  };
}
