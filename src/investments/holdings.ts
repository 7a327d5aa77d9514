// What the investment accounts hold and what it is worth: the price of a
// security on a date (stored prices, else trade prices), holdings with market
// value and unrealized gain, the realized gains of a period and the market
// value of every investment account at a list of dates. Every answer comes from
// a replay of the rows in the data file; replays are reused only while no
// investment table changes (replayCache.ts).
import type { DbHandle } from "../core/db/db";
import { toMinor } from "../money/currency";
import { roundShares } from "./actions";
import { loadLotInputs } from "./lotInputs";
import { lotsAtDates, runLots, type Lot, type LotResult, type RealizedGain } from "./lots";
import { cachedReplay } from "./replayCache";

export type PriceLookup = (securityId: number, date: string) => number;

export interface Holding {
  accountId: number;
  securityId: number;
  currency: string;
  qty: number;
  cost: number;
  price: number;
  value: number;
  gain: number;
  lots: Lot[];
}

export type AccountGain = RealizedGain & { accountId: number };

interface PriceSeries {
  dates: string[];
  prices: number[];
}

async function loadPriceSeries(db: DbHandle): Promise<Map<number, PriceSeries>> {
  // Within a date trade prices come first, so a stored price of that date is read last and wins.
  const rows = await db.query<{ security_id: number; date: string; price: number }>(
    `SELECT security_id, date, price, 1 AS src FROM (SELECT security_id, date, price FROM inv_txns
        WHERE price > 0 AND action IN ('buy','sell','reinv'))
     UNION ALL SELECT security_id, date, price, 2 AS src FROM prices
     ORDER BY security_id, date, src`,
  );
  const out = new Map<number, PriceSeries>();
  for (const r of rows) {
    let s = out.get(r.security_id);
    if (!s) {
      s = { dates: [], prices: [] };
      out.set(r.security_id, s);
    }
    s.dates.push(r.date);
    s.prices.push(r.price);
  }
  return out;
}

function lookupFrom(series: Map<number, PriceSeries>): PriceLookup {
  return (securityId, date) => {
    const s = series.get(securityId);
    if (!s) return 0;
    // The last row dated on or before the date.
    let lo = 0;
    let hi = s.dates.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (s.dates[mid]! <= date) lo = mid + 1;
      else hi = mid;
    }
    return lo === 0 ? 0 : s.prices[lo - 1]!;
  };
}

export async function loadPriceLookup(db: DbHandle): Promise<PriceLookup> {
  return lookupFrom(await cachedReplay(db, "prices", () => loadPriceSeries(db)));
}

function replay(db: DbHandle, accountId: number, asOf: string): Promise<LotResult> {
  return cachedReplay(db, `lots:${accountId}:${asOf}`, async () => {
    const { txns, picks, method } = await loadLotInputs(db, accountId);
    return runLots(txns, picks, asOf, method);
  });
}

export async function openLots(db: DbHandle, accountId: number, securityId: number, asOf = "9999-12-31"): Promise<Lot[]> {
  return (await replay(db, accountId, asOf)).open.get(securityId) ?? [];
}

/** [accountId] when given (unchecked), else every investment account by ascending id. */
export async function investmentAccountIds(db: DbHandle, accountId?: number | null): Promise<number[]> {
  if (accountId !== undefined && accountId !== null) return [accountId];
  return (await db.query<{ id: number }>("SELECT id FROM accounts WHERE type = 'investment' ORDER BY id")).map((r) => r.id);
}

async function investmentCurrencies(db: DbHandle): Promise<Map<number, string>> {
  const rows = await db.query<{ id: number; currency: string | null }>(
    "SELECT id, currency FROM accounts WHERE type = 'investment'",
  );
  return new Map(rows.map((r) => [r.id, r.currency || "USD"]));
}

export function listHoldings(db: DbHandle, accountId?: number | null, asOf = "9999-12-31"): Promise<Holding[]> {
  return cachedReplay(db, `holdings:${accountId ?? "all"}:${asOf}`, async () => {
    const price = await loadPriceLookup(db);
    const currencies = await investmentCurrencies(db);
    const out: Holding[] = [];
    for (const id of await investmentAccountIds(db, accountId)) {
      const currency = currencies.get(id) ?? "USD";
      const { open } = await replay(db, id, asOf);
      for (const [securityId, lots] of open) {
        if (lots.length === 0) continue;
        let shares = 0;
        let cost = 0;
        for (const l of lots) {
          shares += l.qty;
          cost += l.cost;
        }
        const qty = roundShares(shares);
        const p = price(securityId, asOf);
        const value = toMinor(qty * p, currency);
        out.push({ accountId: id, securityId, currency, qty, cost, price: p, value, gain: value - cost, lots });
      }
    }
    return out;
  });
}

/** Realized rows dated from `from` to `to`, from replays of each account's whole history. */
export async function realizedGains(db: DbHandle, from: string, to: string, accountId?: number | null): Promise<AccountGain[]> {
  const out: AccountGain[] = [];
  for (const id of await investmentAccountIds(db, accountId)) {
    for (const r of (await replay(db, id, "9999-12-31")).realized)
      if (r.date >= from && r.date <= to) out.push({ ...r, accountId: id });
  }
  // A stable sort: rows of one date keep account and replay order.
  return out.sort((a, b) => (a.date < b.date ? -1 : a.date > b.date ? 1 : 0));
}

/** The market value of every investment account at each date, in the account's minor units. */
export async function investmentValuesByDate(db: DbHandle, dates: readonly string[]): Promise<Map<number, number[]>> {
  const price = await loadPriceLookup(db);
  const out = new Map<number, number[]>();
  for (const id of await investmentAccountIds(db)) {
    const { txns, picks, method } = await loadLotInputs(db, id);
    const currency = (await db.get<{ currency: string | null }>("SELECT currency FROM accounts WHERE id = ?", [id]))
      ?.currency || "USD";
    const byDate = new Map<string, number>();
    lotsAtDates(txns, picks, dates, method, (d, open) => {
      let value = 0;
      for (const [securityId, lots] of open) {
        let shares = 0;
        for (const l of lots) shares += l.qty;
        value += toMinor(shares * price(securityId, d), currency);
      }
      byDate.set(d, value);
    });
    out.set(id, dates.map((d) => byDate.get(d) ?? 0));
  }
  return out;
}
