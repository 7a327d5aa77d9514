// The add-account form read into a new account. Empty fields keep their
// defaults (no opening balance, today's date); text that was typed but cannot
// be read is refused with the field's name, never quietly read as 0 or today.
import type { AccountType, NewAccount } from "../../books/accounts";
import { parseAmount } from "../../money/parse";
import { parseTypedDate, todayIso } from "../../money/dates";

export interface AccountForm {
  name: string;
  type: AccountType;
  balance: string;
  date: string;
  currency: string;
}

const owed: readonly AccountType[] = ["credit", "loan", "liability"];

/** The label of the balance field, which says which way a debt's amount runs. */
export function balanceLabel(type: AccountType): string {
  return owed.includes(type) ? "Amount owed" : "Opening balance";
}

export const nameRequired = "Name is required";
export const unreadableAmount = (field: string) => `"${field}" cannot be read as an amount`;
export const unreadableDate = (field: string) => `"${field}" cannot be read as a date`;

export function readAccountForm(form: AccountForm, today = todayIso()): NewAccount {
  if (!form.name.trim()) throw new Error(nameRequired);
  let amount = 0;
  if (form.balance.trim() !== "") {
    const typed = parseAmount(form.balance, form.currency);
    if (typed === undefined) throw new Error(unreadableAmount(balanceLabel(form.type)));
    // A debt is stored negative whichever sign was typed.
    amount = owed.includes(form.type) ? -Math.abs(typed) : typed;
  }
  let openingDate = today;
  if (form.date.trim() !== "") {
    const date = parseTypedDate(form.date);
    if (date === undefined) throw new Error(unreadableDate("As of"));
    openingDate = date;
  }
  return { name: form.name, type: form.type, currency: form.currency, openingBalance: amount, openingDate };
}
