// The budget screen: the budget report of a month or a year in the base
// currency, one editable row per budget with its progress and even pace, the
// income budgets, spending no budget covers, the year's month-by-month bars,
// and adding, suggesting and exporting budgets. Every change runs through `act`,
// so one Ctrl+Z undoes it.
import { useId, useState } from "react";
import { toCsv } from "../../books/csv";
import { saveTextFile } from "../shell/dialogs";
import { errorText } from "../../core/desktop";
import { currencyDigits } from "../../money/currency";
import { addMonths, todayIso } from "../../money/dates";
import { formatAmount } from "../../money/format";
import { parseAmount } from "../../money/parse";
import {
  budgetHistory, budgetReport, evenPace, monthRange, setBudget, setBudgetRollover, suggestIncomeBudgets,
  suggestSpendingBudgets, type BudgetPeriod, type BudgetReport, type BudgetReportRow,
} from "../../reports/budgets";
import { useApp } from "../shell/context";
import { Money, MoneyCell, NameCell } from "../shell/pieces";
import { useAsync } from "../shell/useAsync";
import { BudgetBar, BudgetHistoryChart, BudgetRowEditor, monthNames, plainBudgetAmount } from "./budgetPieces";
import { typedInMessage } from "../../money/typedText";
import { useEntryRow } from "../shell/useEntryRow";
import { RefusalLine } from "../register/RefusalLine";
import { useOnePress } from "../shell/useOnePress";
import { formatCount } from "../../money/count";

export const budgetTexts = {
  positive: "Enter a positive amount, or clear it to remove the budget",
  pick: "Pick a category",
  noCategory: (text: string) => `No category named "${typedInMessage(text)}"`,
  amount: "Enter the budget amount",
  nothingToSuggest: "No unbudgeted spending or income in the last 3 months to base a suggestion on",
  empty: "No budgets yet. Add one below, or use “Suggest budgets” to start from your average spending and income.",
  note:
    "A budget covers the category and its subcategories; refunds reduce spending; transfers and investment cash movements don't count. Income categories get an expected amount instead (received vs expected). Yearly budgets are spread evenly across months. ↻ rollover (monthly spending budgets) carries what's left, or overspent, into the next month, starting from the month you turn it on. Ctrl+Z undoes budget changes.",
} as const;

type View = "month" | "year";

function range(view: View, anchor: string): { from: string; to: string } {
  return view === "month" ? monthRange(anchor) : { from: `${anchor.slice(0, 4)}-01-01`, to: `${anchor.slice(0, 4)}-12-31` };
}

export function BudgetPage() {
  const { db, version, cats, fx, act, notify } = useApp();
  const today = todayIso();
  const thisMonth = `${today.slice(0, 7)}-01`;
  const [view, setView] = useState<View>("month");
  const [anchor, setAnchor] = useState(thisMonth);
  const [add, setAdd] = useState<{ category: string; amount: string; period: BudgetPeriod }>({
    category: "", amount: "", period: "monthly",
  });
  const listId = useId();
  const base = fx.base;
  const step = 10 ** currencyDigits(base);
  const { from, to } = range(view, anchor);
  const report = useAsync(() => budgetReport(db, from, to), [db, version, from, to]);
  const history = useAsync(
    () => (view === "year" ? budgetHistory(db, Number(anchor.slice(0, 4))) : Promise.resolve(null)),
    [db, version, view, anchor],
  );
  const showPace = view === "month" && anchor.slice(0, 7) === today.slice(0, 7);
  const paceOf = (total: number) => (showPace && total > 0 ? evenPace(total, from, to, today) / total : null);

  const saveRow = (r: BudgetReportRow, text: string, period: BudgetPeriod): Promise<unknown> | undefined => {
    if (text.trim() === "") return act((t) => setBudget(t, r.categoryId, null, period), "Remove budget");
    const amount = parseAmount(text, base);
    if (amount === undefined || amount < 0) {
      notify(budgetTexts.positive);
      return;
    }
    return act((t) => setBudget(t, r.categoryId, amount, period), "Set budget");
  };

  // An entry row: the next budget is typed straight after Enter, so the boxes empty as the press is taken and a
  // refused budget comes back to be corrected; the period stays for the next one.
  const addBudget = useEntryRow({
    typed: add,
    cleared: { ...add, category: "", amount: "" },
    set: setAdd,
    empty: (a) => a.category.trim() === "" && a.amount.trim() === "",
    fault: (typed) => {
      const text = typed.category.trim();
      if (!cats.some((c) => c.path.toLowerCase() === text.toLowerCase()))
        return { message: text === "" ? budgetTexts.pick : budgetTexts.noCategory(text), field: "Category" };
      const amount = parseAmount(typed.amount, base);
      if (amount === undefined || amount < 0) return { message: budgetTexts.amount, field: "Amount" };
      return undefined;
    },
    add: (t, typed) => {
      const cat = cats.find((c) => c.path.toLowerCase() === typed.category.trim().toLowerCase());
      const amount = parseAmount(typed.amount, base);
      // Both were read by the fault above as the press was taken.
      if (!cat || amount === undefined) throw new Error(budgetTexts.noCategory(typed.category.trim()));
      return setBudget(t, cat.id, amount, typed.period);
    },
    label: "Set budget",
  });

  // Pressed again while its step is written, it would read the same budgets shown and write the same suggestions
  // again, as a second step that the one Ctrl+Z its notice offers leaves behind.
  const pressSuggest = useOnePress();
  const suggest = async () => {
    let added = 0;
    const shown = new Set(report?.rows.map((r) => r.categoryId));
    const ok = await act(async (t) => {
      const all = [...(await suggestSpendingBudgets(t, today, 3, step)), ...(await suggestIncomeBudgets(t, today, 3, step))];
      const fresh = all.filter((s) => !shown.has(s.categoryId));
      if (fresh.length === 0) throw new Error(budgetTexts.nothingToSuggest);
      for (const s of fresh) await setBudget(t, s.categoryId, s.amount, "monthly");
      added = fresh.length;
    }, "Suggest budgets");
    if (ok) notify(`Added ${formatCount(added)} budget${added === 1 ? "" : "s"} from your average monthly spending (Ctrl+Z to undo)`);
  };

  const exportCsv = async (rep: BudgetReport) => {
    const plain = (v: number) => plainBudgetAmount(v, base);
    const csv = toCsv(
      ["Type", "Category", "Period", `Budget per period (${base})`, `Budget ${from}..${to}`, "Rolled over", "Spent / received", "Remaining / still expected"],
      rep.rows.map((r) => [r.kind, r.path, r.period, plain(r.amount), plain(r.budget), r.rollover ? plain(r.carry) : "", plain(r.spent), plain(r.remaining)]),
    );
    try {
      if (await saveTextFile(`budget-${from}-to-${to}.csv`, csv)) notify("Budget exported");
    } catch (e) {
      notify(errorText(e));
    }
  };

  const period = view === "month" ? `${monthNames[Number(anchor.slice(5, 7)) - 1]} ${anchor.slice(0, 4)}` : anchor.slice(0, 4);
  const move = (n: number) => setAnchor(addMonths(anchor, view === "month" ? n : 12 * n));

  return (
    <div className="page">
      <div className="page-head">
        <div>
          <h1>Budget</h1>
          <div className="sub">{`${from} → ${to} · amounts in ${base}`}</div>
        </div>
        <div className="tools">
          <span className="seg">
            <button type="button" className={view === "month" ? "on" : undefined} onClick={() => setView("month")}>
              Month
            </button>
            <button type="button" className={view === "year" ? "on" : undefined} onClick={() => setView("year")}>
              Year
            </button>
          </span>
          <span className="nav-period">
            <button type="button" aria-label="Previous period" onClick={() => move(-1)}>
              ‹
            </button>
            <b className="period-label">{period}</b>
            <button type="button" aria-label="Next period" onClick={() => move(1)}>
              ›
            </button>
          </span>
          {/* Keeps its place while this month shows, so that the buttons before it do not move when it comes. */}
          <button
            type="button"
            onClick={() => setAnchor(thisMonth)}
            style={anchor.slice(0, 7) === thisMonth.slice(0, 7) ? { visibility: "hidden" } : undefined}
          >
            Today
          </button>
          <button type="button" title="Monthly budgets from the last 3 full months, for categories without one" onClick={(e) => pressSuggest(e, "suggest", suggest)}>
            Suggest budgets
          </button>
          <button type="button" disabled={!report || report.rows.length === 0} onClick={() => report && void exportCsv(report)}>
            Export CSV
          </button>
        </div>
      </div>
      {report && (
        <div className="scroll">
          <Figures report={report} base={base} pace={paceOf(report.totalBudget)} />
          <BudgetTables report={report} view={view} base={base} paceOf={paceOf} onSave={saveRow}
            onRollover={(r) => act((t) => setBudgetRollover(t, r.categoryId, !r.rollover, from), r.rollover ? "Turn off rollover" : "Turn on rollover")} />
          <div className="row-flex add-budget" {...addBudget.rowProps}>
            <input
              className="category"
              aria-label="Category"
              placeholder="Category"
              list={listId}
              value={add.category}
              onChange={(e) => setAdd({ ...add, category: e.target.value })}
            />
            <datalist id={listId}>
              {cats.map((c) => (
                <option key={c.id} value={c.path} label={c.is_income ? "income" : undefined} />
              ))}
            </datalist>
            <input
              className="budget-input"
              aria-label="Amount"
              placeholder="Amount"
              value={add.amount}
              onChange={(e) => setAdd({ ...add, amount: e.target.value })}
              onKeyDown={(e) => {
                if (e.key === "Enter") addBudget.press();
              }}
            />
            <select aria-label="Period" value={add.period} onChange={(e) => setAdd({ ...add, period: e.target.value as BudgetPeriod })}>
              <option value="monthly">per month</option>
              <option value="yearly">per year</option>
            </select>
            <button type="button" className="primary" onClick={addBudget.press}>
              Add budget
            </button>
          </div>
          {addBudget.refusal && <RefusalLine refusal={addBudget.refusal} />}
          {report.unbudgeted.length > 0 && (
            <>
              <h3 className="section">Spending without a budget</h3>
              <table className="table compact">
                <tbody>
                  {report.unbudgeted.map((u) => (
                    <tr key={u.categoryId ?? 0}>
                      <NameCell text={u.path} />
                      <MoneyCell v={u.spent} />
                      <td className="r">
                        {u.categoryId !== null && (
                          <button
                            type="button"
                            className="small"
                            onClick={() =>
                              setAdd({
                                category: u.path,
                                amount: plainBudgetAmount(Math.ceil(u.spent / report.months / step) * step, base),
                                period: "monthly",
                              })
                            }
                          >
                            Budget this
                          </button>
                        )}
                      </td>
                    </tr>
                  ))}
                </tbody>
              </table>
            </>
          )}
          {view === "year" && history && history.some((m) => m.budget > 0 || m.spent > 0) && (
            <BudgetHistoryChart months={history} base={base} />
          )}
          <p className="muted small">{budgetTexts.note}</p>
        </div>
      )}
    </div>
  );
}

function Figures({ report, base, pace }: { report: BudgetReport; base: string; pace: number | null }) {
  const left = report.totalBudget + report.totalCarry - report.totalSpent;
  const used = report.totalBudget > 0 ? report.totalSpent / report.totalBudget : 0;
  return (
    <div className="stats budget-stats">
      <div>
        <label>Budgeted</label>
        <Money v={report.totalBudget} />
      </div>
      <div>
        <label>Spent</label>
        <Money v={report.totalSpent} />
      </div>
      {report.totalCarry !== 0 && (
        <div>
          <label>Rolled over</label>
          <Money v={report.totalCarry} />
        </div>
      )}
      <div>
        <label>{left < 0 ? "Over by" : "Left"}</label>
        <span className={left < 0 ? "num neg" : "num ok"}>{formatAmount(Math.abs(left), base)}</span>
      </div>
      {report.incomeBudget > 0 && (
        <div>
          <label>Income received</label>
          <span className="num">{formatAmount(report.incomeReceived, base)}</span>{" "}
          <span className="muted">of {formatAmount(report.incomeBudget, base)}</span>
        </div>
      )}
      <div>
        <label>Not budgeted</label>
        <Money v={report.unbudgetedTotal} />
      </div>
      {report.totalBudget > 0 && (
        <div className="wide">
          {/* From the integer amounts, so 125.5 % rounds up rather than to a double's 125.4999. */}
          <label>{`${Math.round((100 * report.totalSpent) / report.totalBudget)}% of budget used`}</label>
          <BudgetBar ratio={used} pace={pace} />
        </div>
      )}
    </div>
  );
}

function BudgetTables(props: {
  report: BudgetReport;
  view: View;
  base: string;
  paceOf: (total: number) => number | null;
  onSave: (r: BudgetReportRow, text: string, period: BudgetPeriod) => unknown;
  onRollover: (r: BudgetReportRow) => unknown;
}) {
  const press = useOnePress(0, true);
  const { report, base } = props;
  const spending = report.rows.filter((r) => r.kind !== "income");
  const income = report.rows.filter((r) => r.kind === "income");
  const showCarry = spending.some((r) => r.rollover);
  const periodHead = props.view === "month" ? "This month" : "This year";
  const row = (r: BudgetReportRow, pace: number | null) => (
    <BudgetRowEditor key={r.categoryId} r={r} base={base} showCarry={showCarry} pace={pace}
      onSave={(text, period) => void props.onSave(r, text, period)}
      onRemove={(e) => press(e, `remove ${report.rows.indexOf(r)}`, () => props.onSave(r, "", r.period))}
      onRollover={(e) => press(e, `rollover ${report.rows.indexOf(r)}`, () => props.onRollover(r))} />
  );
  return (
    <>
      <table className="table budget-table">
        <thead>
          <tr>
            <th>Category</th>
            <th>Budget</th>
            <th>Per</th>
            <th className="r">{periodHead}</th>
            {showCarry && (
              <th className="r" title="Left over (+) or overspent (−) in earlier months">
                Rolled over
              </th>
            )}
            <th className="r">Spent</th>
            <th className="r">Remaining</th>
            <th>Progress</th>
            <th />
          </tr>
        </thead>
        <tbody>
          {report.rows.length === 0 && (
            <tr>
              <td colSpan={9} className="empty">
                {budgetTexts.empty}
              </td>
            </tr>
          )}
          {spending.map((r) => row(r, props.paceOf(r.budget + r.carry)))}
        </tbody>
        {spending.filter((r) => !r.nested).length > 1 && (
          <tfoot>
            <tr>
              <td>Total spending</td>
              <td />
              <td />
              <MoneyCell v={report.totalBudget} />
              {showCarry && (
                <MoneyCell v={report.totalCarry} />
              )}
              <MoneyCell v={report.totalSpent} />
              <MoneyCell v={report.totalBudget + report.totalCarry - report.totalSpent} />
              <td />
              <td />
            </tr>
          </tfoot>
        )}
      </table>
      {income.length > 0 && (
        <>
          <h3 className="section">Income</h3>
          <table className="table budget-table">
            <thead>
              <tr>
                <th>Category</th>
                <th>Expected</th>
                <th>Per</th>
                <th className="r">{periodHead}</th>
                {showCarry && <th />}
                <th className="r">Received</th>
                <th className="r">Still expected</th>
                <th>Progress</th>
                <th />
              </tr>
            </thead>
            <tbody>{income.map((r) => row(r, null))}</tbody>
          </table>
        </>
      )}
    </>
  );
}
