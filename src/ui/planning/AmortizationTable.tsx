// The schedule card of the loan screen: every payment (rows already due greyed)
// or the payments summed by calendar year. A schedule may have 5,200 rows and is
// rebuilt on every keystroke, which must paint in the key's own frame: the
// payment table scrolls in its own box, renders only the rows in view (all of
// them while printing) and lays out in fixed columns.
import { memo, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import type { AmortizationRow, AmortizationSchedule } from "../../planning/amortization";
import { formatMoney } from "../../money/format";
import { scheduleByYear } from "./loanForm";

const overscan = 6;
/** Row height before one is measured (and where nothing is laid out). */
const assumedRowHeight = 24;

/** The rows [first, end) to render for a scroll position. */
export function amortizationWindow(top: number, height: number, rowHeight: number, count: number) {
  const first = Math.max(0, Math.floor(top / rowHeight) - overscan);
  const end = Math.min(count, Math.ceil((top + height) / rowHeight) + overscan);
  return { first, end: Math.max(first, end) };
}

function usePrinting(): boolean {
  const [printing, setPrinting] = useState(false);
  useEffect(() => {
    const on = () => setPrinting(true);
    const off = () => setPrinting(false);
    window.addEventListener("beforeprint", on);
    window.addEventListener("afterprint", off);
    return () => {
      window.removeEventListener("beforeprint", on);
      window.removeEventListener("afterprint", off);
    };
  }, []);
  return printing;
}

// Props are plain values, so a row whose figures a key did not change is not rendered again;
// the number and date cells, which a key in the amount or rate leaves alone, are kept as they are.
const PaymentRow = memo(function PaymentRow(props: AmortizationRow & { currency: string; skip: boolean }) {
  const m = (v: number) => formatMoney(v, props.currency);
  const number = useMemo(() => <td className="r num">{props.n}</td>, [props.n]);
  const date = useMemo(() => <td>{props.date}</td>, [props.date]);
  return (
    <tr aria-rowindex={props.n + 1} className={props.skip ? "pay skip" : "pay"}>
      {number}
      {date}
      <td className="r num">{m(props.payment)}</td>
      <td className="r num">{m(props.interest)}</td>
      <td className="r num">{m(props.principal)}</td>
      <td className="r num">{m(props.balance)}</td>
    </tr>
  );
});

// The same elements every render, so a keystroke's render skips the columns and headings.
const paymentColumns = (
  <>
    <colgroup>
      <col className="n" />
      <col className="date" />
      <col span={4} />
    </colgroup>
    <thead>
      <tr>
        <th className="r">#</th>
        <th>Date</th>
        <th className="r">Payment</th>
        <th className="r">Interest</th>
        <th className="r">Principal</th>
        <th className="r">Balance</th>
      </tr>
    </thead>
  </>
);

export const AmortizationTable = memo(function AmortizationTable(props: {
  schedule: AmortizationSchedule;
  currency: string;
  today: string;
}) {
  const [byYear, setByYear] = useState(false);
  const [view, setView] = useState({ top: 0, height: 480 });
  const [rowHeight, setRowHeight] = useState(assumedRowHeight);
  const box = useRef<HTMLDivElement>(null);
  const printing = usePrinting();
  const { schedule, currency, today } = props;
  const m = (v: number) => formatMoney(v, currency);
  const count = schedule.periods;

  useLayoutEffect(() => {
    const el = box.current;
    const row = el?.querySelector<HTMLElement>("tbody tr.pay");
    if (row && row.offsetHeight > 0 && row.offsetHeight !== rowHeight) setRowHeight(row.offsetHeight);
    if (el && el.clientHeight > 0 && el.clientHeight !== view.height) setView((v) => ({ ...v, height: el.clientHeight }));
  }, [rowHeight, view.height, byYear, count]);

  const { first, end } = printing ? { first: 0, end: count } : amortizationWindow(view.top, view.height, rowHeight, count);
  return (
    <div className="card">
      <h3 className="section">
        Schedule{" "}
        <span className="seg">
          <button type="button" className={byYear ? undefined : "on"} onClick={() => setByYear(false)}>
            Every payment
          </button>
          <button type="button" className={byYear ? "on" : undefined} onClick={() => setByYear(true)}>
            By year
          </button>
        </span>
      </h3>
      {byYear ? (
        <table className="table compact amort-table">
          <thead>
            <tr>
              <th>Year</th>
              <th className="r">Payments</th>
              <th className="r">Interest</th>
              <th className="r">Principal</th>
              <th className="r">Balance at year end</th>
            </tr>
          </thead>
          <tbody>
            {scheduleByYear(schedule).map((y) => (
              <tr key={y.year}>
                <td>{y.year}</td>
                <td className="r num">{y.payments}</td>
                <td className="r num">{m(y.interest)}</td>
                <td className="r num">{m(y.principal)}</td>
                <td className="r num">{m(y.balance)}</td>
              </tr>
            ))}
          </tbody>
        </table>
      ) : (
        <div
          className="amort-scroll"
          ref={box}
          onScroll={(e) => setView({ top: e.currentTarget.scrollTop, height: e.currentTarget.clientHeight })}
        >
          <table className="table compact amort-table" aria-rowcount={count + 2}>
            {paymentColumns}
            <tbody>
              {first > 0 && <tr aria-hidden="true" className="spacer" style={{ height: first * rowHeight }} />}
              {Array.from({ length: end - first }, (_, i) => {
                const r = schedule.row(first + i);
                return <PaymentRow key={r.n} {...r} currency={currency} skip={r.date <= today} />;
              })}
              {end < count && <tr aria-hidden="true" className="spacer" style={{ height: (count - end) * rowHeight }} />}
            </tbody>
            <tfoot>
              <tr>
                <td colSpan={2}>Total</td>
                <td className="r num">{m(schedule.totalPaid)}</td>
                <td className="r num">{m(schedule.totalInterest)}</td>
                <td className="r num">{m(schedule.totalPaid - schedule.totalInterest)}</td>
                <td />
              </tr>
            </tfoot>
          </table>
        </div>
      )}
    </div>
  );
});
