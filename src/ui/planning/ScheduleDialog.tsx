// The dialog that creates a schedule (it never edits one). Saving runs through
// `act`, so a failure leaves the dialog open with its input and the toast says
// why. A reminder of 0 days is kept: it means "due on the day".
import { useRef, useState } from "react";
import type { DbHandle } from "../../core/db/db";
import type { Account } from "../../books/accounts";
import { ensureCategoryPath } from "../../books/categories";
import { parseTypedDate } from "../../money/dates";
import { parseAmount, readNumberField } from "../../money/parse";
import { saveSchedule, scheduleFrequencies, type Frequency } from "../../planning/schedules";
import { useApp } from "../shell/context";
import { Modal } from "../shell/pieces";
import { SuggestInput } from "../shell/SuggestInput";
import { useSaveOnce } from "../shell/useSaveOnce";
import type { Fault } from "../register/editorForm";
import { typedInMessage } from "../../money/typedText";

export const scheduleDialogErrors = {
  required: "Account, payee, amount and date are required",
  noAccount: (name: string) => `No account named "${typedInMessage(name)}"`,
} as const;

export interface ScheduleForm {
  accountId: string;
  payee: string;
  category: string;
  amount: string;
  freq: Frequency;
  every: string;
  nextDate: string;
  remind: string;
}

/** The typed repeat count: rounded, and 1 when it is 0 or not a number (saving checks the range). */
export function typedEvery(text: string): number {
  const n = Math.round(readNumberField(text, "Every").value ?? 0);
  return n === 0 ? 1 : n;
}

/** The typed reminder: a whole number of days from 0 on; anything else is 7. */
export function typedRemind(text: string): number {
  const n = readNumberField(text, "Remind").value;
  return n === undefined || n < 0 ? 7 : Math.round(n);
}

/**
 * What refuses the form, read from it alone, with the label of the field to correct, so that the dialog can put the
 * focus there; or undefined. A category naming an account that is not there is the last check, as it was.
 */
export function scheduleFormFault(form: ScheduleForm, accounts: readonly Account[]): Fault | undefined {
  const account = accounts.find((a) => String(a.id) === form.accountId);
  const required = (field: string): Fault => ({ message: scheduleDialogErrors.required, field });
  if (!form.payee.trim()) return required("Payee");
  if (parseAmount(form.amount, account?.currency ?? "USD") === undefined) return required("Amount (negative = payment)");
  if (parseTypedDate(form.nextDate) === undefined) return required("Next due");
  if (!account) return required("Account");
  const bracket = /^\[(.+)\]$/.exec(form.category.trim());
  const name = bracket?.[1];
  if (name !== undefined && !accounts.some((a) => a.name.toLowerCase() === name.toLowerCase()))
    return { message: scheduleDialogErrors.noAccount(name), field: "Category or [Account]" };
  return undefined;
}

/** Saves the form as a new schedule inside the caller's transaction. */
export async function saveScheduleForm(t: DbHandle, form: ScheduleForm, accounts: readonly Account[]): Promise<number> {
  const fault = scheduleFormFault(form, accounts);
  if (fault) throw new Error(fault.message);
  const account = accounts.find((a) => String(a.id) === form.accountId)!;
  const amount = parseAmount(form.amount, account.currency)!;
  const date = parseTypedDate(form.nextDate)!;
  const category = form.category.trim();
  let transfer: number | null = null;
  let categoryId: number | null = null;
  const bracket = /^\[(.+)\]$/.exec(category);
  if (bracket) {
    const name = bracket[1]!;
    transfer = accounts.find((a) => a.name.toLowerCase() === name.toLowerCase())!.id;
  } else if (category !== "") {
    categoryId = await ensureCategoryPath(t, category);
  }
  return saveSchedule(t, {
    account_id: account.id,
    payee: form.payee,
    amount,
    memo: null,
    freq: form.freq,
    every: typedEvery(form.every),
    next_date: date,
    remind_days: typedRemind(form.remind),
    transfer_account_id: transfer,
    category_id: categoryId,
  });
}

export function ScheduleDialog(props: { initial: { freq?: Frequency; next_date?: string }; onClose: () => void }) {
  const { accounts, cats, act, notify } = useApp();
  const box = useRef<HTMLFormElement>(null);
  const first = accounts.find((a) => a.type !== "investment");
  const [form, setForm] = useState<ScheduleForm>({
    accountId: first ? String(first.id) : "",
    payee: "",
    category: "",
    amount: "",
    freq: props.initial.freq ?? "monthly",
    every: "1",
    nextDate: props.initial.next_date ?? "",
    remind: "7",
  });
  const set = (field: keyof ScheduleForm) => (e: { target: { value: string } }) =>
    setForm((f) => ({ ...f, [field]: e.target.value }));

  const save = useSaveOnce(async () => {
    // Refused before it is tried, so that the focus goes to the field to correct, not left where Enter was pressed.
    const fault = scheduleFormFault(form, accounts);
    if (fault) {
      notify(fault.message);
      const label = [...(box.current?.querySelectorAll("label") ?? [])].find((l) => l.firstChild?.textContent?.trim() === fault.field);
      const field = label?.querySelector<HTMLInputElement | HTMLSelectElement>("input, select");
      field?.focus();
      if (field instanceof HTMLInputElement) field.select();
      return false;
    }
    const ok = await act((t) => saveScheduleForm(t, form, accounts));
    if (ok) props.onClose();
    return ok;
  });

  return (
    <Modal title="Schedule a bill or deposit" onClose={props.onClose}>
      <form
        ref={box}
        className="form cols"
        onSubmit={(e) => {
          e.preventDefault();
          save();
        }}
      >
        <label>
          Account
          <select value={form.accountId} onChange={set("accountId")}>
            {accounts.map((a) => (
              <option key={a.id} value={String(a.id)}>
                {a.name}
              </option>
            ))}
          </select>
        </label>
        <label>
          Payee
          <input autoFocus value={form.payee} onChange={set("payee")} />
        </label>
        <label>
          Category or [Account]
          <SuggestInput
            label="Category or [Account]"
            options={[...cats.map((c) => c.path), ...accounts.map((a) => `[${a.name}]`)]}
            value={form.category}
            onChange={(category) => setForm((f) => ({ ...f, category }))}
          />
        </label>
        <label>
          Amount (negative = payment)
          <input placeholder="-79.99" value={form.amount} onChange={set("amount")} />
        </label>
        <label>
          Frequency
          <select value={form.freq} onChange={set("freq")}>
            {scheduleFrequencies.map((f) => (
              <option key={f} value={f}>
                {f}
              </option>
            ))}
          </select>
        </label>
        <label>
          Repeat every (periods)
          <input placeholder="1" value={form.every} onChange={set("every")} />
        </label>
        <label>
          Next due
          <input value={form.nextDate} onChange={set("nextDate")} />
        </label>
        <label>
          Remind days before
          <input value={form.remind} onChange={set("remind")} />
        </label>
        <div className="modal-foot full">
          <button type="button" onClick={props.onClose}>
            Cancel
          </button>
          <button type="submit" className="primary">
            Save
          </button>
        </div>
      </form>
    </Modal>
  );
}
