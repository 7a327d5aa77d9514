// What the investment accounts hold and what it is worth: the price of a
// security on a date (stored prices, else trade prices of any account, each per
// share of the records of the account that traded; in an account, per share of
// that account's records, as its own records alone give its shares, and by the
// day the shares came into it: splitRatios.ts), holdings with market value and
// unrealized gain, the realized gains of a period and the market value of every
// investment account at a list of dates. Every answer comes from a replay of
// the rows in the data file; replays are reused only while no investment table
// changes (replayCache.ts).
import type { DbHandle } from "../core/db/db";
import { toMinor } from "../money/currency";
import { roundShares } from "./actions";
import { loadLotInputs } from "./lotInputs";
import { lotsAtDates, runLots, type Lot, type LotResult, type LotRow, type RealizedGain, type UnsplitLots } from "./lots";
import { cachedReplay, cachedSecurityReplays } from "./replayCache";
import { SplitRatios, splitRowsSql, type SplitRow } from "./splitRatios";

/**
 * The price of a security on a date; for an account, per share of that account's records that came into it on
 * `acquired` (SplitRatios.priceRatio; left out, shares held from before every split), else as quoted.
 */
export type PriceLookup = (securityId: number, date: string, accountId?: number, acquired?: string) => number;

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
  /** The price of each lot's shares, by index: shares of either side of a split are each priced as they are. */
  lotPrices: number[];
}

export type AccountGain = RealizedGain & { accountId: number };

interface PriceSeries {
  dates: string[];
  prices: number[];
  /** The account of a trade's price, null for a stored price. */
  accounts: Array<number | null>;
}

interface PriceBook {
  series: Map<number, PriceSeries>;
  splits: SplitRatios;
}

async function loadPriceBook(db: DbHandle): Promise<PriceBook> {
  // Within a date trade prices come first (the newest row last), so a stored price of that date is read
  // last and wins; pricesAt below picks the same price.
  const rows = await db.query<{ security_id: number; date: string; price: number; account_id: number | null }>(
    `SELECT security_id, date, price, account_id, 1 AS src, id FROM inv_txns
     WHERE price > 0 AND action IN ('buy','sell','reinv')
     UNION ALL SELECT security_id, date, price, NULL AS account_id, 2 AS src, 0 AS id FROM prices
     ORDER BY security_id, date, src, id`,
  );
  const series = new Map<number, PriceSeries>();
  for (const r of rows) {
    let s = series.get(r.security_id);
    if (!s) {
      s = { dates: [], prices: [], accounts: [] };
      series.set(r.security_id, s);
    }
    s.dates.push(r.date);
    s.prices.push(r.price);
    s.accounts.push(r.account_id);
  }
  return { series, splits: await bookSplits(db) };
}

/** Every account's split records, kept while the investment tables stand still. */
function bookSplits(db: DbHandle): Promise<SplitRatios> {
  return cachedReplay(db, "splits:book", async () => new SplitRatios(await db.query<SplitRow>(splitRowsSql)));
}

/** The last price of a security dated on or before `date`, as quoted, or null. */
function quoteAt({ series }: PriceBook, securityId: number, date: string): QuotedPrice | null {
  const s = series.get(securityId);
  if (!s) return null;
  // The last row dated on or before the date.
  let lo = 0;
  let hi = s.dates.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (s.dates[mid]! <= date) lo = mid + 1;
    else hi = mid;
  }
  if (lo === 0) return null;
  return { price: s.prices[lo - 1]!, date: s.dates[lo - 1]!, account: s.accounts[lo - 1]! };
}

/** The price of shares of `accountId` that came into it on `acquired`, valued on `date`. */
function sharePrice(splits: SplitRatios, quoted: QuotedPrice, securityId: number, accountId: number, date: string, acquired?: string, lot?: number): number {
  return quoted.price / splits.priceRatio(securityId, accountId, quoted.date, date, quoted.account, acquired, lot);
}

function lookupFrom(book: PriceBook): PriceLookup {
  return (securityId, date, accountId, acquired) => {
    const quoted = quoteAt(book, securityId, date);
    if (!quoted) return 0;
    return accountId === undefined ? quoted.price : sharePrice(book.splits, quoted, securityId, accountId, date, acquired);
  };
}

/** What the open lots of one account's security are worth on `date`, each lot's shares priced as they are. */
function lotsWorth(splits: SplitRatios, quoted: QuotedPrice | null | undefined, securityId: number, accountId: number, date: string, lots: readonly Lot[]): number {
  if (!quoted) return 0;
  if (!splits.byAcquired(securityId, accountId)) {
    let shares = 0;
    for (const l of lots) shares += l.qty;
    return shares * sharePrice(splits, quoted, securityId, accountId, date);
  }
  return pricedWorth(lots, lots.map((l) => sharePrice(splits, quoted, securityId, accountId, date, l.date, l.id)));
}

/** What lots are worth, each at its price (by index). */
function pricedWorth(lots: readonly Lot[], prices: readonly number[]): number {
  // The shares of each price first, so shares of one price are valued as one holding.
  const sharesAt = new Map<number, number>();
  lots.forEach((l, i) => sharesAt.set(prices[i]!, (sharesAt.get(prices[i]!) ?? 0) + l.qty));
  let worth = 0;
  for (const [p, shares] of sharesAt) worth += shares * p;
  return worth;
}

function priceBook(db: DbHandle): Promise<PriceBook> {
  return cachedReplay(db, "prices:book", () => loadPriceBook(db));
}

export async function loadPriceLookup(db: DbHandle): Promise<PriceLookup> {
  return lookupFrom(await priceBook(db));
}

const tradeActions = new Set(["buy", "sell", "reinv"]);

interface QuotedPrice {
  price: number;
  date: string;
  /** The account of a trade's price, null for a stored price. */
  account: number | null;
}

/**
 * The latest price of every priced security on one date, as quoted (before any account's splits), as
 * loadPriceLookup finds it: stored prices from one grouped query, kept until a price changes, and trade prices from
 * the rows the replays keep, so no call reads every price.
 */
async function pricesAt(db: DbHandle, date: string): Promise<Map<number, QuotedPrice>> {
  // SQLite takes the bare column of a MAX() aggregate from the row that holds the maximum.
  const stored = await cachedReplay(db, `stored:prices:at:${date}`, () =>
    db.query<{ security_id: number; d: string; price: number }>(
      "SELECT security_id, MAX(date) AS d, price FROM prices WHERE date <= ? GROUP BY security_id",
      [date],
    ),
  );
  const accounts = await db.query<{ id: number }>(
    "SELECT id FROM accounts a WHERE EXISTS (SELECT 1 FROM inv_txns t WHERE t.account_id = a.id)",
  );
  const traded = new Map<number, { date: string; id: number; price: number; account: number }>();
  for (const a of accounts) {
    for (const r of (await loadLotInputs(db, a.id)).txns) {
      const price = r.price ?? 0;
      if (!(price > 0) || r.date > date || !tradeActions.has(r.action)) continue;
      const best = traded.get(r.security_id);
      if (!best || r.date > best.date || (r.date === best.date && r.id > best.id))
        traded.set(r.security_id, { date: r.date, id: r.id, price, account: a.id });
    }
  }
  const out = new Map<number, QuotedPrice>();
  for (const r of stored) out.set(r.security_id, { price: r.price, date: r.d, account: null });
  for (const [security, t] of traded) {
    const s = out.get(security);
    if (!s || t.date > s.date) out.set(security, { price: t.price, date: t.date, account: t.account });
  }
  return out;
}

function replay(db: DbHandle, accountId: number, asOf: string): Promise<LotResult> {
  return cachedReplay(db, `acct:${accountId}:lots:${asOf}`, async () => {
    const { txns, picks, method } = await loadLotInputs(db, accountId);
    const unsplit = await unsplitLots(db, accountId, txns);
    const parts = await cachedSecurityReplays(db, accountId, asOf, unsplit);
    if (parts) return joinReplays(parts);
    return runLots(txns, picks, asOf, method, unsplit);
  });
}

/**
 * The lots the account's split records leave alone (SplitRatios.unsplitLots); the book's split and move rows are
 * read only for an account whose rows hold both a split and a shares-in.
 */
async function unsplitLots(db: DbHandle, accountId: number, txns: readonly LotRow[]): Promise<UnsplitLots> {
  if (!txns.some((r) => r.action === "split") || !txns.some((r) => r.action === "shrsin")) return new Map();
  return (await bookSplits(db)).unsplitLots(accountId);
}

// The replays of one account's securities as one replay of the account: no row touches another security's lots,
// so only the order of the realized rows (by date, then the sale's id, as the replay meets them) needs restoring.
function joinReplays(parts: readonly LotResult[]): LotResult {
  const open = new Map<number, Lot[]>();
  const realized: RealizedGain[] = [];
  const warnings: string[] = [];
  for (const p of parts) {
    for (const [security, lots] of p.open) open.set(security, lots);
    realized.push(...p.realized);
    warnings.push(...p.warnings);
  }
  realized.sort((a, b) => (a.date < b.date ? -1 : a.date > b.date ? 1 : a.sellId - b.sellId));
  return { open, realized, warnings };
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
    const prices = await cachedReplay(db, `prices:at:${asOf}`, () => pricesAt(db, asOf));
    const currencies = await investmentCurrencies(db);
    const splits = await bookSplits(db);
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
        const quoted = prices.get(securityId);
        const p = quoted ? sharePrice(splits, quoted, securityId, id, asOf) : 0;
        // Shares of either side of a split the account never recorded are each priced as they are; else one price.
        const each = quoted !== undefined && splits.byAcquired(securityId, id)
          ? lots.map((l) => sharePrice(splits, quoted, securityId, id, asOf, l.date, l.id))
          : undefined;
        const mixed = each !== undefined && each.some((x) => x !== p);
        const lotPrices = mixed ? each : lots.map(() => p);
        const worth = mixed ? pricedWorth(lots, lotPrices) : qty * p;
        const value = toMinor(worth, currency);
        const price = mixed && shares > 0 ? worth / shares : p;
        out.push({ accountId: id, securityId, currency, qty, cost, price, value, gain: value - cost, lots, lotPrices });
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
  const book = await priceBook(db);
  const out = new Map<number, number[]>();
  for (const id of await investmentAccountIds(db)) {
    const { txns, picks, method } = await loadLotInputs(db, id);
    const currency = (await db.get<{ currency: string | null }>("SELECT currency FROM accounts WHERE id = ?", [id]))
      ?.currency || "USD";
    const byDate = new Map<string, number>();
    lotsAtDates(txns, picks, dates, method, (d, open) => {
      let value = 0;
      for (const [securityId, lots] of open) value += toMinor(lotsWorth(book.splits, quoteAt(book, securityId, d), securityId, id, d, lots), currency);
      byDate.set(d, value);
    }, book.splits.unsplitLots(id));
    out.set(id, dates.map((d) => byDate.get(d) ?? 0));
  }
  return out;
}
