// A drop-down list whose change is saved at once, or opens another screen (leaving what was typed on this one),
// changes only by a choice from its opened list. On a closed list
// the browser's arrow, Home, End and page keys pick an option straight away, and so does a letter typed on it (the
// next option starting with it): a keyboard user whose Tab landed on it presses Down to move on down the table, or
// types on what was meant for the next field, and that saved a budget's period as yearly. Alt+Down, Space or a
// click open the list, where those keys move among the options until one is chosen.
import type { KeyboardEvent } from "react";

const stepKeys = new Set(["ArrowDown", "ArrowUp", "ArrowLeft", "ArrowRight", "Home", "End", "PageUp", "PageDown"]);

/** The onKeyDown of a list that saves its choice or goes where it names: keys that would step or pick a closed list's choice do nothing. */
export function keepClosedChoice(e: KeyboardEvent<HTMLSelectElement>): void {
  if (e.altKey || e.ctrlKey || e.metaKey) return;
  if (stepKeys.has(e.key) || (e.key.length === 1 && e.key !== " ")) e.preventDefault();
}
