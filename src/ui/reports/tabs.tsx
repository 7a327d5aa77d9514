// The three report views of the reports screen: spending by category (bars and
// a table), income against expense by month (paired bars and a table) and net
// worth by month end (lines over a filled area and a table).
import type { CategoryReportRow, MonthIncomeExpense } from "../../reports/categories";
import { chartMargin, chartScale, labelShown, linePath, monthLabel, plotWidth } from "../../reports/chart";
import type { NetWorthPoint } from "../../reports/snapshots";
import { formatMoney } from "../../money/format";
import { useApp } from "../shell/context";
import { Money, MoneyCell } from "../shell/pieces";
import { AxisLabel, ChartFrame, HBar, Legend } from "./charts";

export function SpendingTab({ rows }: { rows: readonly CategoryReportRow[] }) {
  const top = rows.filter((r) => r.depth === 0);
  const total = top.reduce((s, r) => s + r.total, 0);
  const scale = Math.max(1, ...top.map((r) => r.total));
  const share = (v: number) => (total === 0 ? "0%" : `${((v / total) * 100).toFixed(1)}%`);
  return (
    <div className="two-col">
      <div className="card">
        <h3>
          Top categories{" "}
          <span className="muted">
            · total <Money v={total} />
          </span>
        </h3>
        {top.slice(0, 12).map((r) => (
          <HBar key={r.id ?? "none"} label={r.path} fraction={Math.max(0, r.total) / scale} amount={r.total} />
        ))}
      </div>
      <div className="card">
        <table className="table compact">
          <thead>
            <tr>
              <th>Category</th>
              <th className="r">Amount</th>
              <th className="r">%</th>
            </tr>
          </thead>
          <tbody>
            {rows.map((r) => (
              <tr key={r.id ?? "none"} className={r.depth === 0 ? "parent" : "child"}>
                <td style={{ paddingLeft: 8 + 18 * r.depth }}>{r.path.slice(r.path.lastIndexOf(":") + 1)}</td>
                <MoneyCell v={r.total} />
                <td className="r">{share(r.total)}</td>
              </tr>
            ))}
          </tbody>
          <tfoot>
            <tr>
              <td>Total spending</td>
              <MoneyCell v={total} />
              <td />
            </tr>
          </tfoot>
        </table>
      </div>
    </div>
  );
}

const savingsRate = (income: number, expense: number) =>
  income === 0 ? "—" : `${Math.round(((income - expense) / income) * 100)}%`;

export function IncomeExpenseTab({ months }: { months: readonly MonthIncomeExpense[] }) {
  const base = useApp().fx.base;
  const top = Math.max(1, ...months.flatMap((m) => [m.income, m.expense]));
  const scale = chartScale(top);
  const slot = plotWidth / Math.max(1, months.length);
  const bar = Math.max(2, slot / 2 - 3);
  const zero = scale.y(0);
  const totals = months.reduce((s, m) => ({ income: s.income + m.income, expense: s.expense + m.expense }), {
    income: 0,
    expense: 0,
  });
  return (
    <>
      <div className="card">
        <h3>
          Income vs expense{" "}
          <Legend items={[{ label: "Income", cls: "inc" }, { label: "Expense", cls: "exp" }]} />
        </h3>
        <ChartFrame scale={scale} currency={base} label="Income vs expense">
          {months.map((m, i) => {
            const x0 = chartMargin.left + i * slot;
            const inc = scale.y(Math.max(0, m.income));
            const exp = scale.y(Math.max(0, m.expense));
            return (
              <g key={m.month}>
                {m.income > 0 && (
                  <rect className="inc" x={x0 + 2} y={inc} width={bar} height={zero - inc}>
                    <title>{`${m.month} income ${formatMoney(m.income, base)}`}</title>
                  </rect>
                )}
                {m.expense > 0 && (
                  <rect className="exp" x={x0 + 2 + bar + 1} y={exp} width={bar} height={zero - exp}>
                    <title>{`${m.month} expense ${formatMoney(m.expense, base)}`}</title>
                  </rect>
                )}
                {labelShown(i, months.length, 2) && <AxisLabel x={x0 + slot / 2}>{monthLabel(m.month)}</AxisLabel>}
              </g>
            );
          })}
        </ChartFrame>
      </div>
      <div className="card">
        <table className="table compact">
          <thead>
            <tr>
              <th>Month</th>
              <th className="r">Income</th>
              <th className="r">Expense</th>
              <th className="r">Net</th>
              <th className="r">Savings rate</th>
            </tr>
          </thead>
          <tbody>
            {months.map((m) => (
              <tr key={m.month}>
                <td>{monthLabel(m.month)}</td>
                <MoneyCell v={m.income} />
                <MoneyCell v={m.expense} />
                <MoneyCell v={m.income - m.expense} />
                <td className="r">{savingsRate(m.income, m.expense)}</td>
              </tr>
            ))}
          </tbody>
          <tfoot>
            <tr>
              <td>Total</td>
              <MoneyCell v={totals.income} />
              <MoneyCell v={totals.expense} />
              <MoneyCell v={totals.income - totals.expense} />
              <td className="r">{savingsRate(totals.income, totals.expense)}</td>
            </tr>
          </tfoot>
        </table>
      </div>
    </>
  );
}

export function NetWorthTab({ points }: { points: readonly NetWorthPoint[] }) {
  const base = useApp().fx.base;
  const values = points.flatMap((p) => [p.net, p.assets, -p.liabilities]);
  const scale = chartScale(Math.max(1, ...values), Math.min(0, ...values));
  const x = (i: number) => chartMargin.left + (plotWidth * i) / Math.max(1, points.length - 1);
  const line = (v: (p: NetWorthPoint) => number) => linePath(points.map((p, i) => [x(i), scale.y(v(p))]));
  const first = points[0]?.net ?? 0;
  const last = points[points.length - 1]?.net ?? 0;
  const netLine = line((p) => p.net);
  const area =
    points.length > 0 ? `${netLine} L${x(points.length - 1)},${scale.y(0)} L${x(0)},${scale.y(0)} Z` : "";
  return (
    <>
      <div className="card">
        <h3>
          Net worth <Money v={last} />{" "}
          <span className="muted">
            ({last >= first ? "+" : ""}
            {formatMoney(last - first, base)} over period)
          </span>{" "}
          <Legend
            items={[
              { label: "Assets", cls: "inc" },
              { label: "Liabilities", cls: "exp" },
              { label: "Net worth", cls: "net" },
            ]}
          />
        </h3>
        <ChartFrame scale={scale} currency={base} label="Net worth">
          {points.length > 0 && <path className="area" d={area} />}
          <path className="ln inc" d={line((p) => p.assets)} />
          <path className="ln exp" d={line((p) => -p.liabilities)} />
          <path className="ln net" d={netLine} />
          {points.map((p, i) =>
            labelShown(i, points.length, 3) ? (
              <AxisLabel key={p.date} x={x(i)}>
                {monthLabel(p.date)}
              </AxisLabel>
            ) : null,
          )}
        </ChartFrame>
      </div>
      <div className="card">
        <table className="table compact">
          <thead>
            <tr>
              <th>Month end</th>
              <th className="r">Assets</th>
              <th className="r">Liabilities</th>
              <th className="r">Net worth</th>
            </tr>
          </thead>
          <tbody>
            {[...points].reverse().map((p) => (
              <tr key={p.date}>
                <td>{p.date}</td>
                <MoneyCell v={p.assets} />
                <MoneyCell v={-p.liabilities} />
                <MoneyCell v={p.net} />
              </tr>
            ))}
          </tbody>
        </table>
      </div>
    </>
  );
}
