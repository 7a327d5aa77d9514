// The demo's investments: five securities with a month-by-month price walk,
// contributions and purchases in the brokerage and the Roth account, quarterly
// dividends (reinvested in the Roth account) on the shares held by the lots,
// and two sales, one of a picked lot. Prices are drawn security by security,
// month by month; the brokerage's picks follow them.
import { ensureSecurity } from "../investments/securities";
import { saveInvestmentTxn } from "../investments/investmentTxns";
import { openLots } from "../investments/holdings";
import { setPrice } from "../investments/prices";
import { roundShares, shareEpsilon, type InvestmentInput } from "../investments/actions";
import { roundHalfUp } from "../money/currency";
import { addDays, addMonths, monthEnd } from "../money/dates";
import { transfer, writeRow, type DemoBook } from "./book";
import { demoMonths } from "./monthly";

interface DemoSecurity {
  symbol: string;
  name: string;
  type: string;
  start: number;
  drift: number;
  volatility: number;
  yield: number;
}

export const demoSecurities: readonly DemoSecurity[] = [
  { symbol: "VTI", name: "Vanguard Total Stock Market ETF", type: "ETF", start: 215, drift: 0.012, volatility: 0.04, yield: 0.0035 },
  { symbol: "VXUS", name: "Vanguard Total Intl Stock ETF", type: "ETF", start: 56, drift: 0.006, volatility: 0.04, yield: 0.008 },
  { symbol: "BND", name: "Vanguard Total Bond Market ETF", type: "ETF", start: 72, drift: 0.001, volatility: 0.012, yield: 0.009 },
  { symbol: "AAPL", name: "Apple Inc.", type: "Stock", start: 178, drift: 0.01, volatility: 0.07, yield: 0.0012 },
  { symbol: "VTSAX", name: "Vanguard Total Stock Mkt Idx Adm", type: "Mutual Fund", start: 112, drift: 0.012, volatility: 0.04, yield: 0.0035 },
];

const aaplFee = 495;
const rothYield = 0.0035;

class Market {
  readonly ids = new Map<string, number>();
  // Price per symbol and "YYYY-MM" month.
  private readonly prices = new Map<string, number>();

  id(symbol: string): number {
    return this.ids.get(symbol)!;
  }
  remember(symbol: string, month: string, price: number): void {
    this.prices.set(`${symbol} ${month}`, price);
  }
  /** The price remembered for the date's month. */
  price(symbol: string, date: string): number {
    const p = this.prices.get(`${symbol} ${date.slice(0, 7)}`);
    // Every date asked for lies in one of the demo's months, all of which were priced first.
    if (p === undefined) throw new Error(`no demo price of ${symbol} for ${date}`);
    return p;
  }
}

async function pricesOf(book: DemoBook, market: Market): Promise<void> {
  for (const s of demoSecurities) {
    const id = await ensureSecurity(book.t, { symbol: s.symbol, name: s.name, type: s.type });
    market.ids.set(s.symbol, id);
    let price = s.start;
    for (let i = 0; i < demoMonths; i++) {
      const first = addMonths(book.start, i);
      price = roundHalfUp(price * (1 + s.drift + (book.draws.u() - 0.5) * 2 * s.volatility) * 100) / 100;
      market.remember(s.symbol, first.slice(0, 7), price);
      await setPrice(book.t, id, i === demoMonths - 1 ? book.today : monthEnd(first), price);
    }
  }
}

async function trade(book: DemoBook, market: Market, input: Omit<InvestmentInput, "securityId"> & { symbol: string }) {
  if (input.date > book.today) return;
  const { symbol, ...rest } = input;
  await saveInvestmentTxn(book.t, { ...rest, securityId: market.id(symbol) });
}

function buy(book: DemoBook, market: Market, accountId: number, date: string, symbol: string, qty: number) {
  const fee = symbol === "AAPL" ? aaplFee : 0;
  return trade(book, market, { accountId, date, action: "buy", symbol, qty, price: market.price(symbol, date), fee });
}

async function held(book: DemoBook, market: Market, accountId: number, symbol: string, date: string): Promise<number> {
  const lots = await openLots(book.t, accountId, market.id(symbol), date);
  return roundShares(lots.reduce((s, l) => s + l.qty, 0));
}

async function purchases(book: DemoBook, market: Market): Promise<void> {
  const { acct: a, start } = book;
  const rothDay = addDays(start, 10);
  for (const d of [rothDay, addMonths(rothDay, 12)])
    await writeRow(book, a.savings, d, "Roth contribution", transfer(a.roth, -700000));
  const firstBuy = addDays(start, 14);
  for (let x = 0; ; x++) {
    const m = addMonths(firstBuy, 2 * x);
    if (m > book.today) break;
    await writeRow(book, a.checking, addDays(m, -2), "Transfer to Fidelity", transfer(a.brokerage, -150000));
    const symbol = book.draws.pick(["VTI", "VTI", "VXUS", "BND"]);
    await buy(book, market, a.brokerage, m, symbol, Math.max(1, Math.floor(1300 / market.price(symbol, m))));
    if (x % 3 === 0) await buy(book, market, a.brokerage, addDays(m, 1), "AAPL", 5);
  }
  const rothBuy = addDays(start, 15);
  await buy(book, market, a.roth, rothBuy, "VTSAX", 60);
  await buy(book, market, a.roth, addMonths(rothBuy, 12), "VTSAX", 55);
}

async function income(book: DemoBook, market: Market): Promise<void> {
  const { acct: a } = book;
  for (let k = 0; ; k++) {
    const date = addDays(addMonths(book.start, 2 + 3 * k), 24);
    if (date > book.today) break;
    for (const s of demoSecurities.slice(0, 4)) {
      const qty = await held(book, market, a.brokerage, s.symbol, date);
      if (qty <= shareEpsilon) continue;
      const amount = roundHalfUp(qty * market.price(s.symbol, date) * s.yield * 100);
      await trade(book, market, { accountId: a.brokerage, date, action: "div", symbol: s.symbol, amount });
    }
    const qty = await held(book, market, a.roth, "VTSAX", date);
    if (qty <= shareEpsilon) continue;
    const price = market.price("VTSAX", date);
    const amount = roundHalfUp(qty * price * rothYield * 100);
    const shares = roundHalfUp((amount / 100 / price) * 1000) / 1000;
    await trade(book, market, { accountId: a.roth, date, action: "reinv", symbol: "VTSAX", amount, qty: shares, price });
  }
}

async function sales(book: DemoBook, market: Market): Promise<void> {
  const { acct: a } = book;
  const aaplDay = addMonths(book.today, -4);
  const lots = await openLots(book.t, a.brokerage, market.id("AAPL"), aaplDay);
  if (lots.length > 0) {
    // The dearest lot per share; of equal ones the first.
    const dearest = lots.reduce((best, l) => (l.cost / l.qty > best.cost / best.qty ? l : best));
    await trade(book, market, {
      accountId: a.brokerage, date: aaplDay, action: "sell", symbol: "AAPL", qty: 5,
      price: market.price("AAPL", aaplDay), fee: aaplFee, lots: [{ lotId: dearest.id, qty: 5 }],
      memo: "Specific lot: highest cost",
    });
  }
  const vtiDay = addMonths(book.today, -2);
  // Should the picks have bought fewer than 4 shares by then, the sale takes what is held rather than fail.
  const qty = Math.min(4, await held(book, market, a.brokerage, "VTI", vtiDay));
  if (qty > shareEpsilon)
    await trade(book, market, { accountId: a.brokerage, date: vtiDay, action: "sell", symbol: "VTI", qty, price: market.price("VTI", vtiDay) });
}

/** Securities, prices, purchases, dividends and sales, in the generator's order. */
export async function writePortfolio(book: DemoBook): Promise<void> {
  const market = new Market();
  await pricesOf(book, market);
  await purchases(book, market);
  await income(book, market);
  await sales(book, market);
}
