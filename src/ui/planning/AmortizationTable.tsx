// The schedule card of the loan screen: every payment (rows already due greyed)
// or the payments summed by calendar year. A schedule may have 5,200 rows and is
// rebuilt on every keystroke, so the payment table scrolls in its own box and
// renders only the rows in view (all of them while printing).
import { memo, useEffect, useLayoutEffect, useRef, useState } from "react";
import type { AmortizationSchedule } from "../../planning/amortization";
import { formatMoney } from "../../money/format";
import { scheduleByYear } from "./loanForm";

const overscan = 12;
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
  const count = schedule.rows.length;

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
            <tbody>
              {first > 0 && <tr aria-hidden="true" className="spacer" style={{ height: first * rowHeight }} />}
              {schedule.rows.slice(first, end).map((r) => (
                <tr key={r.n} aria-rowindex={r.n + 1} className={r.date <= today ? "pay skip" : "pay"}>
                  <td className="r num">{r.n}</td>
                  <td>{r.date}</td>
                  <td className="r num">{m(r.payment)}</td>
                  <td className="r num">{m(r.interest)}</td>
                  <td className="r num">{m(r.principal)}</td>
                  <td className="r num">{m(r.balance)}</td>
                </tr>
              ))}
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
