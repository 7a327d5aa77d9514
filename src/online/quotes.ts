// Security quotes from Alpha Vantage with the user's own free API key: the
// latest quote of each symbol, one request at a time within the free daily
// allowance, and a symbol's recent daily closes. The service's refusals become
// QuoteErrors whose message is shown as it stands.
import type { PriceQuote } from "../investments/priceFile";
import { quoteSymbolShape, type QuoteFailure, type QuoteProvider } from "../investments/prices";
import { sanitizeServerText, withQuery, type HttpClient } from "./http";

export class QuoteError extends Error {
  override name = "QuoteError";
}

export const maxQuoteRequests = 25;
export const quoteEndpoint = "https://www.alphavantage.co/query";
export const quoteKeyPage = "https://www.alphavantage.co/support/#api-key";

export const quoteTexts = {
  status: (status: number) => `Alpha Vantage answered HTTP ${status}. Try again later.`,
  unreadable: "Alpha Vantage returned an unreadable response.",
  rejectedKey: (note: string) => `Alpha Vantage rejected the API key: ${note}`,
  limit: (note: string) => `Alpha Vantage limit reached: ${note}`,
  note: (note: string) => `Alpha Vantage: ${note}`,
  noQuote: "no quote for this symbol",
  noHistory: (symbol: string) => `Alpha Vantage has no daily history for ${symbol}.`,
  badKey: "That doesn’t look like an Alpha Vantage API key (letters and digits only).",
  badSymbol: "not a symbol Alpha Vantage can be asked for",
  stopped: (max: number, rest: string[]) =>
    `Stopped after ${max} requests (the free daily allowance). The rest: ${rest.join(", ")}.`,
} as const;

const keyShape = /^[A-Za-z0-9]{6,64}$/;
const dateShape = /^\d{4}-\d{2}-\d{2}$/;

/** The endpoint with the parameters and then the key, every value percent-encoded. */
export function quoteUrl(params: Record<string, string>, key: string, endpoint = quoteEndpoint): string {
  return withQuery(endpoint, [...Object.entries(params), ["apikey", key]]);
}

export function checkQuoteAnswer(body: string, status: number): Record<string, unknown> {
  if (status !== 200) throw new QuoteError(quoteTexts.status(status));
  let answer: unknown;
  try {
    answer = JSON.parse(body);
  } catch {
    throw new QuoteError(quoteTexts.unreadable);
  }
  if (typeof answer !== "object" || answer === null || Array.isArray(answer)) throw new QuoteError(quoteTexts.unreadable);
  const a = answer as Record<string, unknown>;
  const note = sanitizeServerText(a.Information ?? a.Note ?? "");
  if (note !== "") {
    if (/api ?key/i.test(note) && /invalid|claim|missing/i.test(note)) throw new QuoteError(quoteTexts.rejectedKey(note));
    if (/rate limit|requests per day|per minute|frequency/i.test(note)) throw new QuoteError(quoteTexts.limit(note));
    throw new QuoteError(quoteTexts.note(note));
  }
  return a;
}

export function positivePrice(x: unknown): number | null {
  const n = parseFloat(String(x));
  return Number.isFinite(n) && n > 0 ? n : null;
}

function record(x: unknown): Record<string, unknown> | null {
  return typeof x === "object" && x !== null && !Array.isArray(x) ? (x as Record<string, unknown>) : null;
}

export function parseGlobalQuote(symbol: string, body: string, status = 200): PriceQuote | { reason: string } {
  const answer = checkQuoteAnswer(body, status);
  if ("Error Message" in answer) return { reason: sanitizeServerText(answer["Error Message"]) || "error" };
  const quote = record(answer["Global Quote"]);
  const price = quote ? positivePrice(quote["05. price"]) : null;
  const date = quote ? quote["07. latest trading day"] : undefined;
  if (!quote || Object.keys(quote).length === 0 || price === null || typeof date !== "string" || !dateShape.test(date))
    return { reason: quoteTexts.noQuote };
  return { symbol, date, price };
}

export function parseDailySeries(symbol: string, body: string, status = 200): PriceQuote[] {
  const answer = checkQuoteAnswer(body, status);
  const series = record(answer["Time Series (Daily)"]);
  if ("Error Message" in answer || !series) throw new QuoteError(quoteTexts.noHistory(symbol));
  const out: PriceQuote[] = [];
  for (const [date, entry] of Object.entries(series)) {
    if (!dateShape.test(date)) continue;
    const price = positivePrice(record(entry)?.["4. close"]) ?? 0;
    if (price > 0) out.push({ symbol, date, price });
  }
  return out.sort((a, b) => (a.date < b.date ? -1 : a.date > b.date ? 1 : 0));
}

function checkedKey(key: string): string {
  const k = key.trim();
  if (!keyShape.test(k)) throw new QuoteError(quoteTexts.badKey);
  return k;
}

const accept = { Accept: "application/json" };

export interface QuoteProviderOptions {
  sleep?: (ms: number) => Promise<void>;
  spacingMs?: number;
  maxRequests?: number;
  /** Another query endpoint of the same service (the tests' local server). */
  endpoint?: string;
}

const realSleep = (ms: number) => new Promise<void>((done) => setTimeout(done, ms));

export function alphaVantageProvider(http: HttpClient, key: string, options: QuoteProviderOptions = {}): QuoteProvider {
  const k = checkedKey(key);
  const sleep = options.sleep ?? realSleep;
  const spacingMs = options.spacingMs ?? 1200;
  const maxRequests = options.maxRequests ?? maxQuoteRequests;
  const endpoint = options.endpoint ?? quoteEndpoint;
  return {
    id: "alphavantage",
    name: "Alpha Vantage",
    async latest(symbols, onProgress) {
      const quotes: PriceQuote[] = [];
      const failed: QuoteFailure[] = [];
      let stopped: string | undefined;
      for (let i = 0; i < symbols.length; i++) {
        const symbol = symbols[i]!;
        if (i >= maxRequests) {
          stopped = quoteTexts.stopped(maxRequests, symbols.slice(i));
          break;
        }
        // A symbol outside the pattern is never put into a request.
        if (!quoteSymbolShape.test(symbol)) {
          failed.push({ symbol, reason: quoteTexts.badSymbol });
          onProgress?.(i + 1, symbols.length);
          continue;
        }
        if (i > 0) await sleep(spacingMs);
        try {
          const res = await http.request("GET", quoteUrl({ function: "GLOBAL_QUOTE", symbol }, k, endpoint), accept);
          const got = parseGlobalQuote(symbol, res.body, res.status);
          if ("reason" in got) failed.push({ symbol, reason: got.reason });
          else quotes.push(got);
        } catch (e) {
          if (e instanceof QuoteError) {
            stopped = e.message;
            break;
          }
          failed.push({ symbol, reason: sanitizeServerText(e instanceof Error ? e.message : String(e)) });
        }
        onProgress?.(i + 1, symbols.length);
      }
      return { quotes, failed, ...(stopped !== undefined ? { stopped } : {}) };
    },
  };
}

export async function fetchDailyHistory(
  http: HttpClient,
  key: string,
  symbol: string,
  endpoint = quoteEndpoint,
): Promise<PriceQuote[]> {
  const k = checkedKey(key);
  const s = symbol.trim().toUpperCase();
  if (!quoteSymbolShape.test(s)) throw new QuoteError(`${s || symbol}: ${quoteTexts.badSymbol}`);
  const res = await http.request("GET", quoteUrl({ function: "TIME_SERIES_DAILY", symbol: s, outputsize: "compact" }, k, endpoint), accept);
  return parseDailySeries(s, res.body, res.status);
}
