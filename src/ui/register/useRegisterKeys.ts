// The register's selection and its keys: arrows move the selection (from the
// newest row when none is selected), Enter edits, Space toggles the cleared
// mark, Delete or Backspace asks to delete. A click selects; a click on the
// selected row, or any click while a row is being edited, edits. The row is
// selected as the button goes down, as in a desktop list. Keys typed right after
// a click act on the row clicked, even when a busy page is handed them before
// the click (see lateMs).
// A row just saved or left stays selected, but Space and Backspace (keys a typist
// goes on pressing after Enter) do not act on it until the user moves the
// selection or clicks a row: typing on marks nothing cleared and asks no delete.
// Space pressed twice or bounced on a row, before the register shows what the first did, is one press too.
// The Enter that saved a row, pressed twice or bounced, is one press: for a double click's time after the editor
// closes (until another key), Enter does not open it again, nor does the second click of a double click on its
// Save button, which lands on the row under it. A second Enter a moment later opens the row as always. So is the Enter
// that opens a row: pressed twice at once, it does not save the row just opened and close it again.
import { useEffect, useRef, useState, type KeyboardEvent, type RefObject } from "react";
import { flushSync } from "react-dom";
import type { RegisterRow } from "../../books/register";
import { setTxnStatus } from "../../books/splits";
import { useApp } from "../shell/context";
import { pressQuietMs, quietForAMoment } from "../shell/useOnePress";

const rowKeys = new Set(["ArrowDown", "ArrowUp", "Enter", " ", "Delete", "Backspace"]);
// Pressed on their own they do nothing: the key they go with is what is typed.
const modifierKeys = new Set(["Shift", "Control", "Alt", "Meta", "AltGraph"]);
// A key handed to the page this long after it was typed finds the page behind its input. The browser queues the mouse
// and the keys apart, so a click made before the key can reach the page after it; the key waits (this long at most)
// for the mouse to catch up, and a press made before it is taken first.
const lateMs = 50;
const mouseCatchUpMs = 150;

export function useRegisterKeys(
  shown: RegisterRow[],
  rowsRef: RefObject<HTMLDivElement | null>,
  scrollIntoView: (index: number) => void,
) {
  const { act } = useApp();
  const [selectedId, setSelected] = useState<number | null>(null);
  const [editingId, setEditing] = useState<number | null>(null);
  const [deletingId, setDeleting] = useState<number | null>(null);
  const justLeft = useRef(false);
  const left = useRef({ id: -1, at: Number.NEGATIVE_INFINITY });
  const onceWithLeaving = (row: RegisterRow) =>
    justLeft.current && row.id === left.current.id && performance.now() < left.current.at + pressQuietMs;
  // The row under the button, and whether the click that ends the press edits it (told as it went down, before the
  // press itself selected it); `quiet`: the second press of a double click on the row just left, which does nothing.
  const pressed = useRef<{ id: number; edits: boolean; quiet: boolean } | null>(null);
  // A row that an undo, a redo or a delete took away under the register is held no longer: its editor is not
  // drawn, so it must not keep the keys and clicks from the rows that stand, nor be offered for deleting.
  const standing = (id: number | null) => (id !== null && shown.some((r) => r.id === id) ? id : null);
  const [selected, editing, deleting] = [standing(selectedId), standing(editingId), standing(deletingId)];

  const toggleCleared = (row: RegisterRow) => {
    if (row.status === "R") return Promise.resolve(true);
    return act((t) => setTxnStatus(t, [row.id], row.status === "" ? "c" : ""), "Cleared status");
  };
  // Space on the same row before the register shows what the last one did is the same press: toggled again from the
  // mark still shown, it would set the same mark a second time, as a second step of its own. The row read afresh
  // after the toggle (or after an undo of it) is pressed anew.
  const toggled = useRef<{ row: RegisterRow; pending: boolean } | null>(null);
  const toggleOnce = (row: RegisterRow) => {
    const last = toggled.current;
    if (last && last.row.id === row.id && last.row.status === row.status && (last.pending || last.row === row)) return;
    const press = { row, pending: true };
    toggled.current = press;
    void toggleCleared(row).then((ok) => {
      press.pending = false;
      if (!ok && toggled.current === press) toggled.current = null;
    });
  };

  // Another key ends the moment in which a repeated Enter or Space is the same press.
  const forgetPresses = (key: string) => {
    if (key !== "Enter") left.current.at = Number.NEGATIVE_INFINITY;
    if (key !== " ") toggled.current = null;
  };

  // What a key does to the rows, with the selection this render has.
  const rowKey = (key: string, preventDefault: () => void) => {
    if (editing !== null) return;
    forgetPresses(key);
    const index = selected === null ? -1 : shown.findIndex((r) => r.id === selected);
    const row = index >= 0 ? shown[index] : undefined;
    if (key === "ArrowDown" || key === "ArrowUp") {
      preventDefault();
      justLeft.current = false;
      if (shown.length === 0) return;
      const next = index < 0 ? shown.length - 1 : key === "ArrowDown" ? Math.min(shown.length - 1, index + 1) : Math.max(0, index - 1);
      setSelected(shown[next]!.id);
      scrollIntoView(next);
    } else if (key === "Enter" && row) {
      if (onceWithLeaving(row)) return;
      setEditing(row.id);
      // The editor takes the focus: the same Enter pressed twice would save the row just opened and close it again.
      if (rowsRef.current) quietForAMoment(rowsRef.current);
    } else if (key === " " && row) {
      preventDefault();
      if (!justLeft.current) toggleOnce(row);
    } else if ((key === "Delete" || (key === "Backspace" && !justLeft.current)) && row) {
      setDeleting(row.id);
    }
  };

  // The row the first press of the clicks now counted went down on; null when it went down elsewhere. The second
  // click of a double click on the Save or Cancel that closed the editor lands on whatever row is then under the
  // pointer: the row left, or the one that took its place when the save moved it (a new date) or took it out of a
  // filter's matches. A double click is the row's only when it began on the row.
  const firstPress = useRef<number | null>(null);
  const doubled = useRef<{ id: number; quiet: boolean } | null>(null);
  const press = (row: RegisterRow, detail: number) => {
    if (detail <= 1) firstPress.current = row.id;
    const quiet = detail > 1 && firstPress.current !== row.id;
    if (detail > 1) doubled.current = { id: row.id, quiet };
    if (quiet) {
      pressed.current = { id: row.id, edits: false, quiet: true };
      return;
    }
    justLeft.current = false;
    pressed.current = { id: row.id, edits: editing !== null || row.id === selected, quiet: false };
    setSelected(row.id);
  };

  // Held keys are taken in the order typed, each drawn before the next, so that each finds the selection the one
  // before it left (or the press made before it).
  const latest = useRef({ rowKey, press });
  latest.current = { rowKey, press };
  const held = useRef<{ key: string; at: number }[]>([]);
  const heldTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const takeHeld = (typedBefore = Infinity) => {
    while (held.current.length > 0 && held.current[0]!.at < typedBefore) {
      const { key } = held.current.shift()!;
      flushSync(() => latest.current.rowKey(key, () => {}));
    }
    if (held.current.length === 0) {
      clearTimeout(heldTimer.current);
      heldTimer.current = undefined;
    }
  };
  // Any press of the mouse (on a row, or away from the register: the sidebar's next screen) comes after the held keys
  // typed before it; they are taken before the page gets it.
  const takeHeldNow = useRef(takeHeld);
  takeHeldNow.current = takeHeld;
  useEffect(() => {
    const beforePress = (e: MouseEvent) => {
      if (e.detail <= 1) firstPress.current = null;
      takeHeldNow.current(e.timeStamp);
    };
    window.addEventListener("mousedown", beforePress, true);
    return () => {
      window.removeEventListener("mousedown", beforePress, true);
      clearTimeout(heldTimer.current);
    };
  }, []);

  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    if (editing !== null) return;
    // Fields, buttons (Space presses them), the new row and dialogs keep their keys.
    const target = e.target as HTMLElement;
    if (target.closest("input, textarea, select, button, .editing, .modal")) return;
    if (!rowKeys.has(e.key)) {
      // Keys typed before this one act before it (an undo takes back the Space held for the mouse, not an older step).
      if (!modifierKeys.has(e.key)) takeHeld(e.timeStamp);
      return forgetPresses(e.key);
    }
    if (held.current.length === 0 && performance.now() - e.timeStamp <= lateMs) {
      rowKey(e.key, () => e.preventDefault());
      return;
    }
    // The page is behind the keyboard: a press on a row made before this key may still be on its way.
    if (e.key !== "Enter" && e.key !== "Delete" && e.key !== "Backspace") e.preventDefault();
    held.current.push({ key: e.key, at: e.timeStamp });
    heldTimer.current ??= setTimeout(() => takeHeld(), mouseCatchUpMs);
  };

  // The main button pressed on a row selects it; keys held for the mouse that were typed before the press are taken
  // first, those typed after it once it is drawn.
  const pressRow = (row: RegisterRow, at: number, detail: number) => {
    if (held.current.length === 0) return press(row, detail);
    takeHeld(at);
    flushSync(() => latest.current.press(row, detail));
    takeHeld();
  };

  // The click that ends a press leaves the selection to the press and the keys typed since (an arrow may have moved
  // it); a click without a press of its own (from assistive technology) is told from the selection as it stands.
  const clickRow = (row: RegisterRow, detail: number) => {
    const pressedNow = pressed.current?.id === row.id ? pressed.current : null;
    pressed.current = null;
    if (pressedNow ? pressedNow.quiet : detail > 1 && onceWithLeaving(row)) return;
    justLeft.current = false;
    if (pressedNow ? pressedNow.edits : editing !== null || row.id === selected) setEditing(row.id);
    if (!pressedNow) setSelected(row.id);
  };

  const doubleClickRow = (row: RegisterRow) => {
    const second = doubled.current?.id === row.id ? doubled.current : null;
    doubled.current = null;
    if (!(second ? second.quiet : onceWithLeaving(row))) setEditing(row.id);
  };

  // A save ends with the editor of the row it saved, which is called with the keys of the render the save began in:
  // a row clicked while the save was on its way (a busy page takes the click after the Enter) keeps its editor.
  const editingNow = useRef(editing);
  editingNow.current = editing;
  const endEditing = () => {
    if (editing !== editingNow.current) return;
    justLeft.current = true;
    left.current = { id: editing ?? -1, at: performance.now() };
    setEditing(null);
    rowsRef.current?.focus();
  };

  return { selected, editing, setEditing, deleting, setDeleting, toggleCleared, onKeyDown, pressRow, clickRow, doubleClickRow, endEditing };
}
