// A text field with a list of suggestions, our own rather than a datalist: the
// browser's list behaves differently in WebKitGTK and Chromium, and there Enter
// on a highlighted suggestion reached the editor and saved the half-typed row, and
// Escape closing it went on to close the dialog around it.
// While the list is open the field owns Up, Down, Enter, Tab and Escape; with it
// closed every key goes on to the editor or dialog (Enter saves, Escape cancels).
// Enter on the open list takes what it holds as a Tab would, and tells `onEnter`
// (the payee field asks for the payee's fill there, as leaving it does).
// The list opens where the window has room for it: upward from a field near the
// window's bottom, leftward from one near its right edge, as wide as its entries.
import { useId, useLayoutEffect, useRef, useState, type CSSProperties, type KeyboardEvent } from "react";

const shownAtMost = 8;

/** The suggestions for a text: those that start with it first, then those that contain it. */
export function matchSuggestions(options: readonly string[], text: string, limit = shownAtMost): string[] {
  const needle = text.trim().toLowerCase();
  if (needle === "") return [];
  const starts: string[] = [];
  const contains: string[] = [];
  for (const o of options) {
    const at = o.toLowerCase().indexOf(needle);
    if (at === 0) starts.push(o);
    else if (at > 0 && contains.length < limit) contains.push(o);
    if (starts.length >= limit) break;
  }
  const found = [...starts, ...contains].slice(0, limit);
  // A list holding only what is already typed offers nothing and would swallow Enter.
  return found.length === 1 && found[0]!.toLowerCase() === needle ? [] : found;
}

export interface Box {
  top: number;
  bottom: number;
  left: number;
  right: number;
}

/**
 * Where a list of `size` opens from a field at `field` inside the visible `room` (the window, less what a scrolling
 * box around the field hides): below it, or above it when only there it fits or has more room; cut to that room's
 * height; moved left to end at the room's right edge.
 */
export function listPlacement(field: Box, size: { width: number; height: number }, room: Box): CSSProperties {
  const margin = 4;
  const below = room.bottom - field.bottom - margin;
  const above = field.top - room.top - margin;
  const up = size.height > below && above > below;
  const height = Math.max(0, up ? above : below);
  const place: CSSProperties = up ? { top: "auto", bottom: "100%", marginBottom: 1 } : {};
  if (size.height > height) place.maxHeight = height;
  const over = field.left + size.width - (room.right - margin);
  if (over > 0) place.left = -Math.max(0, Math.min(over, field.left - room.left - margin));
  return place;
}

/** The part of the window that `el` can show: the window, cut by every box around it that hides its overflow. */
function visibleRoom(el: HTMLElement): Box {
  const room = { top: 0, left: 0, bottom: window.innerHeight, right: window.innerWidth };
  for (let up = el.parentElement; up && up !== document.documentElement; up = up.parentElement) {
    const style = getComputedStyle(up);
    if (style.overflowX === "visible" && style.overflowY === "visible") continue;
    const r = up.getBoundingClientRect();
    room.top = Math.max(room.top, r.top);
    room.left = Math.max(room.left, r.left);
    room.bottom = Math.min(room.bottom, r.bottom);
    room.right = Math.min(room.right, r.right);
  }
  return room;
}

export function SuggestInput(props: {
  /** The field's name; none while the field waits hidden (the register's idle row editor). */
  label: string | undefined;
  value: string;
  options: readonly string[];
  onChange: (value: string) => void;
  onBlur?: () => void;
  onFocus?: () => void;
  /** Enter pressed on the open list, told the field's text as it then is. */
  onEnter?: (value: string) => void;
  placeholder?: string | undefined;
  autoFocus?: boolean;
  /** A muted note after a suggestion (a symbol's security name). */
  notes?: ReadonlyMap<string, string>;
}) {
  const listId = useId();
  const [open, setOpen] = useState(false);
  const [active, setActive] = useState(-1);
  const shown = open ? matchSuggestions(props.options, props.value) : [];
  const isOpen = shown.length > 0;
  const fieldRef = useRef<HTMLInputElement>(null);
  const listRef = useRef<HTMLUListElement>(null);
  const [place, setPlace] = useState<CSSProperties>({});
  const shownKey = shown.join("\n");
  // Measured before the list is painted, so it never shows on the side without room first.
  useLayoutEffect(() => {
    const field = fieldRef.current, list = listRef.current;
    if (!field || !list) return;
    const size = { width: list.offsetWidth, height: list.scrollHeight + 2 };
    setPlace(listPlacement(field.getBoundingClientRect(), size, visibleRoom(field)));
  }, [shownKey]);

  const close = () => {
    setOpen(false);
    setActive(-1);
  };
  const take = (value: string) => {
    props.onChange(value);
    close();
  };

  const onKeyDown = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === "ArrowDown" || e.key === "ArrowUp") {
      e.preventDefault();
      if (!isOpen) {
        setOpen(true);
        setActive(-1);
        return;
      }
      const last = shown.length - 1;
      if (e.key === "ArrowDown") setActive((a) => (a >= last ? 0 : a + 1));
      else setActive((a) => (a <= 0 ? last : a - 1));
      return;
    }
    if (!isOpen) return;
    if (e.key === "Escape") {
      e.preventDefault();
      e.stopPropagation();
      close();
    } else if (e.key === "Enter") {
      // Never a save while the list is open: Enter takes the highlighted one or just closes the list.
      e.preventDefault();
      e.stopPropagation();
      const typed = shown.find((o) => o.toLowerCase() === props.value.trim().toLowerCase());
      const value = active >= 0 && active < shown.length ? shown[active]! : (typed ?? props.value);
      if (value !== props.value) take(value);
      else close();
      props.onEnter?.(value);
    } else if (e.key === "Tab") {
      if (active >= 0 && active < shown.length) take(shown[active]!);
      else close();
    }
  };

  return (
    <div className="suggest">
      <input
        ref={fieldRef}
        autoFocus={props.autoFocus}
        role="combobox"
        aria-label={props.label}
        aria-autocomplete="list"
        aria-expanded={isOpen}
        aria-controls={isOpen ? listId : undefined}
        aria-activedescendant={isOpen && active >= 0 ? `${listId}-${active}` : undefined}
        autoComplete="off"
        placeholder={props.placeholder}
        value={props.value}
        onChange={(e) => {
          props.onChange(e.target.value);
          setOpen(true);
          setActive(-1);
        }}
        onKeyDown={onKeyDown}
        onFocus={props.onFocus}
        onBlur={() => {
          close();
          props.onBlur?.();
        }}
      />
      {isOpen && (
        <ul ref={listRef} className="suggest-list" style={place} role="listbox" id={listId} aria-label={`${props.label} suggestions`}>
          {shown.map((s, i) => (
            <li
              key={s}
              id={`${listId}-${i}`}
              role="option"
              aria-selected={i === active}
              // Taken on mouse-down so the field keeps the focus and the blur does not close the list first.
              onMouseDown={(e) => {
                e.preventDefault();
                take(s);
              }}
            >
              {s}
              {props.notes?.has(s) && <span className="muted">{` — ${props.notes.get(s)}`}</span>}
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
