// Keys as a keyboard sends them, for the component tests: each key goes to the element that has the focus; a
// character the page does not take is typed at the caret, over the selected text; Tab moves the focus on in
// document order and selects the text of the field it reaches, as browsers do. A key the page leaves alone does
// what a browser does with it: Enter (or Space) presses the button it is on, Space ticks the box it is on, Enter
// submits the form of the field it is in (when the form has a submit button), Up and Down on a closed drop-down list
// choose the option next to the chosen one, and a character typed on one chooses the next option that starts with it. Nothing waits between two
// keys but the page's rendering of what the last key did, so keys typed one after the other here arrive as fast as
// a keyboard can send them: none of the page's asynchronous work (a database read) gets in between unless the test
// awaits it.
import { act, fireEvent } from "@testing-library/react";

const focusable =
  "input:not([disabled]), button:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex='-1'])";

function focused(): HTMLElement {
  return (document.activeElement as HTMLElement | null) ?? document.body;
}

/** A key pressed where the focus is; Tab (Shift+Tab back) moves the focus unless the page took the key. */
export function press(key: string, init: { shiftKey?: boolean; ctrlKey?: boolean } = {}): void {
  const from = focused();
  const taken = !fireEvent.keyDown(from, { key, ...init });
  if (taken) return;
  if (key === "Enter") return enterDefault(from);
  if (key === " " && from instanceof HTMLButtonElement && !from.disabled) {
    fireEvent.click(from, { detail: 0 });
    return;
  }
  if (key === " " && from instanceof HTMLInputElement && (from.type === "checkbox" || from.type === "radio") && !from.disabled) {
    fireEvent.click(from, { detail: 0 });
    return;
  }
  if ((key === "ArrowDown" || key === "ArrowUp") && from instanceof HTMLSelectElement) {
    const at = from.selectedIndex + (key === "ArrowDown" ? 1 : -1);
    const option = from.options[at];
    if (option) fireEvent.change(from, { target: { value: option.value } });
    return;
  }
  if (key !== "Tab") return;
  const order = [...document.querySelectorAll<HTMLElement>(focusable)].filter((e) => !e.closest("[aria-hidden='true']"));
  const at = order.indexOf(from);
  const next = at < 0 ? order[0] : order[init.shiftKey ? at - 1 : at + 1];
  // In act, as in a browser the page's work on the blur and focus (not its database reads) is done before the next key.
  act(() => {
    if (!next) from.blur();
    else next.focus();
  });
  if (next instanceof HTMLInputElement) next.select();
}

/** What a browser does with an Enter the page left alone: a button is pressed, a field's form submitted. */
function enterDefault(from: HTMLElement): void {
  if (from instanceof HTMLButtonElement && !from.disabled) {
    if (from.type === "submit" && from.form) fireEvent.submit(from.form);
    else fireEvent.click(from, { detail: 0 });
  } else if (from instanceof HTMLInputElement && from.form?.querySelector("button[type='submit'], input[type='submit']")) {
    fireEvent.submit(from.form);
  }
}

/** A character typed on a closed drop-down list: as browsers do, the next option whose text starts with it is chosen. */
function typeAhead(list: HTMLSelectElement, ch: string): void {
  const options = [...list.options];
  const starts = (o: HTMLOptionElement) => o.text.trim().toLowerCase().startsWith(ch.toLowerCase());
  const next = [...options.slice(list.selectedIndex + 1), ...options.slice(0, list.selectedIndex + 1)].find(starts);
  if (next && next.index !== list.selectedIndex) fireEvent.change(list, { target: { value: next.value } });
}

/** Each character typed where the focus is. */
export function typeText(text: string): void {
  for (const ch of text) {
    const el = focused();
    // A capital is typed with Shift held: the Shift goes down first, a key of its own.
    if (/[A-Z]/.test(ch)) fireEvent.keyDown(el, { key: "Shift", shiftKey: true });
    if (!fireEvent.keyDown(el, { key: ch })) continue;
    if (el instanceof HTMLSelectElement && ch !== " ") typeAhead(el, ch);
    if (!(el instanceof HTMLInputElement)) continue;
    const start = el.selectionStart ?? el.value.length;
    const end = el.selectionEnd ?? start;
    const value = el.value.slice(0, start) + ch + el.value.slice(end);
    fireEvent.change(el, { target: { value } });
    if (el.value === value) el.setSelectionRange(start + 1, start + 1);
  }
}

/** Keys and text in turn: a name in braces is a key ("{Tab}", "{Shift+Tab}", "{Enter}", "{Space}"), anything else is typed. */
export function keyboard(script: string): void {
  for (const part of script.split(/(\{[^}]+\})/)) {
    if (part === "") continue;
    const key = /^\{(Shift\+)?(.+)\}$/.exec(part);
    if (key) press(key[2] === "Space" ? " " : key[2]!, { shiftKey: key[1] !== undefined });
    else typeText(part);
  }
}
