// Which key presses the shell takes as undo and redo. Text fields keep their
// own text undo, so keys typed inside them never reach the journal.
export interface KeyLike {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
  target: EventTarget | null;
}

function inEditable(target: EventTarget | null): boolean {
  if (!(target instanceof Element)) return false;
  if (target.closest("input, textarea, select")) return true;
  const el = target as HTMLElement;
  return el.isContentEditable || target.closest("[contenteditable]:not([contenteditable='false'])") !== null;
}

export function undoRedoKey(e: KeyLike): "undo" | "redo" | null {
  if (!(e.ctrlKey || e.metaKey) || inEditable(e.target)) return null;
  const key = e.key.toLowerCase();
  if (key === "z") return e.shiftKey ? "redo" : "undo";
  if (key === "y" && !e.shiftKey) return "redo";
  return null;
}
