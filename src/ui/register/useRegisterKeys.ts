// The register's selection and its keys: arrows move the selection (from the
// newest row when none is selected), Enter edits, Space toggles the cleared
// mark, Delete or Backspace asks to delete. A click selects; a click on the
// selected row, or any click while a row is being edited, edits.
// A row just saved or left stays selected, but Space and Backspace (keys a typist
// goes on pressing after Enter) do not act on it until the user moves the
// selection or clicks a row: typing on marks nothing cleared and asks no delete.
// Space pressed twice or bounced on a row, before the register shows what the first did, is one press too.
// The Enter that saved a row, pressed twice or bounced, is one press: for a double click's time after the editor
// closes (until another key), Enter does not open it again, nor does the second click of a double click on its
// Save button, which lands on the row under it. A second Enter a moment later opens the row as always.
import { useRef, useState, type KeyboardEvent, type RefObject } from "react";
import type { RegisterRow } from "../../books/register";
import { setTxnStatus } from "../../books/splits";
import { useApp } from "../shell/context";
import { pressQuietMs } from "../shell/useOnePress";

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

  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    if (editing !== null) return;
    // Fields, buttons (Space presses them), the new row and dialogs keep their keys.
    const target = e.target as HTMLElement;
    if (target.closest("input, textarea, select, button, .editing, .modal")) return;
    const index = selected === null ? -1 : shown.findIndex((r) => r.id === selected);
    const row = index >= 0 ? shown[index] : undefined;
    if (e.key !== "Enter") left.current.at = Number.NEGATIVE_INFINITY;
    if (e.key !== " ") toggled.current = null;
    if (e.key === "ArrowDown" || e.key === "ArrowUp") {
      e.preventDefault();
      justLeft.current = false;
      if (shown.length === 0) return;
      const next =
        index < 0 ? shown.length - 1 : e.key === "ArrowDown" ? Math.min(shown.length - 1, index + 1) : Math.max(0, index - 1);
      setSelected(shown[next]!.id);
      scrollIntoView(next);
    } else if (e.key === "Enter" && row) {
      if (!onceWithLeaving(row)) setEditing(row.id);
    } else if (e.key === " " && row) {
      e.preventDefault();
      if (!justLeft.current) toggleOnce(row);
    } else if ((e.key === "Delete" || (e.key === "Backspace" && !justLeft.current)) && row) {
      setDeleting(row.id);
    }
  };

  const clickRow = (row: RegisterRow, detail: number) => {
    if (detail > 1 && onceWithLeaving(row)) return;
    justLeft.current = false;
    if (editing !== null || row.id === selected) setEditing(row.id);
    setSelected(row.id);
  };

  const doubleClickRow = (row: RegisterRow) => {
    if (!onceWithLeaving(row)) setEditing(row.id);
  };

  const endEditing = () => {
    justLeft.current = true;
    left.current = { id: editing ?? -1, at: performance.now() };
    setEditing(null);
    rowsRef.current?.focus();
  };

  return { selected, editing, setEditing, deleting, setDeleting, toggleCleared, onKeyDown, clickRow, doubleClickRow, endEditing };
}
