// An entry row that adds what is typed into it and clears for the next one (an exchange rate, an import rule). It
// is cleared as the press is taken, not when the save is done: keys typed while the save runs go into the next entry
// instead of being wiped by a clearing that comes after them. An entry the row alone refuses (a date, an amount, a
// name that is not there) is refused as the press is taken, before the row clears: it stays whole with the focus in
// the field to correct, and the keys typed straight on after it are held back and shown under it (see refusedRow).
// An entry the books refuse comes back to be corrected, with what was typed into the row since held under it, not
// dropped. A press of the emptied row while a save is on its way, or a double click's time after one, is the first
// press again (pressed twice, or bounced) and does nothing; a press of a row typed again is a press of its own.
import { useRef, useState } from "react";
import { flushSync } from "react-dom";
import type { DbHandle } from "../../core/db/db";
import { errorText } from "../../core/desktop";
import type { Fault, Refusal } from "../register/editorForm";
import { useRefusalHold, withHeldKey } from "../register/refusedRow";
import { useApp } from "./context";
import { pressQuietMs } from "./useOnePress";

export interface EntryRow<F> {
  /** What the row holds now. */
  typed: F;
  /** The row as it is cleared. */
  cleared: F;
  set: (change: (now: F) => F) => void;
  /** Whether the row holds nothing to add. */
  empty: (typed: F) => boolean;
  /** What refuses the entry, read from the row alone (its field named by its label); or undefined. */
  fault: (typed: F) => Fault | undefined;
  /** Adds the entry typed, in one step of the books labelled `label`. */
  add: (t: DbHandle, typed: F) => Promise<unknown>;
  label: string;
}

/** The texts typed into the row since it was cleared, one a field. */
function typedInto<F>(now: F, cleared: F): string[] {
  const texts = (v: F): unknown[] => (typeof v === "object" && v !== null ? Object.values(v) : [v]);
  const was = texts(cleared);
  return texts(now).filter((v, i): v is string => typeof v === "string" && v !== was[i] && v.trim() !== "");
}

export function useEntryRow<F>(row: EntryRow<F>) {
  const { act, notify } = useApp();
  const busy = useRef(0);
  const quietUntil = useRef(Number.NEGATIVE_INFINITY);
  const rowRef = useRef<HTMLElement | null>(null);
  const [refusal, setRefusal] = useState<Refusal | null>(null);
  const hold = useRefusalHold((key) => setRefusal((r) => (r ? { ...r, held: withHeldKey(r.held, key) } : r)));

  /** Says why under the row, with the focus in the field to correct and the keys after held back. */
  const refuse = (fault: Fault, held: string[]) => {
    flushSync(() => setRefusal((r) => ({ ...fault, held: [...(r?.held ?? []), ...held] })));
    const field = rowRef.current?.querySelector<HTMLInputElement | HTMLSelectElement>(`[aria-label="${fault.field}"]`);
    field?.focus();
    if (field instanceof HTMLInputElement) field.select();
    hold.start();
  };

  const press = () => {
    const { typed, cleared, set, empty, fault, add, label } = row;
    if (empty(typed) && (busy.current > 0 || performance.now() < quietUntil.current)) return;
    const wrong = fault(typed);
    if (wrong) {
      notify(wrong.message);
      return refuse(wrong, []);
    }
    flushSync(() => {
      set(() => cleared);
      setRefusal(null);
    });
    busy.current += 1;
    let refused: Fault | undefined;
    const work = async (t: DbHandle) => {
      try {
        await add(t, typed);
      } catch (e) {
        // What the row alone could refuse was refused before: the books name no field, so the first text is looked at.
        const first = rowRef.current?.querySelector("input")?.getAttribute("aria-label") ?? "";
        refused = { message: errorText(e), field: first };
        throw e;
      }
    };
    const done = () => {
      busy.current -= 1;
      quietUntil.current = performance.now() + pressQuietMs;
      if (!refused) return;
      // Back whole (the notice of the refusal is said already); what was typed into the emptied row meanwhile is held under it, not lost.
      let held: string[] = [];
      flushSync(() =>
        set((now) => {
          held = typedInto(now, cleared);
          return typed;
        }),
      );
      refuse(refused, held);
    };
    void act(work, label).then(done, done);
  };

  return {
    press,
    refusal,
    /** For the row's element: the keys held after a refusal, and the fields found to focus. */
    rowProps: {
      ref: (el: HTMLElement | null) => {
        rowRef.current = el;
      },
      onKeyDownCapture: hold.onKeyDownCapture, onPointerDownCapture: hold.onPointerDownCapture,
    },
  };
}
