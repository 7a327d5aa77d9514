// The demo's exchange rates. Its accounts hold US dollars and euros; the euro
// follows a gentle monthly curve against the dollar. Rates are stored in the
// file's base currency, so in a file kept in another currency the dollar gets a
// rate too, from a fixed sample of what a dollar buys (parity for a currency
// the sample does not know): demo figures, not market data.
import type { FxRate } from "../books/fx";
import { roundHalfUp } from "../money/currency";
import { addMonths } from "../money/dates";

/** Units of each offered currency that one US dollar buys, for demo rates only. */
const perDollar: Readonly<Record<string, number>> = {
  GBP: 0.79, CAD: 1.36, AUD: 1.52, NZD: 1.65, JPY: 150, CHF: 0.88, SGD: 1.34, HKD: 7.8, INR: 83, CNY: 7.2,
  SEK: 10.5, NOK: 10.6, DKK: 6.9, ZAR: 18.5, MXN: 17.5, BRL: 5, BHD: 0.376, KWD: 0.307, KRW: 1330,
};

const six = (x: number) => roundHalfUp(x * 1e6) / 1e6;

/** The euro in dollars on the first day of the k-th demo month. */
export function euroInDollars(k: number): number {
  return roundHalfUp((1.06 + 0.04 * Math.sin(k / 4)) * 10000) / 10000;
}

/** The rates the demo's accounts need in `base`, one set per month from `start` while not after `today`. */
export function demoRates(base: string, start: string, today: string): FxRate[] {
  const out: FxRate[] = [];
  for (let k = 0; ; k++) {
    const date = addMonths(start, k);
    if (date > today) break;
    const euro = euroInDollars(k);
    if (base === "USD") out.push({ currency: "EUR", date, rate: euro });
    else if (base === "EUR") out.push({ currency: "USD", date, rate: six(1 / euro) });
    else {
      const dollar = perDollar[base] ?? 1;
      out.push({ currency: "USD", date, rate: dollar }, { currency: "EUR", date, rate: six(euro * dollar) });
    }
  }
  return out;
}
