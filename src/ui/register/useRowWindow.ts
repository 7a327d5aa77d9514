// The register's virtual rows: which rows are in view of the scrolled box, where
// the view starts on rows that replace the ones shown (the account's newest at the
// bottom, a filter's results from their top), and scrolling a selected row into
// view. Only the rows of the window are rendered.
import { useLayoutEffect, useRef, useState, type UIEvent } from "react";

export const rowHeight = 26;
export const overscan = 10;
/** The editor of a row, 32 px and its rule below (the stylesheet's `.row-editor`), floats over the row. */
export const editorHeight = 33;

/**
 * Where the editor of the row at `index` of `count` sits in the rows box: over its row and 3 px of the
 * row above (4 of the one below), never past the list's end, so the list's height stays as it is.
 */
export function editorTop(index: number, count: number): number {
  return Math.max(0, Math.min(index * rowHeight - 3, count * rowHeight - editorHeight));
}

/**
 * The room kept under the edited row while its editor is taller than a row's editor (its split panel open): the
 * rows below then start 4 px above the editor's bottom, as they do under an editor of the usual height.
 */
export function roomBelowEditor(index: number, count: number, height: number): number {
  if (height <= editorHeight) return 0;
  return Math.max(0, editorTop(index, count) + height - 4 - (index + 1) * rowHeight);
}

/** The rows of the window [first, end) for a scroll top and view height. */
export function rowWindow(scrollTop: number, height: number, count: number): { first: number; end: number } {
  // A list that shrank (a filter) under an old scroll position shows its last rows, not an empty window.
  const top = Math.min(scrollTop, Math.max(0, count * rowHeight - height));
  const first = Math.max(0, Math.floor(top / rowHeight) - overscan);
  const end = Math.min(count, Math.ceil((top + height) / rowHeight) + overscan);
  return { first, end: Math.max(first, end) };
}

/** What the rows shown are (the account's own, or the matches of a filter) and where a view of them starts. */
export interface RowSet {
  key: string;
  from: "top" | "end";
}

/**
 * `loaded` changes identity when rows arrive. A new `set` (the first rows, another filter) starts a
 * view of its own where it says: a position kept from other rows would show a stretch of the list
 * that the new rows may not reach. Rows of the same set that arrive (an edit saved, the rest of the
 * page) keep the view. `count` includes the room kept for rows still to come; `olderArrived` rows that
 * came in above the ones already shown beyond that room move the view by as much, so the rows in view
 * stay where they are.
 */
export function useRowWindow(loaded: unknown, count: number, set: RowSet, olderArrived = 0) {
  const rowsRef = useRef<HTMLDivElement>(null);
  const placed = useRef<string | null>(null);
  const shifted = useRef<unknown>(undefined);
  const [view, setView] = useState({ top: 0, height: 600 });

  // Before the frame is painted, so no step shows a jump.
  useLayoutEffect(() => {
    const el = rowsRef.current;
    if (!el || loaded === undefined) return;
    if (placed.current !== set.key) {
      placed.current = set.key;
      el.scrollTop = set.from === "end" ? el.scrollHeight : 0;
    } else if (olderArrived !== 0 && shifted.current !== loaded) {
      shifted.current = loaded;
      // From the stored position, not the element's: a browser that anchors the scroll
      // position itself has then moved it already.
      el.scrollTop = Math.max(0, Math.min(view.top + olderArrived * rowHeight, el.scrollHeight - el.clientHeight));
    } else return;
    setView({ top: el.scrollTop, height: el.clientHeight || 600 });
    // Only new rows or another set move the view; `view` is the position they arrived at.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [loaded, set.key]);

  const scrollIntoView = (index: number) => {
    const el = rowsRef.current;
    if (!el) return;
    const top = index * rowHeight;
    if (top < el.scrollTop) el.scrollTop = top;
    else if (top + rowHeight > el.scrollTop + el.clientHeight) el.scrollTop = top + rowHeight - el.clientHeight;
    setView({ top: el.scrollTop, height: el.clientHeight });
  };

  const onScroll = (e: UIEvent<HTMLDivElement>) =>
    setView({ top: e.currentTarget.scrollTop, height: e.currentTarget.clientHeight });

  return { rowsRef, onScroll, scrollIntoView, ...rowWindow(view.top, view.height, count) };
}
