// An entry row that adds what is typed into it and clears for the next one (an exchange rate, an import rule). It
// is cleared as the press is taken, not when the save is done: keys typed while the save runs go into the next entry
// instead of being wiped by a clearing that comes after them. A refused entry comes back to be corrected, unless the
// user has typed into the row since. A press of the emptied row while a save is on its way, or a double click's time
// after one, is the first press again (pressed twice, or bounced) and does nothing; a press of a row typed again is
// a press of its own.
import { useRef } from "react";
import { flushSync } from "react-dom";
import type { DbHandle } from "../../core/db/db";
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
  /** Adds the entry typed, in one step of the books labelled `label`. */
  add: (t: DbHandle, typed: F) => Promise<unknown>;
  label: string;
}

export function useEntryRow<F>(row: EntryRow<F>): () => void {
  const { act } = useApp();
  const busy = useRef(0);
  const quietUntil = useRef(Number.NEGATIVE_INFINITY);
  return () => {
    const { typed, cleared, set, empty, add, label } = row;
    if (empty(typed) && (busy.current > 0 || performance.now() < quietUntil.current)) return;
    flushSync(() => set(() => cleared));
    busy.current += 1;
    // Back by the time the refusal is said, so that the notice and the text it is about show together.
    const putBack = () => flushSync(() => set((now) => (now === cleared ? typed : now)));
    const work = async (t: DbHandle) => {
      try {
        await add(t, typed);
      } catch (e) {
        putBack();
        throw e;
      }
    };
    const done = (ok: boolean) => {
      busy.current -= 1;
      quietUntil.current = performance.now() + pressQuietMs;
      if (!ok) putBack();
    };
    void act(work, label).then(done, () => done(false));
  };
}
