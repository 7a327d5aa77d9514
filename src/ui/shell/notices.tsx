// The shell's one notice: a short text that leaves by itself after a while or when clicked. It
// shows in the sidebar; while a dialog is open it shows just above the topmost dialog instead, on
// top of the dialog's backdrop: readable there, covering none of the dialog's fields, and a click
// on it never reaches the backdrop (a click there closes the dialog and its typed values are lost).
import { createContext, useContext, useEffect, useId, useState, useSyncExternalStore } from "react";

export const noticeMs = 6000;

interface Shown {
  text: string | null;
  /** Counts the notices shown: each text is drawn anew, however quickly it follows the last. */
  seq: number;
  /** The topmost open dialog, or null when none is open. */
  dialog: string | null;
}

export class Notices {
  private shown: Shown = { text: null, seq: 0, dialog: null };
  private dialogs: string[] = [];
  private readonly listeners = new Set<() => void>();
  private readonly timers = new Set<ReturnType<typeof setTimeout>>();

  readonly subscribe = (listener: () => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };
  readonly current = (): Shown => this.shown;

  private set(next: Partial<Shown>) {
    this.shown = { ...this.shown, ...next };
    for (const l of this.listeners) l();
  }

  /** Shows `text` for its own while; a newer text replaces it, the same text keeps its first timer. */
  show(text: string): void {
    this.set({ text, seq: this.shown.seq + 1 });
    const timer = setTimeout(() => {
      this.timers.delete(timer);
      if (this.shown.text === text) this.set({ text: null });
    }, noticeMs);
    this.timers.add(timer);
  }

  /** Shows `text` until another text replaces it: the state of work still running. */
  hold(text: string): void {
    this.set({ text, seq: this.shown.seq + 1 });
  }

  dismiss(): void {
    this.set({ text: null });
  }

  openDialog(id: string): () => void {
    this.dialogs.push(id);
    this.set({ dialog: id });
    return () => {
      this.dialogs = this.dialogs.filter((d) => d !== id);
      this.set({ dialog: this.dialogs.at(-1) ?? null });
    };
  }

  /** Ends every pending timer: none fires after the shell is gone. */
  dispose(): void {
    for (const t of this.timers) clearTimeout(t);
    this.timers.clear();
  }
}

export const NoticesContext = createContext<Notices | null>(null);

const nothing: Shown = { text: null, seq: 0, dialog: null };
const noSubscription = () => () => undefined;

function useShown(notices: Notices | null): Shown {
  return useSyncExternalStore(notices?.subscribe ?? noSubscription, notices?.current ?? (() => nothing));
}

function NoticeView({ notices, text, seq }: { notices: Notices; text: string; seq: number }) {
  // Long texts stop after a few lines; the whole text stays in the page and in the tooltip. Each notice's text
  // is a node of its own: WebKit left the clamped box drawn with the text before when only that text changed
  // (a redo's notice right after its undo's), while the page and the accessibility bus had the new one. The box
  // stays, so a screen reader hears each notice in the one status region.
  return (
    <div className="toast" role="status" title={text} onClick={() => notices.dismiss()}>
      <span key={seq}>{text}</span>
    </div>
  );
}

/** The notice in the sidebar, while no dialog is open. */
export function SidebarNotice() {
  const notices = useContext(NoticesContext);
  const shown = useShown(notices);
  if (!notices || shown.text === null || shown.dialog !== null) return null;
  return <NoticeView notices={notices} text={shown.text} seq={shown.seq} />;
}

/**
 * Inside a dialog's frame: the notice, when this dialog is the topmost one open. Once a notice has stood above the
 * dialog its room stays, empty, while the dialog is open: the dialog and its notice are centred together, and a
 * dialog that moved as its notice left would slide its buttons from under a pointer on its way to one.
 */
export function DialogNotice() {
  const notices = useContext(NoticesContext);
  const id = useId();
  useEffect(() => notices?.openDialog(id), [notices, id]);
  const shown = useShown(notices);
  const text = notices && shown.dialog === id ? shown.text : null;
  const [room, setRoom] = useState<string | null>(null);
  if (text !== null && text !== room) setRoom(text);
  if (notices && text !== null) return <NoticeView notices={notices} text={text} seq={shown.seq} />;
  if (room === null) return null;
  return (
    <div className="toast toast-room" aria-hidden="true">
      {room}
    </div>
  );
}
