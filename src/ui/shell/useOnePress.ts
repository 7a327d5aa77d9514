// One press of a list row's button does one thing. The first press of a delete takes its row out of the list and
// the row below slides up into its place: the second click of a double click would then act on a row the user
// never chose. So a double click's second click does nothing, and neither does the same button of the same place
// in the list pressed again while its work is on its way. A list that hands the focus on to the button now in that
// place (the split lines) also asks for a double click's time after the work, in which a second Space is one with
// the first. Another row's button, or the same one later, is a press of its own.
// A button that takes its own row away had the focus, when pressed from the keyboard: gone with the row, the
// focus would fall to the page's body and the next Tab start again from the File menu. A list that asks for it
// hands the focus to the same button of the row now in that place (else the row above, else the list's first
// field), quiet for a moment as after a dialog.
import { useLayoutEffect, useRef, type MouseEvent } from "react";

/** A double click's time: how long after a press a further one of the same place is one with it, where asked. */
export const pressQuietMs = 500;

/**
 * For a moment after the focus is handed to `el` by the program, and until another key is pressed, Enter and Space
 * there do nothing: the key that made the hand-on (the Enter that saved a dialog, pressed twice or bounced) would
 * otherwise press what now has the focus. A key pressed a double click's time later is a press of its own.
 */
export function quietForAMoment(el: HTMLElement): void {
  const until = performance.now() + pressQuietMs;
  const swallow = (e: KeyboardEvent) => {
    // Another key first (the arrow that moves on) ends the moment: the user has gone on.
    if (performance.now() >= until || (e.type === "keydown" && e.key !== "Enter" && e.key !== " ")) return stop();
    if (e.key !== "Enter" && e.key !== " ") return;
    e.preventDefault();
    e.stopPropagation();
  };
  const stop = () => {
    el.removeEventListener("keydown", swallow, true);
    el.removeEventListener("keyup", swallow, true);
  };
  el.addEventListener("keydown", swallow, true);
  el.addEventListener("keyup", swallow, true);
  setTimeout(stop, pressQuietMs);
}

/** Where a pressed button stood: its list, the rows holding its like, and its row's place among them. */
interface Place {
  button: HTMLElement;
  list: HTMLElement;
  like: (row: HTMLElement) => HTMLElement | undefined;
  at: number;
}

/** The rows of `list` that hold a button like `button`: the same look in the same cell, at the same place in it. */
function placeOf(button: HTMLElement): Place | null {
  const cell = button.closest("td");
  const row = cell?.parentElement;
  const list = row?.closest<HTMLElement>("table");
  if (!cell || !(row instanceof HTMLTableRowElement) || !list) return null;
  const index = [...cell.querySelectorAll("button")].indexOf(button as HTMLButtonElement);
  const like = (r: HTMLElement): HTMLElement | undefined => {
    const td = r instanceof HTMLTableRowElement ? r.cells[cell.cellIndex] : undefined;
    const b = td?.querySelectorAll("button")[index];
    return b && b.className === button.className && !b.disabled ? b : undefined;
  };
  const rows = [...list.querySelectorAll<HTMLElement>("tr")].filter((r) => like(r) !== undefined);
  return { button, list, like, at: rows.indexOf(row) };
}

/** After a row's button went with its row, with the focus lost: the focus goes to the button now in its place. */
function useHandOn(wanted: boolean): (button: EventTarget) => void {
  const taken = useRef<Place | null>(null);
  useLayoutEffect(() => {
    const place = taken.current;
    if (!place || place.button.isConnected) return;
    taken.current = null;
    const at = document.activeElement;
    if (at !== null && at !== document.body) return;
    const rows = [...place.list.querySelectorAll<HTMLElement>("tr")].flatMap((r) => place.like(r) ?? []);
    const next = rows[place.at] ?? rows[place.at - 1] ?? place.list.querySelector<HTMLElement>("input:not([disabled]), select:not([disabled])");
    if (!next) return;
    next.focus();
    quietForAMoment(next);
  });
  return (button) => {
    if (wanted && button instanceof HTMLElement && document.activeElement === button) taken.current = placeOf(button);
  };
}

/**
 * A guard for the clicks of a list's buttons: `press(e, place, work)` runs `work` unless the click is one with the
 * last press of `place` (the button's kind and its row's position, as the caller names them). With `handsOn`, a
 * button that had the focus and went with its row hands the focus on.
 */
export function useOnePress(quietMs = 0, handsOn = false): (e: MouseEvent, place: string, work: () => unknown) => void {
  const last = useRef({ place: "", until: 0 });
  const handOn = useHandOn(handsOn);
  return (e, place, work) => {
    if (e.detail > 1) return;
    if (last.current.place === place && performance.now() < last.current.until) return;
    handOn(e.currentTarget);
    // Until the work is done the guard holds; from then, for the quiet time.
    last.current = { place, until: Number.POSITIVE_INFINITY };
    const done = () => {
      if (last.current.place === place) last.current = { place, until: performance.now() + quietMs };
    };
    void Promise.resolve(work()).then(done, done);
  };
}

/** The focus hand-on alone, for a list with a press guard of its own. */
export const useRowButtonHandOn = (): ((button: EventTarget) => void) => useHandOn(true);
