// The small field rules of QIF: account type names, cleared flags, the L and S
// fields (category, [transfer] and /class), and amounts read strictly: a QIF
// amount that does not read cleanly, or that lies past the page's exact integer
// range, is reported rather than read as 0 or clamped. No React, no database.
import { parseAmount } from "../money/parse";

/** QIF account type names (trimmed, lower case) to account types; the back end's reader shares this table. */
export const qifAccountTypes: Readonly<Record<string, string>> = {
  bank: "checking",
  ccard: "credit",
  cash: "cash",
  "oth a": "asset",
  "oth l": "liability",
  invst: "investment",
  port: "investment",
  "401(k)/403(b)": "investment",
  "401(k)": "investment",
  mutual: "investment",
};

export const qifRegisterTypes: ReadonlySet<string> = new Set(["bank", "ccard", "cash", "oth a", "oth l"]);

/** Investment income actions and the income category each books. */
export const qifIncomeCategories: Readonly<Record<string, string>> = {
  div: "Income:Dividends",
  intinc: "Income:Interest",
  cglong: "Income:Capital Gains Distrib",
  cgshort: "Income:Capital Gains Distrib",
  cgmid: "Income:Capital Gains Distrib",
  miscinc: "Income:Other Investment",
};

export function qifAccountType(name: string | undefined): string | undefined {
  return name === undefined ? undefined : qifAccountTypes[name.trim().toLowerCase()];
}

/** "*" and "c" in either case are cleared; "X" and "R" (upper case only) reconciled. */
export function qifClearedStatus(text: string | undefined): string {
  const t = (text ?? "").trim();
  if (t === "*" || t === "c" || t === "C") return "c";
  if (t === "X" || t === "R") return "R";
  return "";
}

export interface QifCategory {
  category?: string | undefined;
  transfer?: string | undefined;
  tag?: string | undefined;
}

/** An L or S field: "Food:Dining/Vacation", "[Savings]/Trip", "[]" (an empty transfer name). */
export function parseQifCategory(text: string | undefined): QifCategory {
  if (text === undefined) return {};
  const slash = text.indexOf("/");
  const head = (slash < 0 ? text : text.slice(0, slash)).trim();
  const tag = slash < 0 ? "" : text.slice(slash + 1).trim();
  const out: QifCategory = {};
  const bracket = /^\[(.*)\]$/.exec(head);
  if (bracket) out.transfer = bracket[1]!.trim();
  else if (head !== "") out.category = head;
  if (tag !== "") out.tag = tag;
  return out;
}

/** Why an amount field was refused; the text follows "Skipped record in {section}: ". */
export class QifAmountError extends Error {}

/**
 * A QIF amount in two-decimal minor units; undefined when the field is absent.
 * Throws QifAmountError when the text is not a clean amount or is too large to hold exactly.
 */
export function qifAmount(text: string | undefined): number | undefined {
  if (text === undefined || text.trim() === "") return undefined;
  const value = parseAmount(text);
  if (value !== undefined) return value;
  // The amount reader refuses both; a text of an amount's shape (each run of digits
  // as one digit) is refused for its size.
  const shaped = parseAmount(text.replace(/\d+/g, "1")) !== undefined;
  throw new QifAmountError(`${shaped ? "Amount out of range" : "Bad amount"} "${text}"`);
}
