// Which key presses the shell takes as undo and redo. Text fields keep their
// own text undo, so keys typed inside them never reach the journal; a tick box,
// a radio button or a drop-down list has no text to undo, so there they reach it.
export interface KeyLike {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
  target: EventTarget | null;
}

const untypedInputs = new Set(["checkbox", "radio", "button", "submit", "reset", "range", "color", "file", "image"]);

function inEditable(target: EventTarget | null): boolean {
  if (!(target instanceof Element)) return false;
  const field = target.closest("input, textarea");
  if (field) return !(field instanceof HTMLInputElement) || !untypedInputs.has(field.type);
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
