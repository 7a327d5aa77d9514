// A row whose save is refused stays whole where it was typed, with the focus in the field to correct. A typist who
// does not look up between rows goes on typing the next row straight after the Enter: those keys would run into the
// refused row (a date typed after its date) or, taken as the next row, leave it behind. So from the refusal until the
// user stops typing for a moment, or moves the caret or the pointer, the keys that type or move on are held back
// from the row and shown under it as what was typed after the refusal and not entered, so the user can type them
// again once the row is put right. A pause, a caret key or a click is the user looking at the row: keys then go where
// the focus is, as always.
import { useRef, type KeyboardEvent } from "react";
import type { EditorForm } from "./editorForm";

/** How long a pause in the typing shows that the user has looked up at the refused row. */
export const lookUpMs = 1000;

/** The held texts with one more key: a Tab or Enter begins the next field's text. */
export function withHeldKey(held: readonly string[], key: string): string[] {
  const pieces = held.length === 0 ? [""] : [...held];
  const last = pieces.length - 1;
  if (key === "Tab" || key === "Enter") pieces.push("");
  else if (key === "Backspace") pieces[last] = pieces[last]!.slice(0, -1);
  else if (key.length === 1) pieces[last] += key;
  return pieces;
}

/** The held texts as shown under the row. */
export function heldText(held: readonly string[]): string {
  return held.filter((p) => p.trim() !== "").join(" · ");
}

const typedFields = ["date", "num", "payee", "category", "memo", "pay", "dep"] as const;

/** What was typed into the next row since it started as `fresh`, field by field. */
export function typedOn(now: EditorForm, fresh: EditorForm): string[] {
  if (now === fresh) return [];
  return typedFields.filter((k) => now[k] !== fresh[k] && now[k].trim() !== "").map((k) => now[k]);
}

const typingKeys = new Set(["Tab", "Enter", "Backspace", "Delete"]);
const modifierKeys = new Set(["Shift", "Control", "Alt", "AltGraph", "Meta", "CapsLock", "NumLock", "Dead", "Process", "Unidentified"]);

/** The hold on keys after a refusal: `start` it as the refusal is shown; `onHeld` hears each key held back. */
export function useRefusalHold(onHeld: (key: string) => void) {
  const until = useRef(Number.NEGATIVE_INFINITY);
  const start = () => {
    until.current = performance.now() + lookUpMs;
  };
  const onKeyDownCapture = (e: KeyboardEvent<HTMLElement>) => {
    // A modifier pressed alone (the Shift of a capital typed on) neither types nor moves: the hold stands.
    if (performance.now() >= until.current || modifierKeys.has(e.key)) return;
    const typing = !e.ctrlKey && !e.metaKey && !e.altKey && (e.key.length === 1 || typingKeys.has(e.key));
    if (!typing) {
      until.current = Number.NEGATIVE_INFINITY;
      return;
    }
    e.preventDefault();
    e.stopPropagation();
    start();
    onHeld(e.key);
  };
  const onPointerDownCapture = () => {
    until.current = Number.NEGATIVE_INFINITY;
  };
  return { start, onKeyDownCapture, onPointerDownCapture };
}
