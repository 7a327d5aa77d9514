// The transaction editor's form and its reading into a TransactionInput: what
// the user typed (dates without a year, amounts in the account's currency,
// "[Account]" transfers, "#tag" words) becomes what saveTransaction takes.
// An amount that cannot be read is refused with its text, never saved as 0.
import { ensureCategoryPath } from "../../books/categories";
import type { Account } from "../../books/accounts";
import { editedMemoTags, joinMemoTags, splitMemoTags } from "../../books/memoTags";
import type { RegisterRow } from "../../books/register";
import type { SplitRow, TxnStatus } from "../../books/splits";
import type { SplitInput, TransactionInput } from "../../books/types";
import type { DbHandle } from "../../core/db/db";
import { parseDate, parseTypedDate, todayIso } from "../../money/dates";
import { formatAmount } from "../../money/format";
import { parseAmount } from "../../money/parse";
import type { SplitLabel } from "./labels";
import { typedInMessage } from "../../money/typedText";

export interface SplitLine {
  category: string;
  memo: string;
  amount: string;
}

export interface EditorForm {
  date: string;
  num: string;
  payee: string;
  category: string;
  memo: string;
  pay: string;
  dep: string;
  xamt: string;
  status: TxnStatus;
  splits: SplitLine[] | null;
  /** The stored memo and tags an edited row's form was read from: its memo text is read against them. */
  from?: { memo: string | null; tags: string | null };
  /** What a payee's fill wrote into the form: the program's text, which a key typed where it shows replaces. */
  filled?: FilledFields;
  /**
   * With lines: pay and dep hold an amount the user typed for the row (over the lines' total, or before splitting),
   * which the lines must add up to; without it they follow the lines.
   */
  amountTyped?: boolean;
  /** A payee whose fill the user took back with Ctrl+Z: it does not come again for that payee. */
  declined?: string;
  /** The last save's refusal, shown under the row until it is saved or started again. */
  refusal?: Refusal;
}

/** What a known payee's last transaction fills into a new row, for the payee (trimmed) it was read for. */
export interface PayeeFill {
  payee: string;
  category: string;
  pay: string;
  dep: string;
  splits: SplitLine[] | null;
}

/** The fields a fill wrote, each with the text it wrote there; a field the user had typed into is absent. */
export type FilledFields = { payee: string } & Partial<Omit<PayeeFill, "payee">>;

export function payeeFill(payee: string, splits: readonly SplitRow[], label: SplitLabel, currency: string): PayeeFill {
  const sum = splits.reduce((s, x) => s + x.amount, 0);
  return {
    payee,
    category: splits.length === 1 ? label(splits[0]!) : "",
    ...payDep(sum, currency),
    splits:
      splits.length > 1 ? splits.map((s) => ({ category: label(s), memo: s.memo ?? "", amount: formatAmount(s.amount, currency) })) : null,
  };
}

const categoryBlank = (form: EditorForm) => form.category === "" && form.splits === null;
const amountBlank = (form: EditorForm) => form.pay === "" && form.dep === "";

/** Whether a fill has a blank field to write: it never writes over anything typed. */
export function canFill(form: EditorForm): boolean {
  return categoryBlank(form) || amountBlank(form);
}

/**
 * The form with the fill, while it still holds the payee the fill was read for; else the form itself. The fill
 * writes only the fields still blank, so a fill read while the user typed on ends as it would have had it come at
 * once and the user typed over it: their category with its amount, their amount with its category. Split lines
 * hold both, so they come only into a row with neither typed.
 */
export function withFill(form: EditorForm, fill: PayeeFill | undefined): EditorForm {
  if (!fill || form.payee.trim() !== fill.payee || form.declined === fill.payee || !canFill(form)) return form;
  const filled: FilledFields = { payee: fill.payee };
  const next = { ...form, filled };
  if (categoryBlank(form)) {
    filled.category = next.category = fill.category;
    if (amountBlank(form)) filled.splits = next.splits = fill.splits;
  }
  if (amountBlank(form)) {
    filled.pay = next.pay = fill.pay;
    filled.dep = next.dep = fill.dep;
  }
  return next;
}

/**
 * The form without what a fill for another payee than the one it now holds wrote and the user left as it was: a
 * payee corrected takes the wrong payee's fill with it, and keeps what the user typed. Else the form itself.
 */
export function withoutStaleFill(form: EditorForm): EditorForm {
  const f = form.filled;
  if (!f || f.payee === form.payee.trim()) return form;
  return withoutFill(form);
}

/** The form without what its fill wrote and the user left as it was; else the form itself. */
export function withoutFill(form: EditorForm): EditorForm {
  const f = form.filled;
  if (!f) return form;
  const { filled: _, ...next } = form;
  if (f.category !== undefined && form.category === f.category) next.category = "";
  if (f.splits !== undefined && form.splits === f.splits) next.splits = null;
  if (f.pay !== undefined && form.pay === f.pay && f.dep !== undefined && form.dep === f.dep) {
    next.pay = "";
    next.dep = "";
  }
  return next;
}

export function newForm(date: string = todayIso()): EditorForm {
  return { date, num: "", payee: "", category: "", memo: "", pay: "", dep: "", xamt: "", status: "", splits: null };
}

export function formFromRow(row: RegisterRow, label: SplitLabel, currency: string): EditorForm {
  const only = row.splits.length === 1 ? row.splits[0] : undefined;
  return {
    date: row.date,
    num: row.num ?? "",
    payee: row.payee ?? "",
    category: only ? label(only) : "",
    memo: joinMemoTags(row.memo, row.tags),
    pay: row.amount < 0 ? formatAmount(-row.amount, currency) : "",
    dep: row.amount > 0 ? formatAmount(row.amount, currency) : "",
    xamt: "",
    status: row.status,
    splits:
      row.splits.length > 1
        ? row.splits.map((s) => ({ category: label(s), memo: s.memo ?? "", amount: formatAmount(s.amount, currency) }))
        : null,
    from: { memo: row.memo, tags: row.tags },
  };
}

const lenient = (text: string, currency: string) => parseAmount(text, currency) ?? 0;

/** The form's total in minor units; unreadable amounts count 0 while typing. */
export function formTotal(form: EditorForm, currency: string): number {
  if (form.splits) return form.splits.reduce((s, l) => s + lenient(l.amount, currency), 0);
  return lenient(form.dep, currency) - lenient(form.pay, currency);
}

/**
 * What the split lines still have to cover of the amount typed before splitting,
 * or undefined when no amount was typed or the lines match it.
 */
export function leftToAssign(form: EditorForm, currency: string): number | undefined {
  if (!form.splits || (form.pay.trim() === "" && form.dep.trim() === "")) return undefined;
  const left = lenient(form.dep, currency) - lenient(form.pay, currency) - formTotal(form, currency);
  return left === 0 ? undefined : left;
}

/** A new row nothing was typed into: Enter on it must not save a blank transaction. */
export function isUntouched(form: EditorForm): boolean {
  const typed = [form.num, form.payee, form.category, form.memo, form.pay, form.dep, form.xamt];
  return form.splits === null && typed.every((t) => t.trim() === "");
}

export function transferTarget(form: EditorForm, accounts: readonly Account[]): Account | undefined {
  if (form.splits) return undefined;
  const text = form.category.trim().toLowerCase();
  return accounts.find((a) => `[${a.name.toLowerCase()}]` === text);
}

/** Totals shown as a payment (money out) or a deposit (money in). */
export function payDep(total: number, currency: string): { pay: string; dep: string } {
  if (total < 0) return { pay: formatAmount(-total, currency), dep: "" };
  if (total > 0) return { pay: "", dep: formatAmount(total, currency) };
  return { pay: "", dep: "" };
}

/** Dates as typed: any MDY date, or month/day of the current year; text after a whole date makes it no date. */
export function readDate(text: string, now: Date = new Date()): string | undefined {
  const full = parseTypedDate(text, "MDY");
  if (full) return full;
  if (/^\s*\d{1,2}\/\d{1,2}\s*$/.test(text)) return parseDate(`${text.trim()}/${now.getFullYear()}`, "MDY");
  return undefined;
}

/** Why an amount's text cannot be read, or undefined when it reads (a blank text reads as 0). */
export function amountRefusal(text: string, currency: string): string | undefined {
  if (text.trim() === "" || parseAmount(text, currency) !== undefined) return undefined;
  return `Can't read the amount “${typedInMessage(text.trim())}”. Type a number such as 12.50`;
}

/** An amount the form's check has read. */
function readAmount(text: string, currency: string): number {
  return text.trim() === "" ? 0 : (parseAmount(text, currency) ?? 0);
}

/** The inner text of a category text naming an account in square brackets, or undefined for a category path. */
function bracketed(text: string): string | undefined {
  return /^\[(.*)\]$/s.exec(text.trim())?.[1];
}

/** Why a bracketed account name names no account, or undefined. */
function accountRefusal(text: string, accounts: readonly Account[]): string | undefined {
  const inner = bracketed(text);
  if (inner === undefined || accounts.some((a) => a.name.toLowerCase() === inner.trim().toLowerCase())) return undefined;
  return `No account named "${typedInMessage(inner)}"`;
}

interface Resolved {
  categoryId: number | null;
  transferAccountId: number | null;
}

/** A category text as a category (its missing levels created) or a transfer to the account the form's check found. */
async function resolveCategory(t: DbHandle, text: string, accounts: readonly Account[]): Promise<Resolved> {
  const inner = bracketed(text);
  if (inner !== undefined) {
    const target = accounts.find((a) => a.name.toLowerCase() === inner.trim().toLowerCase());
    if (!target) throw new Error(accountRefusal(text, accounts));
    return { categoryId: null, transferAccountId: target.id };
  }
  const trimmed = text.trim();
  if (trimmed === "") return { categoryId: null, transferAccountId: null };
  return { categoryId: await ensureCategoryPath(t, trimmed), transferAccountId: null };
}

/** A refused form: what is wrong, and the label of the field to correct. */
export interface Fault {
  message: string;
  field: string;
}

/** A refused save: what is wrong, the field to correct, and the texts typed after it, one a field. */
export interface Refusal extends Fault {
  held: string[];
}

interface FormContext {
  accountId: number;
  currency: string;
  accounts: readonly Account[];
  now?: Date;
}

const faultOf = (message: string | undefined, field: string): Fault | undefined => (message === undefined ? undefined : { message, field });

/**
 * What refuses the form, read from the form alone, so that a save can be refused as Enter is pressed with the form
 * still in place; or undefined. The checks run in the order the form is read: the first fault is the one named.
 */
export function formFault(form: EditorForm, ctx: FormContext): Fault | undefined {
  if (!readDate(form.date, ctx.now)) return { message: "Enter a valid date", field: "Date" };
  const { currency, accounts } = ctx;
  if (form.splits) {
    let used = 0;
    for (const [i, l] of form.splits.entries()) {
      if (l.category.trim() === "" && l.amount.trim() === "") continue;
      used += 1;
      const f = faultOf(amountRefusal(l.amount, currency), `Split ${i + 1} amount`) ??
        faultOf(accountRefusal(l.category, accounts), `Split ${i + 1} category`);
      if (f) return f;
    }
    if (used === 0) return { message: "Add at least one split line", field: "Split 1 category" };
  } else {
    const f = faultOf(amountRefusal(form.dep, currency), "Deposit") ?? faultOf(amountRefusal(form.pay, currency), "Payment") ??
      faultOf(accountRefusal(form.category, accounts), "Category");
    if (f) return f;
    const target = transferTarget(form, accounts);
    const own = accounts.find((a) => a.id === ctx.accountId);
    if (target && own && target.currency !== own.currency) {
      const x = faultOf(amountRefusal(form.xamt, target.currency), "Transfer amount");
      if (x) return x;
    }
  }
  if (form.splits && form.amountTyped && (form.pay.trim() !== "" || form.dep.trim() !== "")) {
    const typed = readAmount(form.dep, currency) - readAmount(form.pay, currency);
    const sum = form.splits.reduce((s, l) => s + readAmount(l.amount, currency), 0);
    if (typed !== sum)
      return {
        message: `The split lines add up to ${formatAmount(sum, currency)}, not the ${formatAmount(typed, currency)} typed: correct a line or the amount`,
        field: form.pay.trim() !== "" ? "Payment" : "Deposit",
      };
  }
  return undefined;
}

/** A new row's memo text is all the user's; an edited row's is read against what it was opened on. */
function memoAndTags(form: EditorForm): { memo: string | null; tags: string[] | undefined } {
  if (form.from) return editedMemoTags(form.memo, form.from);
  const { memo, tags } = splitMemoTags(form.memo);
  return { memo: memo === "" ? null : memo, tags };
}

/** Reads the form inside the save's transaction (new category paths are created there). */
export async function buildInput(
  t: DbHandle,
  form: EditorForm,
  ctx: FormContext & { id?: number | undefined },
): Promise<TransactionInput> {
  const fault = formFault(form, ctx);
  if (fault) throw new Error(fault.message);
  const date = readDate(form.date, ctx.now)!;
  const { currency, accounts } = ctx;
  const splits: SplitInput[] = [];
  if (form.splits) {
    for (const line of form.splits) {
      if (line.category.trim() === "" && line.amount.trim() === "") continue;
      const r = await resolveCategory(t, line.category, accounts);
      splits.push({ ...r, memo: line.memo.trim() === "" ? null : line.memo, amount: readAmount(line.amount, currency) });
    }
  } else {
    const total = readAmount(form.dep, currency) - readAmount(form.pay, currency);
    const r = await resolveCategory(t, form.category, accounts);
    const split: SplitInput = { ...r, amount: total };
    const target = transferTarget(form, accounts);
    const own = accounts.find((a) => a.id === ctx.accountId);
    if (target && own && target.currency !== own.currency && form.xamt.trim() !== "") {
      const other = readAmount(form.xamt, target.currency);
      if (other !== 0) split.transferAmount = -Math.sign(total) * Math.abs(other);
    }
    splits.push(split);
  }
  const { memo, tags } = memoAndTags(form);
  const input: TransactionInput = {
    accountId: ctx.accountId,
    date,
    num: form.num.trim() === "" ? null : form.num,
    payee: form.payee,
    memo,
    status: form.status,
    splits,
  };
  if (tags !== undefined) input.tags = tags;
  if (ctx.id !== undefined) input.id = ctx.id;
  return input;
}
