// The pieces of the budget screen: the progress bar with its even-pace marker,
// one editable budget row, and the month-by-month bars of a year.
import { useRef, useState, type MouseEvent } from "react";
import { formatAmount } from "../../money/format";
import type { BudgetMonth, BudgetPeriod, BudgetReportRow } from "../../reports/budgets";
import { monthAbbrevs } from "../../reports/chart";
import { Legend } from "../reports/charts";
import { Money, MoneyCell, NameCell } from "../shell/pieces";
import { keepClosedChoice } from "../shell/savingSelect";

export const monthNames: readonly string[] = [
  "January", "February", "March", "April", "May", "June", "July", "August", "September", "October", "November", "December",
];

/** An amount as a form value or CSV cell: exact, without grouping commas. */
export function plainBudgetAmount(amount: number, currency: string): string {
  return formatAmount(amount, currency).replaceAll(",", "");
}

export function BudgetBar({ ratio, pace }: { ratio: number; pace: number | null }) {
  const state = ratio > 1 ? " over" : pace !== null && ratio > pace + 0.05 ? " ahead" : "";
  return (
    <div className="budget-bar" title={`${Math.round(100 * ratio)}%`}>
      <div className={`budget-fill${state}`} style={{ width: `${Math.min(1, Math.max(0, ratio)) * 100}%` }} />
      {pace !== null && (
        <div
          className="budget-pace"
          title="Where spending would be at an even pace today"
          style={{ left: `${Math.min(1, pace) * 100}%` }}
        />
      )}
    </div>
  );
}

/** Spent against budget and carry: 2 (a full, over bar) when there is spending and nothing to spend. */
export function rowRatio(r: Pick<BudgetReportRow, "budget" | "carry" | "spent">): number {
  const has = r.budget + r.carry;
  if (has > 0) return r.spent / has;
  return r.spent > 0 ? 2 : 0;
}

export function BudgetRowEditor(props: {
  r: BudgetReportRow;
  base: string;
  onSave: (text: string, period: BudgetPeriod) => void;
  /** The row's ✕ and ↻ pressed: guarded by the table, since the row under them changes as budgets go. */
  onRemove: (e: MouseEvent) => void;
  onRollover: (e: MouseEvent) => void;
  showCarry: boolean;
  pace: number | null;
}) {
  const { r, base } = props;
  const stored = plainBudgetAmount(r.amount, base);
  const [text, setText] = useState(stored);
  const [shown, setShown] = useState(stored);
  // The text Enter saved: leaving the field afterwards, or Enter again, does not save it a second time.
  const sent = useRef<string | null>(null);
  // A new stored amount (after a save, undo or reload) replaces what the box shows.
  if (shown !== stored) {
    setShown(stored);
    setText(stored);
    sent.current = null;
  }
  const spending = r.kind !== "income";
  const classes = [r.nested ? "nested" : "", spending && r.remaining < 0 ? "over" : ""].filter(Boolean).join(" ");
  return (
    <tr className={classes || undefined}>
      <NameCell text={r.path} style={{ paddingLeft: 8 + 16 * r.depth }}>
        {r.nested && (
          <span className="tag muted" title="Included in the parent category's budget">
            in parent
          </span>
        )}
      </NameCell>
      <td>
        <input
          className="budget-input"
          aria-label={`Budget for ${r.path}`}
          value={text}
          onChange={(e) => {
            sent.current = null;
            setText(e.target.value);
          }}
          onBlur={() => {
            if (text !== stored && text !== sent.current) props.onSave(text, r.period);
          }}
          // Enter saves and leaves the focus where it is, its text selected: a blur handed it to the page's body, and the
          // keys typed next (the Tab on to the next budget) went nowhere.
          onKeyDown={(e) => {
            if (e.key === "Enter") {
              if (text !== stored && text !== sent.current) props.onSave(text, r.period);
              sent.current = text;
              e.currentTarget.select();
            } else if (e.key === "Escape") setText(stored);
          }}
        />
      </td>
      <td>
        <select
          aria-label={`Period for ${r.path}`}
          value={r.period}
          onKeyDown={keepClosedChoice}
          onChange={(e) => props.onSave(text, e.target.value as BudgetPeriod)}
        >
          <option value="monthly">month</option>
          <option value="yearly">year</option>
        </select>
      </td>
      <MoneyCell v={r.budget} />
      {props.showCarry && <td className="r">{r.rollover && <Money v={r.carry} />}</td>}
      <MoneyCell v={r.spent} />
      <MoneyCell v={r.remaining} />
      <td>
        <BudgetBar ratio={rowRatio(r)} pace={props.pace} />
      </td>
      <td className="nowrap">
        {spending && r.period === "monthly" && (
          <button
            type="button"
            className={r.rollover ? "small rollover on" : "small rollover"}
            aria-pressed={r.rollover}
            aria-label={`Rollover for ${r.path}`}
            title={
              r.rollover
                ? "Rollover on: leftovers and overspending carry into next month (click to turn off)"
                : "Turn on rollover from this month"
            }
            onClick={props.onRollover}
          >
            ↻
          </button>
        )}
        <button
          type="button"
          className="ghost small"
          title="Remove budget"
          aria-label={`Remove budget for ${r.path}`}
          onClick={props.onRemove}
        >
          ✕
        </button>
      </td>
    </tr>
  );
}

export function BudgetHistoryChart({ months, base }: { months: readonly BudgetMonth[]; base: string }) {
  const top = Math.max(1, ...months.flatMap((m) => [m.budget, m.spent]));
  return (
    <div className="card budget-history">
      <h3 className="section">
        Budget vs actual by month{" "}
        <Legend items={[{ label: "Spent", cls: "inc" }, { label: "Budget", cls: "net" }]} />
      </h3>
      <div className="bh-bars" role="img" aria-label="Budget versus actual spending by month">
        {months.map((m) => (
          <div
            key={m.month}
            className="bh-month"
            title={`${m.month}: spent ${formatAmount(m.spent, base)} of ${formatAmount(m.budget, base)}`}
          >
            <div className="bh-plot">
              <div className={m.spent > m.budget ? "bh-spent over" : "bh-spent"} style={{ height: `${(m.spent / top) * 100}%` }} />
              {m.budget > 0 && <div className="bh-budget" style={{ bottom: `${(m.budget / top) * 100}%` }} />}
            </div>
            <span className="small muted">{monthAbbrevs[Number(m.month.slice(5, 7)) - 1]}</span>
          </div>
        ))}
      </div>
    </div>
  );
}
