// The vocabulary of investment transactions and the rules that turn what a user
// or a file gives into the stored row: the trade's amount and price, the cash
// transaction's splits and its memo. Share counts are doubles rounded to six
// decimals; money is integer minor units. Pure functions; no React, no database.
import { fromMinor, roundHalfUp, toMinor } from "../money/currency";
import type { SplitInput } from "../books/types";

export const investmentActions = ["buy", "sell", "div", "reinv", "split", "shrsin", "shrsout", "retcap"] as const;
export type InvestmentAction = (typeof investmentActions)[number];

export const actionLabels: Readonly<Record<InvestmentAction, string>> = {
  buy: "Buy",
  sell: "Sell",
  div: "Dividend",
  reinv: "Reinvest",
  split: "Split",
  shrsin: "Shares in",
  shrsout: "Shares out",
  retcap: "Return of capital",
};

/** A share quantity at or below this counts as zero. */
export const shareEpsilon = 1e-9;

/** Shares to six decimals, halves toward positive infinity. */
export function roundShares(x: number): number {
  return roundHalfUp(x * 1_000_000) / 1_000_000;
}

/** The decimals of shares on the screens; holdings keep more. */
export const shownShareDecimals = 4;

/**
 * The holding itself when `qty` is what the screens show for it (the same to `shownShareDecimals` decimals), so
 * a sale of the whole holding as shown takes the whole holding, not all but a few millionths; else `qty`.
 */
export function asShownHolding(qty: number, held: number): number {
  return held > shareEpsilon && sameAsShown(qty, held) ? held : qty;
}

// Rounds as the screens' number format does: the count's shortest decimal form, a half away from zero. Rounding
// count × 10⁴ instead puts some halves a hair below (1.23175 × 10⁴ is 12317.4999…), so a count typed as shown
// would not read as the holding it shows.
const shownCount = new Intl.NumberFormat("en-US", { maximumFractionDigits: shownShareDecimals, useGrouping: false });

/** Whether two share counts are the same to `shownShareDecimals` decimals, as the screens show them. */
export function sameAsShown(a: number, b: number): boolean {
  return shownCount.format(a) === shownCount.format(b);
}

export interface LotPickInput {
  lotId: number;
  qty: number;
}

export interface InvestmentInput {
  accountId: number;
  date: string;
  action: InvestmentAction;
  securityId: number;
  qty?: number | null;
  price?: number | null;
  /** Minor units. */
  fee?: number | null;
  /** Minor units; when present it is stored unchanged, 0 included. */
  amount?: number | null;
  categoryId?: number | null;
  memo?: string | null;
  fitid?: string | null;
  importFp?: string | null;
  importBatch?: string | null;
  lots?: LotPickInput[] | null;
}

export interface Security {
  id: number;
  name: string;
  symbol: string | null;
  type: string | null;
}

/** Cash of the trade in minor units: the given amount, else shares × price with the commission. */
export function tradeAmount(input: InvestmentInput, currency = "USD"): number {
  if (input.amount !== undefined && input.amount !== null) return input.amount;
  const gross = toMinor((input.qty ?? 0) * (input.price ?? 0), currency);
  const fee = input.fee ?? 0;
  if (input.action === "buy") return gross + fee;
  if (input.action === "sell") return gross - fee;
  return gross;
}

export function normalizeTrade(
  input: InvestmentInput,
  currency = "USD",
): { amount: number; qty: number; price: number } {
  const amount = tradeAmount(input, currency);
  const qty = input.qty ?? 0;
  let price = input.price ?? 0;
  // A derived price carries the commission, as the cash that changed hands does.
  if (price === 0 && qty !== 0 && amount !== 0 && ["buy", "sell", "reinv"].includes(input.action))
    price = Math.abs(fromMinor(amount, currency) / qty);
  return { amount, qty, price };
}

/** The splits of the cash transaction of an action, or null for actions that move no cash. */
export function cashLegSplits(
  action: InvestmentAction,
  amount: number,
  categoryId: number | null | undefined,
  memo: string,
): SplitInput[] | null {
  const neg = 0 - amount + 0;
  switch (action) {
    case "buy":
      return [{ amount: neg, memo }];
    case "sell":
    case "retcap":
      return [{ amount, memo }];
    case "div":
      return [{ categoryId: categoryId ?? null, amount, memo }];
    case "reinv":
      return [
        { categoryId: categoryId ?? null, amount, memo },
        { amount: neg, memo },
      ];
    default:
      return null;
  }
}

/** "Buy 10 AAPL", "Dividend Acme Fund": the label, the shares when not 0, the symbol or name. */
export function investmentMemo(input: { action: InvestmentAction }, qty: number, security: Pick<Security, "name" | "symbol">): string {
  const shares = qty !== 0 ? `${String(qty)} ` : "";
  return `${actionLabels[input.action]} ${shares}${security.symbol || security.name}`;
}

/**
 * The refusal text of a row no replay can use, or null. A split needs a ratio
 * above 0: a blank or zero ratio would wipe every lot's shares.
 */
export function investmentInputProblem(input: Pick<InvestmentInput, "action" | "qty">): string | null {
  const qty = input.qty ?? 0;
  if (input.action === "split" && !(Number.isFinite(qty) && qty > 0))
    return "A split needs a ratio above 0 (new shares per old share, e.g. 2)";
  return null;
}

/** The actions whose share count must be above 0. */
const countedActions: ReadonlySet<InvestmentAction> = new Set(["buy", "sell", "reinv", "shrsin", "shrsout"]);

/**
 * The actions whose amount is cash paid or received in one direction only, or a cost basis: a negative one would
 * move cash the wrong way and lower the basis. A sale's amount is not among them, as a commission larger than the
 * gross value makes it negative.
 */
const unsignedAmountActions: ReadonlySet<InvestmentAction> = new Set(["buy", "div", "reinv", "shrsin", "retcap"]);

/**
 * The refusal text of an entry typed by hand, naming its field, or null: a share
 * count not above 0 would turn a buy into a sale with no gain, and a negative
 * price, commission or amount would move cash the wrong way. Imports keep their
 * rows and warn of them instead.
 */
export function investmentEntryProblem(
  input: Pick<InvestmentInput, "action" | "qty" | "price" | "fee" | "amount">,
): string | null {
  const qty = input.qty ?? 0;
  if (countedActions.has(input.action) && !(Number.isFinite(qty) && qty > 0)) return "Shares must be above 0";
  if (!((input.price ?? 0) >= 0)) return "Price must not be negative";
  if (!((input.fee ?? 0) >= 0)) return "Commission must not be negative";
  if (unsignedAmountActions.has(input.action) && !((input.amount ?? 0) >= 0)) return "Amount must not be negative";
  return null;
}
