// The schedule card of the loan screen: every payment (rows already due greyed)
// or the payments summed by calendar year. It is memoised on the schedule, so a
// keystroke that leaves the schedule alone renders none of its rows.
import { memo, useState } from "react";
import type { AmortizationSchedule } from "../../planning/amortization";
import { formatMoney } from "../../money/format";
import { scheduleByYear } from "./loanForm";

export const AmortizationTable = memo(function AmortizationTable(props: {
  schedule: AmortizationSchedule;
  currency: string;
  today: string;
}) {
  const [byYear, setByYear] = useState(false);
  const { schedule, currency, today } = props;
  const m = (v: number) => formatMoney(v, currency);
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
        <table className="table compact amort-table">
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
            {schedule.rows.map((r) => (
              <tr key={r.n} className={r.date <= today ? "skip" : undefined}>
                <td className="r num">{r.n}</td>
                <td>{r.date}</td>
                <td className="r num">{m(r.payment)}</td>
                <td className="r num">{m(r.interest)}</td>
                <td className="r num">{m(r.principal)}</td>
                <td className="r num">{m(r.balance)}</td>
              </tr>
            ))}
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
      )}
    </div>
  );
});
