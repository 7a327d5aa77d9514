// One QIF investment record ("!Type:Invst") into investment rows and the cash
// rows they imply. An action ending in "x" is the transfer form: the cash moves
// through the account named in L, which may name a category beside it
// (category|[account]). Amounts that do not read cleanly throw QifAmountError,
// so the caller skips the record with a warning.
import { parseNumber } from "../money/parse";
import { compact, type ParsedAccount, type ParsedInvTxn, type ParsedTxn } from "./model";
import { parseQifCategory, qifAmount, qifIncomeCategories, type QifCategory } from "./qifFields";

const reinvIncome: Readonly<Record<string, string>> = {
  reinvdiv: "div",
  reinvint: "intinc",
  reinvlg: "cglong",
  reinvsh: "cgshort",
  reinvmd: "cgmid",
};

function abs(value: number | undefined): number | undefined {
  return value === undefined ? undefined : Math.abs(value) + 0;
}

/** Shares at a price, plus the commission, in hundredths; 0 when either number is missing. */
function boughtFor(qty: number | undefined, price: number | undefined, fee: number | undefined): number {
  if (qty === undefined || price === undefined) return 0;
  const cost = Math.round(Math.abs(qty * price) * 100) + (fee ?? 0);
  return Number.isSafeInteger(cost) ? cost : 0;
}

/**
 * The L field of an investment record: a category, a [transfer account], or both as category|[account], the
 * form an income or expense booked in one account and moved through another takes. A bar without an account
 * in brackets on one side is part of a category's name.
 */
function investmentCategory(text: string | undefined): QifCategory {
  const bar = text?.indexOf("|") ?? -1;
  if (bar < 0) return parseQifCategory(text);
  const left = parseQifCategory(text!.slice(0, bar));
  const right = parseQifCategory(text!.slice(bar + 1));
  if (left.transfer === undefined && right.transfer === undefined) return parseQifCategory(text);
  return compact({
    category: left.category ?? right.category,
    transfer: left.transfer ?? right.transfer,
    tag: left.tag ?? right.tag,
  });
}

export function readInvestmentRecord(
  f: Map<string, string>,
  date: string,
  account: ParsedAccount,
  warnings: string[],
): void {
  const written = f.get("N")?.trim().toLowerCase() ?? "";
  const transferForm = written.endsWith("x") && written.length > 1;
  const action = transferForm ? written.slice(0, -1) : written;
  const security = f.get("Y")?.trim() ?? "";
  const count = parseNumber(f.get("Q"));
  // Some exporters sign the shares by their direction ("Q-10", "Q10-"); the action says which way they go, as an OFX
  // file's does, so a signed count never turns a purchase into a sale or a sale into a purchase.
  const qty = abs(count);
  const price = parseNumber(f.get("I"));
  const signed = f.has("T") ? qifAmount(f.get("T")) : qifAmount(f.get("U"));
  const fee = abs(qifAmount(f.get("O")));
  // A purchase written without its total cost what its shares cost plus the commission.
  const amount = abs(signed) ?? (action === "buy" ? boughtFor(qty, price, fee) : 0);
  const moved = abs(qifAmount(f.get("$"))) ?? amount;
  const memo = f.get("M")?.trim() || undefined;
  const l = investmentCategory(f.get("L"));
  const payee = f.get("P")?.trim() || security || undefined;

  const inv = (fields: Partial<ParsedInvTxn> & { action: string }) =>
    account.inv.push(
      compact({ date, security, qty, price, amount, fee: fee === 0 ? undefined : fee, memo, ...fields }),
    );
  const cash = (value: number, target: { category?: string | undefined; transfer?: string | undefined }) =>
    account.txns.push(compact<ParsedTxn>({ date, amount: value + 0, payee, memo, ...target }));
  // An X action that names the record's own account moves no cash: the money stays where it is booked.
  const ownAccount = l.transfer !== undefined && account.name !== undefined && l.transfer.toLowerCase() === account.name.toLowerCase();
  const viaTransfer = (value: number) => {
    if (transferForm && !ownAccount) cash(value, { transfer: l.transfer });
  };

  if (action === "buy") {
    viaTransfer(moved);
    inv({ action: "buy" });
  } else if (action === "sell") {
    inv({ action: "sell" });
    viaTransfer(-moved);
  } else if (action in qifIncomeCategories) {
    const category = l.category ?? qifIncomeCategories[action]!;
    if (security !== "") inv({ action: "div", incomeCategory: category });
    else cash(amount, { category });
    viaTransfer(-moved);
  } else if (action.startsWith("reinv")) {
    inv({ action: "reinv", incomeCategory: qifIncomeCategories[reinvIncome[action] ?? "div"] });
  } else if (action === "stksplit") {
    inv({ action: "split", qty: count === undefined ? 1 : count / 10, amount: 0 });
  } else if (action === "shrsin" || action === "shrsout") {
    inv({ action });
  } else if (action === "rtrncap") {
    inv({ action: "retcap" });
    viaTransfer(-moved);
  } else if (written === "xin" || written === "contrib") {
    cash(amount, { transfer: l.transfer });
  } else if (written === "xout" || written === "withdrw") {
    cash(-amount, { transfer: l.transfer });
  } else if (written === "cash") {
    cash(signed ?? 0, { category: l.category, transfer: l.transfer });
  } else if (action === "margint" || action === "miscexp") {
    cash(-amount, { category: l.category ?? "Investment Expense" });
    // Paid from the account the file names beside the category: the cash comes from there.
    if (l.category !== undefined && l.transfer) viaTransfer(moved);
  } else {
    warnings.push(
      `Unsupported investment action "${written}" on ${date}${security !== "" ? ` (${security})` : ""}`,
    );
  }
}
