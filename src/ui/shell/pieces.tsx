// Small shared pieces of every screen: the dialog frame (with the notice above the
// dialog while it is open), the amount display, the cell of a name and the currency chooser.
// The focus stays in an open dialog: Tab from its last field goes round to its first, so Enter
// and Escape never act on the page behind it.
import { Fragment, useContext, useEffect, useId, useLayoutEffect, useRef, useState, type CSSProperties, type KeyboardEvent as ReactKeyboardEvent, type ReactNode } from "react";
import { formatMoney } from "../../money/format";
import { offeredCurrencies } from "../../books/fx";
import { AppContext } from "./context";
import { DialogNotice } from "./notices";
import { keepClosedChoice } from "./savingSelect";
import { quietForAMoment } from "./useOnePress";

const tabStops = "a[href], button:not([disabled]), input:not([disabled]):not([type='hidden']), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex='-1'])";

/** Tab and Shift+Tab going round inside the dialog rather than out of it. */
function keepTabInside(e: ReactKeyboardEvent<HTMLDivElement>) {
  if (e.key !== "Tab" || e.defaultPrevented || e.ctrlKey || e.altKey || e.metaKey) return;
  const stops = [...e.currentTarget.querySelectorAll<HTMLElement>(tabStops)];
  const first = stops[0], last = stops[stops.length - 1];
  if (!first || !last) return;
  const at = document.activeElement;
  const wrapTo = e.shiftKey ? (at === first || at === e.currentTarget ? last : undefined) : at === last ? first : undefined;
  if (!wrapTo) return;
  e.preventDefault();
  wrapTo.focus();
}

/** Focuses the dialog's first field, else its close button; answers what took the focus. */
function focusFirst(box: HTMLElement): HTMLElement | undefined {
  const stops = [...box.querySelectorAll<HTMLElement>(tabStops)];
  const first = stops.find((el) => !el.closest(".modal-head")) ?? stops[0];
  first?.focus();
  return first;
}

export function Modal(props: { title: string; onClose: () => void; children?: ReactNode; wide?: boolean }) {
  const titleId = useId();
  const dialog = useRef<HTMLDivElement>(null);
  // What had the focus as the dialog opened (read before the dialog takes it): closed, the dialog hands it back
  // there, so the keys typed next (the register's arrows after the delete question) reach what they were meant for
  // instead of the page's body. Left alone when something else has taken the focus meanwhile.
  const [opener] = useState(() => document.activeElement);
  useEffect(
    () => () => {
      const at = document.activeElement;
      if ((at === null || at === document.body) && opener instanceof HTMLElement && opener !== document.body && opener.isConnected) {
        opener.focus();
        // The Enter or Space that closed the dialog, pressed twice, would press the button that opened it again.
        quietForAMoment(opener);
      }
    },
    [opener],
  );
  // A dialog whose fields take no focus of their own still takes it from the page: its first field, else its close button.
  useEffect(() => {
    const box = dialog.current;
    if (!box || box.contains(document.activeElement)) return;
    focusFirst(box);
  }, []);
  // A dialog that goes on to a next step (Enter in a field that the step takes away) keeps the focus too: left on the
  // page's body, Space and Escape would reach nothing and Tab the page behind the dialog.
  useLayoutEffect(() => {
    const box = dialog.current;
    const at = document.activeElement;
    if (!box || (at !== null && at !== document.body)) return;
    const first = focusFirst(box);
    // The Enter that went on, pressed twice, would press a button that took its place.
    if (first instanceof HTMLButtonElement) quietForAMoment(first);
  });
  return (
    <div
      className="modal-bg"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) props.onClose();
      }}
    >
      <div className="modal-stack">
        <DialogNotice />
        <div
          className={props.wide ? "modal wide" : "modal"}
          ref={dialog}
          role="dialog"
          aria-labelledby={titleId}
          tabIndex={-1}
          onKeyDown={(e) => {
            keepTabInside(e);
            // An Escape that something inside has taken (a suggestion list it closed) closes only that.
            if (e.key === "Escape" && !e.defaultPrevented) {
              e.stopPropagation();
              props.onClose();
            }
          }}
        >
          <div className="modal-head">
            <h2 id={titleId}>{props.title}</h2>
            <button type="button" className="ghost" aria-label="Close" onClick={props.onClose}>
              ✕
            </button>
          </div>
          {props.children}
        </div>
      </div>
    </div>
  );
}

export function Money({ v, cur }: { v: number; cur?: string | undefined }) {
  const app = useContext(AppContext);
  const code = cur ?? app?.fx.base ?? "USD";
  return <span className={v < 0 ? "num neg" : "num"}>{formatMoney(v, code)}</span>;
}

/** A right-aligned table cell holding one amount. */
export function MoneyCell({ v, cur }: { v: number; cur?: string | undefined }) {
  return (
    <td className="r">
      <Money v={v} cur={cur} />
    </td>
  );
}

/** A category path with a line break allowed after each ":", the places a path is read at. */
function pathBreaks(text: string): ReactNode {
  const parts = text.split(":");
  if (parts.length === 1) return text;
  return parts.map((p, i) => (
    <Fragment key={i}>
      {p}
      {i < parts.length - 1 && (
        <>
          :<wbr />
        </>
      )}
    </Fragment>
  ));
}

/**
 * A table cell of a name or a category path. It wraps between words and after a path's ":", never inside a
 * word: a word wider than its column is cut with an ellipsis, and the cell's title gives the whole text on
 * hover, as the register's columns do. What follows the text (a tag) stays beside it.
 */
export function NameCell(props: { text: string; className?: string; style?: CSSProperties; children?: ReactNode }) {
  return (
    <td className={props.className ? `name ${props.className}` : "name"} style={props.style} title={props.text || undefined}>
      <span>
        {pathBreaks(props.text)}
        {props.children}
      </span>
    </td>
  );
}

export function CurrencySelect(props: {
  value: string;
  onChange: (code: string) => void;
  id?: string;
  label?: string;
  /** The choice is saved as it is made: only a choice from the opened list changes it. */
  savesAtOnce?: boolean;
}) {
  const codes = [props.value, ...offeredCurrencies.filter((c) => c !== props.value)];
  return (
    <select
      id={props.id}
      aria-label={props.label}
      value={props.value}
      onKeyDown={props.savesAtOnce ? keepClosedChoice : undefined}
      onChange={(e) => props.onChange(e.target.value)}
    >
      {codes.map((c) => (
        <option key={c} value={c}>
          {c}
        </option>
      ))}
    </select>
  );
}
