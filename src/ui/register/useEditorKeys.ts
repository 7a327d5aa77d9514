// The transaction editor's keys: Enter saves (a new transaction then starts the
// next one on the same date, an edited one closes; a new row nothing was typed
// into is left alone rather than saved as a blank 0.00 row), Escape cancels, and in the
// date field + and - step a day, PgUp and PgDn a month, T is today.
// The new row starts the next transaction as soon as Enter is pressed, not when the
// save is done: a save can wait behind other work, and what the user types meanwhile
// belongs to the next row and must outlive the save. A failed save puts its form back
// for correcting, unless the user has already typed into the next one.
// While an edited row's save is on its way, a second Enter or click would save it
// again, so it is ignored.
import type { DbHandle } from "../../core/db/db";
import { useEffect, useRef, type KeyboardEvent } from "react";
import { flushSync } from "react-dom";
import { saveTransaction } from "../../books/transactions";
import { addDays, addMonths, parseDate, todayIso } from "../../money/dates";
import { useApp } from "../shell/context";
import { buildInput, isUntouched, readDate } from "./editorForm";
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
  const from = parseDate(text, "MDY") ?? today;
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

export function useEditorKeys(
  editor: EditorState,
  props: {
    accountId: number;
    txn?: { id: number } | undefined;
    isNew: boolean;
    onDone?: (() => void) | undefined;
    watch?: EditWatch | undefined;
  },
) {
  const { accounts, act } = useApp();
  const dateRef = useRef<HTMLInputElement>(null);
  const saving = useRef(false);
  const { form, currency } = editor;

  // Each row the editor opens on, not the new row under the register.
  const openOn = props.isNew ? undefined : props.txn?.id;
  useEffect(() => {
    if (openOn !== undefined) dateRef.current?.focus();
  }, [openOn]);

  const write = (label: string) =>
    act(async (t) => {
      const input = await buildInput(t, form, {
        accountId: props.accountId, currency, accounts, id: props.isNew ? undefined : props.txn?.id,
      });
      if (!props.isNew) props.watch?.writing(input.date);
      await saveTransaction(t, input);
      if (!props.isNew) await props.watch?.written(t);
    }, label);

  const saveNew = async () => {
    if (isUntouched(form)) return;
    const fresh = editor.restart(readDate(form.date) ?? todayIso());
    dateRef.current?.focus();
    if (!(await write("New transaction"))) editor.restoreUnlessChanged(fresh, form, editor.panel);
  };

  const save = async () => {
    if (props.isNew) return saveNew();
    if (saving.current) return;
    saving.current = true;
    let ok: boolean;
    try {
      ok = await write("Edit transaction");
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
      e.preventDefault();
      e.stopPropagation();
      void save();
    } else if (e.key === "Escape") {
      e.stopPropagation();
      if (props.isNew) editor.restart();
      else props.onDone?.();
    }
  };

  const onDateKey = (e: KeyboardEvent<HTMLInputElement>) => {
    const next = steppedDate(e.key, e.currentTarget.value);
    if (next === undefined) return;
    e.preventDefault();
    editor.set({ date: next });
  };

  return { dateRef, save, onKeyDown, onDateKey };
}
