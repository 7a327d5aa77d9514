// A text field with a list of suggestions, our own rather than a datalist: the
// browser's list behaves differently in WebKitGTK and Chromium, and there Enter
// on a highlighted suggestion reached the editor and saved the half-typed row.
// While the list is open the field owns Up, Down, Enter, Tab and Escape; with it
// closed every key goes on to the editor (Enter saves, Escape cancels).
import { useId, useState, type KeyboardEvent } from "react";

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

export function SuggestInput(props: {
  /** The field's name; none while the field waits hidden (the register's idle row editor). */
  label: string | undefined;
  value: string;
  options: readonly string[];
  onChange: (value: string) => void;
  onBlur?: () => void;
  onFocus?: () => void;
  placeholder?: string | undefined;
}) {
  const listId = useId();
  const [open, setOpen] = useState(false);
  const [active, setActive] = useState(-1);
  const shown = open ? matchSuggestions(props.options, props.value) : [];
  const isOpen = shown.length > 0;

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
      if (active >= 0 && active < shown.length) take(shown[active]!);
      else close();
    } else if (e.key === "Tab") {
      if (active >= 0 && active < shown.length) take(shown[active]!);
      else close();
    }
  };

  return (
    <div className="suggest">
      <input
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
        <ul className="suggest-list" role="listbox" id={listId} aria-label={`${props.label} suggestions`}>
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
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
