// The transaction editor's keys: Enter saves (a new transaction then starts the
// next one on the same date, an edited one closes; a new row nothing was typed
// into is left alone rather than saved as a blank 0.00 row), Escape cancels, and in the
// date field + and - step a day, PgUp and PgDn a month, T is today.
// The new row starts the next transaction as soon as Enter is pressed, not when the
// save is done: a save can wait behind other work, and what the user types meanwhile
// belongs to the next row and must outlive the save. A failed save puts its form back
// for correcting, with what the user typed into the next one meanwhile held under it (see refusedRow). A form
// the form alone refuses (a date, an amount, an account name, lines that do not come to the amount) is refused as
// Enter is pressed, before the next row starts: the row stays and the focus goes to the field to correct.
// While an edited row's save is on its way, a second Enter or click would save it
// again, so it is ignored. A payee's fill still on its way when Enter comes is
// waited for and saved with the row it was asked for.
// The date field takes the focus with its text selected (after Enter starts the next row, and on a row opened for
// editing), as a Tab into it selects it: a date typed at once replaces it instead of going on after it.
// A "-" typed among the digits of a date being typed is part of the date; on a
// whole date (or its selected text) it steps the date back.
import type { DbHandle } from "../../core/db/db";
import { useEffect, useRef, type KeyboardEvent, type RefObject } from "react";
import { flushSync } from "react-dom";
import { saveTransaction } from "../../books/transactions";
import { addDays, addMonths, todayIso } from "../../money/dates";
import { useApp } from "../shell/context";
import { errorText } from "../../core/desktop";
import { buildInput, formFault, isUntouched, readDate, type EditorForm, type Fault } from "./editorForm";
import { useRefusalHold } from "./refusedRow";
import type { EditorState } from "./useEditorForm";

/** What the editor of an existing row tells about its save, in the save's turn. */
export interface EditWatch {
  /** Inside the save's transaction, before its writes: the date the row is written with. */
  writing: (date: string) => void;
  /** Inside the transaction, after its writes. */
  written: (t: DbHandle) => Promise<void>;
  /** After the transaction: whether it committed. */
  ended: (ok: boolean) => void;
}

/** The date a date key leads to, or undefined for other keys. */
export function steppedDate(key: string, text: string, today: string = todayIso()): string | undefined {
  const from = readDate(text) ?? today;
  switch (key) {
    case "+":
    case "=":
      return addDays(from, 1);
    case "-":
      return addDays(from, -1);
    case "t":
    case "T":
      return today;
    case "PageUp":
      return addMonths(from, -1);
    case "PageDown":
      return addMonths(from, 1);
    default:
      return undefined;
  }
}

/** Whether a "-" typed into the date field goes into its text: after a digit of a date not yet whole. */
export function dashTypesDate(text: string, selectionStart: number | null, selectionEnd: number | null): boolean {
  const at = selectionStart ?? text.length;
  return at === (selectionEnd ?? at) && /\d/.test(text.charAt(at - 1)) && readDate(text) === undefined;
}

export function useEditorKeys(
  editor: EditorState,
  props: {
    accountId: number;
    txn?: { id: number } | undefined;
    isNew: boolean;
    onDone?: (() => void) | undefined;
    watch?: EditWatch | undefined;
    box: RefObject<HTMLElement | null>;
  },
) {
  const { accounts, act, notify } = useApp();
  const dateRef = useRef<HTMLInputElement>(null);
  const saving = useRef(false);
  const { form, currency } = editor;
  const focusDate = () => {
    dateRef.current?.focus();
    dateRef.current?.select();
  };

  // Each row the editor opens on, not the new row under the register.
  const openOn = props.isNew ? undefined : props.txn?.id;
  useEffect(() => {
    if (openOn !== undefined) focusDate();
  }, [openOn]);

  const hold = useRefusalHold(editor.holdKey);
  const ctx = { accountId: props.accountId, currency, accounts };

  /** After a refusal: the focus in the field to correct (its text selected, as a Tab selects it), keys held back. */
  const focusFault = (fault: Fault) => {
    const field = props.box.current?.querySelector<HTMLInputElement>(`input[aria-label="${fault.field}"]:not([disabled])`) ?? dateRef.current;
    field?.focus();
    field?.select();
    hold.start();
  };

  /** Refuses the form as it stands, said in a notice and under the row. */
  const refuse = (fault: Fault) => {
    notify(fault.message);
    flushSync(() => editor.refuse(fault));
    focusFault(fault);
  };

  /** Saves `typed`; answers the refusal's text when the save failed. */
  const write = async (label: string, typed: EditorForm): Promise<string | undefined> => {
    let refused = "";
    const ok = await act(async (t) => {
      try {
        const input = await buildInput(t, typed, { ...ctx, id: props.isNew ? undefined : props.txn?.id });
        if (!props.isNew) props.watch?.writing(input.date);
        await saveTransaction(t, input);
        if (!props.isNew) await props.watch?.written(t);
      } catch (e) {
        refused = errorText(e);
        throw e;
      }
    }, label);
    return ok ? undefined : refused;
  };

  const saveNew = async () => {
    if (isUntouched(form)) return;
    const fault = formFault(form, ctx);
    if (fault) return refuse(fault);
    // Asked before the next row starts, which no fill of this one may land in.
    const filling = editor.filledForm(form);
    const panel = editor.panel;
    // Drawn at once, so that the text selected is the next row's date.
    const fresh = flushSync(() => editor.restart(readDate(form.date) ?? todayIso()));
    focusDate();
    const typed = await filling;
    const refused = await write("New transaction", typed);
    if (refused === undefined) return;
    const fault2: Fault = { message: refused, field: "Date" };
    flushSync(() => editor.restoreRefused(fresh, typed, panel || typed.splits !== form.splits, fault2));
    focusFault(fault2);
  };

  const save = async () => {
    if (props.isNew) return saveNew();
    if (saving.current) return;
    const fault = formFault(form, ctx);
    if (fault) return refuse(fault);
    saving.current = true;
    let ok: boolean;
    try {
      ok = (await write("Edit transaction", form)) === undefined;
    } finally {
      saving.current = false;
    }
    // The saved rows, the new data version and the closed editor go into the page at once, before the
    // window's next frame: left to React's scheduler, the render came after that frame and after a
    // further 10-15 ms the window's web process was busy with (seen in the real window on 1,000,000 rows).
    flushSync(() => {
      props.watch?.ended(ok);
      if (ok) props.onDone?.();
    });
  };

  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    if (e.key === "Enter" && !e.shiftKey) {
      // Enter on a button presses it, as everywhere: "+ Line" adds a line, a line's ✕ takes it away.
      if (e.target instanceof HTMLButtonElement) {
        e.stopPropagation();
        return;
      }
      e.preventDefault();
      e.stopPropagation();
      // Enter straight from the payee field takes its fill, as a Tab out of it would: the row is saved with it.
      if (props.isNew && (e.target as HTMLElement).getAttribute("aria-label") === "Payee") editor.fillFromPayee();
      void save();
    } else if ((e.ctrlKey || e.metaKey) && !e.shiftKey && e.key.toLowerCase() === "z") {
      if (!editor.takeBackFill((e.target as HTMLElement).getAttribute("aria-label") ?? "")) return;
      e.preventDefault();
      e.stopPropagation();
    } else if (e.key === "Escape") {
      e.stopPropagation();
      if (props.isNew) editor.restart();
      else props.onDone?.();
    }
  };

  const onDateKey = (e: KeyboardEvent<HTMLInputElement>) => {
    const field = e.currentTarget;
    if (e.key === "-" && dashTypesDate(field.value, field.selectionStart, field.selectionEnd)) return;
    const next = steppedDate(e.key, field.value);
    if (next === undefined) return;
    e.preventDefault();
    editor.set({ date: next });
  };

  return { dateRef, save, onKeyDown, onDateKey, hold };
}
