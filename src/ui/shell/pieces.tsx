// Small shared pieces of every screen: the dialog frame (with the notice above the
// dialog while it is open), the amount display, the cell of a name and the currency chooser.
import { Fragment, useContext, useId, type CSSProperties, type ReactNode } from "react";
import { formatMoney } from "../../money/format";
import { offeredCurrencies } from "../../books/fx";
import { AppContext } from "./context";
import { DialogNotice } from "./notices";

export function Modal(props: { title: string; onClose: () => void; children?: ReactNode; wide?: boolean }) {
  const titleId = useId();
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
          role="dialog"
          aria-labelledby={titleId}
          onKeyDown={(e) => {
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

export function CurrencySelect(props: { value: string; onChange: (code: string) => void; id?: string; label?: string }) {
  const codes = [props.value, ...offeredCurrencies.filter((c) => c !== props.value)];
  return (
    <select id={props.id} aria-label={props.label} value={props.value} onChange={(e) => props.onChange(e.target.value)}>
      {codes.map((c) => (
        <option key={c} value={c}>
          {c}
        </option>
      ))}
    </select>
  );
}
