// Stored prices per security and date: setting, listing, deleting and
// exporting them, previewing and saving the quotes of a price file, and
// storing the latest quotes of a quote provider as one undo step.
import type { DbHandle } from "../core/db/db";
import { toCsv } from "../books/csv";
import type { PriceQuote } from "./priceFile";
import { listSecurities } from "./securities";

export interface PricePreview {
  symbol: string;
  securityId: number | null;
  name: string | null;
  count: number;
  first: string;
  last: string;
  lastPrice: number;
  replaces: number;
}

export interface SavePricesResult {
  saved: number;
  unknown: string[];
}

export interface QuoteFailure {
  symbol: string;
  reason: string;
}

/** What the online services offer for quotes; this module only calls `latest`. */
export interface QuoteProvider {
  id: string;
  name: string;
  latest(
    symbols: string[],
    onProgress?: (done: number, total: number) => void,
  ): Promise<{ quotes: PriceQuote[]; failed: QuoteFailure[]; stopped?: string }>;
}

export interface QuoteRunResult extends SavePricesResult {
  failed: QuoteFailure[];
  stopped?: string;
  asked: number;
}

export const noSymbolText = "(no symbol)";

export async function setPrice(db: DbHandle, securityId: number, date: string, price: number): Promise<void> {
  await db.run("INSERT OR REPLACE INTO prices (security_id, date, price) VALUES (?,?,?)", [securityId, date, price]);
}

export function loadPriceHistory(db: DbHandle, securityId: number, limit = 500): Promise<Array<{ date: string; price: number }>> {
  return db.query("SELECT date, price FROM prices WHERE security_id = ? ORDER BY date DESC LIMIT ?", [securityId, limit]);
}

export function deletePrice(db: DbHandle, securityId: number, date: string): Promise<void> {
  return db.tx(async (t) => {
    await t.run("DELETE FROM prices WHERE security_id = ? AND date = ?", [securityId, date]);
  }, "Delete price");
}

export async function exportPricesCsv(db: DbHandle): Promise<string> {
  const rows = await db.query<{ sym: string; date: string; price: number }>(
    "SELECT COALESCE(s.symbol, s.name) AS sym, p.date, p.price FROM prices p JOIN securities s ON s.id = p.security_id ORDER BY sym, p.date",
  );
  return toCsv(["Symbol", "Date", "Price"], rows.map((r) => [r.sym, r.date, String(r.price)]));
}

async function securitiesBySymbol(db: DbHandle): Promise<Map<string, { id: number; name: string }>> {
  const out = new Map<string, { id: number; name: string }>();
  for (const s of await listSecurities(db)) if (s.symbol) out.set(s.symbol.toUpperCase(), { id: s.id, name: s.name });
  return out;
}

export async function previewPriceImport(db: DbHandle, quotes: readonly PriceQuote[]): Promise<PricePreview[]> {
  const secs = await securitiesBySymbol(db);
  const stored = new Set((await db.query<{ k: string }>("SELECT security_id || '|' || date AS k FROM prices")).map((r) => r.k));
  const groups = new Map<string, PricePreview>();
  for (const q of quotes) {
    let g = groups.get(q.symbol);
    if (!g) {
      const sec = secs.get(q.symbol.toUpperCase());
      g = {
        symbol: q.symbol, securityId: sec?.id ?? null, name: sec?.name ?? null, count: 0, first: q.date, last: q.date,
        lastPrice: q.price, replaces: 0,
      };
      groups.set(q.symbol, g);
    }
    g.count++;
    if (q.date < g.first) g.first = q.date;
    if (q.date >= g.last) {
      g.last = q.date;
      g.lastPrice = q.price;
    }
    if (g.securityId !== null && stored.has(`${g.securityId}|${q.date}`)) g.replaces++;
  }
  return [...groups.values()].sort((a, b) => a.symbol.localeCompare(b.symbol));
}

/**
 * Saves quotes as one transaction labelled "Import prices". The mapping, keyed
 * by the quote's symbol text, gives a security id or null to skip the symbol;
 * other symbols are matched by symbol without regard to case.
 */
export async function savePrices(
  db: DbHandle,
  quotes: readonly PriceQuote[],
  mapping: Readonly<Record<string, number | null>> = {},
): Promise<SavePricesResult> {
  if (quotes.some((q) => !(typeof q.price === "number" && Number.isFinite(q.price) && q.price > 0)))
    throw new Error("Prices must be positive numbers");
  return db.tx(async (t) => {
    const secs = await securitiesBySymbol(t);
    const unknown = new Set<string>();
    let saved = 0;
    for (const q of quotes) {
      const mapped = Object.hasOwn(mapping, q.symbol);
      if (mapped && mapping[q.symbol] === null) continue;
      const id = mapped ? mapping[q.symbol]! : secs.get(q.symbol.toUpperCase())?.id;
      if (id === undefined) {
        unknown.add(q.symbol || noSymbolText);
        continue;
      }
      await setPrice(t, id, q.date, q.price);
      saved++;
    }
    return { saved, unknown: [...unknown].sort() };
  }, "Import prices");
}

export const quoteSymbolShape = /^[A-Z0-9.^=:-]{1,20}$/;

/** The symbols a quote provider can be asked for, each once, by character code. */
export async function quoteSymbols(db: DbHandle): Promise<string[]> {
  const out = new Set<string>();
  for (const s of await listSecurities(db)) {
    const sym = s.symbol?.trim().toUpperCase() ?? "";
    if (quoteSymbolShape.test(sym)) out.add(sym);
  }
  return [...out].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
}

export async function applyLatestQuotes(
  db: DbHandle,
  provider: QuoteProvider,
  onProgress?: (done: number, total: number) => void,
): Promise<QuoteRunResult> {
  const symbols = await quoteSymbols(db);
  if (symbols.length === 0) return { saved: 0, unknown: [], failed: [], asked: 0 };
  const answer = await provider.latest(symbols, onProgress);
  const stored = answer.quotes.length > 0 ? await savePrices(db, answer.quotes) : { saved: 0, unknown: [] };
  return {
    ...stored,
    failed: answer.failed,
    ...(answer.stopped !== undefined ? { stopped: answer.stopped } : {}),
    asked: symbols.length,
  };
}
