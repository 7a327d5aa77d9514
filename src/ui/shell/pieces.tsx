// Small shared pieces of every screen: the dialog frame (with the notice above the
// dialog while it is open), the amount display and the currency chooser.
import { useContext, useId, type ReactNode } from "react";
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
