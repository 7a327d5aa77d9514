// One press of a list row's button does one thing. The first press of a delete takes its row out of the list and
// the row below slides up into its place: the second click of a double click would then act on a row the user
// never chose. So a double click's second click does nothing, and neither does the same button of the same place
// in the list pressed again while its work is on its way. A list that hands the focus on to the button now in that
// place (the split lines) also asks for a double click's time after the work, in which a second Space is one with
// the first. Another row's button, or the same one later, is a press of its own.
import { useRef, type MouseEvent } from "react";

/** A double click's time: how long after a press a further one of the same place is one with it, where asked. */
export const pressQuietMs = 500;

/**
 * A guard for the clicks of a list's buttons: `press(e, place, work)` runs `work` unless the click is one with the
 * last press of `place` (the button's kind and its row's position, as the caller names them).
 */
export function useOnePress(quietMs = 0): (e: MouseEvent, place: string, work: () => unknown) => void {
  const last = useRef({ place: "", until: 0 });
  return (e, place, work) => {
    if (e.detail > 1) return;
    if (last.current.place === place && performance.now() < last.current.until) return;
    // Until the work is done the guard holds; from then, for the quiet time.
    last.current = { place, until: Number.POSITIVE_INFINITY };
    const done = () => {
      if (last.current.place === place) last.current = { place, until: performance.now() + quietMs };
    };
    void Promise.resolve(work()).then(done, done);
  };
}
