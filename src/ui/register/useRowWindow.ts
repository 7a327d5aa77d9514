// The register's virtual rows: which rows are in view of the scrolled box, the
// newest (bottom) rows shown when rows first arrive, and scrolling a selected
// row into view. Only the rows of the window are rendered.
import { useLayoutEffect, useRef, useState, type UIEvent } from "react";

export const rowHeight = 26;
export const overscan = 10;

/** The rows of the window [first, end) for a scroll top and view height. */
export function rowWindow(scrollTop: number, height: number, count: number): { first: number; end: number } {
  // A list that shrank (a filter) under an old scroll position shows its last rows, not an empty window.
  const top = Math.min(scrollTop, Math.max(0, count * rowHeight - height));
  const first = Math.max(0, Math.floor(top / rowHeight) - overscan);
  const end = Math.min(count, Math.ceil((top + height) / rowHeight) + overscan);
  return { first, end: Math.max(first, end) };
}

/** `loaded` changes identity when rows arrive; the first arrival scrolls to the end. */
export function useRowWindow(loaded: unknown, count: number) {
  const rowsRef = useRef<HTMLDivElement>(null);
  const scrolledToEnd = useRef(false);
  const [view, setView] = useState({ top: 0, height: 600 });

  // The newest rows are at the bottom: show them when the rows first arrive.
  useLayoutEffect(() => {
    const el = rowsRef.current;
    if (!el || loaded === undefined || scrolledToEnd.current) return;
    scrolledToEnd.current = true;
    el.scrollTop = el.scrollHeight;
    setView({ top: el.scrollTop, height: el.clientHeight || 600 });
  }, [loaded]);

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
