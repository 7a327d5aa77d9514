// Which key presses the shell takes as undo and redo. Text fields keep their
// own text undo, so keys typed inside them never reach the journal; a tick box,
// a radio button or a drop-down list has no text to undo, so there they reach it.
// A field the user has not typed into since the books last changed has no typing of theirs to undo: there the keys
// are the books' too. Enter saves a new row and leaves the focus in the next row's date: the Ctrl+Z pressed straight
// after is meant for the save (as the menu's Undo is), not for the date the program put into the field.
export interface KeyLike {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
  target: EventTarget | null;
}

const untypedInputs = new Set(["checkbox", "radio", "button", "submit", "reset", "range", "color", "file", "image"]);

/** The text field (or editable text) the target is in, if any. */
function editableOf(target: EventTarget | null): Element | null {
  if (!(target instanceof Element)) return null;
  const field = target.closest("input, textarea");
  if (field) return !(field instanceof HTMLInputElement) || !untypedInputs.has(field.type) ? field : null;
  if ((target as HTMLElement).isContentEditable) return target;
  return target.closest("[contenteditable]:not([contenteditable='false'])");
}

/** The order of the user's typing into fields and of the changes of the books asked for from this window. */
export class TypedSince {
  private tick = 0;
  private changedAt = -1;
  private readonly typedAt = new WeakMap<Element, number>();

  /** Text typed, pasted or cut in the target's field. */
  typed(target: EventTarget | null): void {
    const field = editableOf(target);
    if (field) this.typedAt.set(field, ++this.tick);
  }

  /** A change of the books asked for; `refused` takes it back if the books are left as they were. */
  changing(): { refused: () => void } {
    const before = this.changedAt;
    const mark = (this.changedAt = ++this.tick);
    // A refused entry comes back to its fields for correcting: Ctrl+Z there is the typing's, as the books did not
    // change. A change asked for since keeps its own mark.
    return {
      refused: () => {
        if (this.changedAt === mark) this.changedAt = before;
      },
    };
  }

  /** Whether the books changed since the user last typed into `field`. */
  changedSinceTyped(field: Element): boolean {
    return this.changedAt > (this.typedAt.get(field) ?? 0);
  }
}

export function undoRedoKey(e: KeyLike, typing?: TypedSince): "undo" | "redo" | null {
  if (!(e.ctrlKey || e.metaKey)) return null;
  const field = editableOf(e.target);
  if (field && !typing?.changedSinceTyped(field)) return null;
  const key = e.key.toLowerCase();
  if (key === "z") return e.shiftKey ? "redo" : "undo";
  if (key === "y" && !e.shiftKey) return "redo";
  return null;
}
