// The reports screen: a period (presets or two dates), a tab per report, the
// figures of all reports loaded together for the period, and the shown report
// exported as CSV or printed. Until a new load finishes the previous figures
// stay, and export works only on figures that finished loading, under the range
// they were loaded for.
import { useState } from "react";
import { categoryReportCsv, incomeExpenseCsv, netWorthCsv } from "../../books/csv";
import { loadFx } from "../../books/fx";
import { saveTextFile } from "../shell/dialogs";
import { errorText, isDesktop } from "../../core/desktop";
import { capitalGains, form8949Csv, type CapitalGainsReport, type GainGroup } from "../../reports/capitalGains";
import { incomeExpenseByMonth, spendingByCategory, type CategoryReportRow, type MonthIncomeExpense } from "../../reports/categories";
import { reportPeriods } from "../../reports/chart";
import { netWorthByMonth, type NetWorthPoint } from "../../reports/snapshots";
import { todayIso } from "../../money/dates";
import { useApp } from "../shell/context";
import { stillThere } from "../shell/gone";
import { useAsyncState } from "../shell/useAsync";
import { CapitalGainsTab } from "./CapitalGainsTab";
import { MissingRates } from "./MissingRates";
import { IncomeExpenseTab, NetWorthTab, SpendingTab } from "./tabs";

export type ReportTab = "spending" | "income" | "networth" | "tax";

export const reportTabs: ReadonlyArray<{ key: ReportTab; label: string }> = [
  { key: "spending", label: "Spending by category" },
  { key: "income", label: "Income vs expense" },
  { key: "networth", label: "Net worth" },
  { key: "tax", label: "Capital gains (tax)" },
];

interface Figures {
  from: string;
  to: string;
  base: string;
  spending: CategoryReportRow[];
  months: MonthIncomeExpense[];
  points: NetWorthPoint[];
  /** Loaded only on the capital-gains tab. */
  gains: CapitalGainsReport | null;
  /** Currencies met without any exchange rate. */
  missing: string[];
}

// The window's print dialog (GTK's) offers a PDF through its "Print to File" printer; a browser's through "Save as PDF".
const printHint = `Print, or choose ${isDesktop ? "“Print to File”" : "“Save as PDF”"} in the print dialog to save a PDF`;

export function ReportsPage() {
  const { db, version, notify, accounts } = useApp();
  const presets = reportPeriods(todayIso());
  const [tab, setTab] = useState<ReportTab>("spending");
  const [range, setRange] = useState({ from: presets[0]!.from, to: presets[0]!.to });
  const [group, setGroup] = useState<GainGroup>("lot");
  const [chosenAccount, setAccountId] = useState(0);
  const accountId = stillThere(chosenAccount, accounts, 0);
  const { from, to } = range;
  const { value: loadedFigures, loading } = useAsyncState(async (): Promise<Figures> => {
    // One converter for all three, so its list of missing rates covers them all.
    const fx = await loadFx(db);
    const spending = await spendingByCategory(db, from, to, fx);
    const months = await incomeExpenseByMonth(db, from, to, fx);
    const points = await netWorthByMonth(db, from, to, fx);
    const gains = tab === "tax" ? await capitalGains(db, from, to, { group, accountId: accountId || null }) : null;
    return { from, to, base: fx.base, spending, months, points, gains, missing: [...fx.missing].sort() };
  }, [db, version, from, to, tab, group, accountId]);
  const figures = loadedFigures ?? null;

  const preset = presets.find((p) => p.from === from && p.to === to)?.name ?? "Custom";

  async function exportCsv() {
    if (!figures) return;
    let text: string;
    if (tab === "tax") text = figures.gains ? form8949Csv(figures.gains) : "";
    else if (tab === "spending") text = categoryReportCsv(figures.spending, figures.base);
    else if (tab === "income") text = incomeExpenseCsv(figures.months, figures.base);
    else text = netWorthCsv(figures.points, figures.base);
    if (text === "") return;
    const name = tab === "tax" ? "capital-gains-8949" : tab;
    try {
      if (await saveTextFile(`${name}-${figures.from}-to-${figures.to}.csv`, text)) notify("Report exported");
    } catch (e) {
      notify(errorText(e));
    }
  }

  let body = null;
  if (figures) {
    const empty = figures.spending.length === 0 && figures.months.every((m) => m.income === 0 && m.expense === 0);
    if (tab === "tax")
      body = figures.gains && (
        <CapitalGainsTab report={figures.gains} group={group} setGroup={setGroup} accountId={accountId} setAccountId={setAccountId} />
      );
    else if (tab !== "networth" && empty)
      body = (
        <div className="card empty">
          <p>
            No categorised income or spending between {figures.from} and {figures.to}.
          </p>
          <p className="muted">Pick another period above, or import transactions first.</p>
        </div>
      );
    else if (tab === "spending") body = <SpendingTab rows={figures.spending} />;
    else if (tab === "income") body = <IncomeExpenseTab months={figures.months} />;
    else body = <NetWorthTab points={figures.points} />;
  }

  return (
    <div className="page reports">
      <div className="page-head">
        <div>
          <h1>Reports</h1>
          <div className="sub">
            {from} → {to}
          </div>
        </div>
        <div className="seg" role="group" aria-label="Report">
          {reportTabs.map((t) => (
            <button
              type="button"
              key={t.key}
              className={tab === t.key ? "on" : undefined}
              aria-pressed={tab === t.key}
              onClick={() => setTab(t.key)}
            >
              {t.label}
            </button>
          ))}
        </div>
        <div className="tools">
          <select
            aria-label="Period"
            value={preset}
            onChange={(e) => {
              const p = presets.find((x) => x.name === e.target.value);
              if (p) setRange({ from: p.from, to: p.to });
            }}
          >
            <option value="Custom">Custom</option>
            {presets.map((p) => (
              <option key={p.name} value={p.name}>
                {p.name}
              </option>
            ))}
          </select>
          <input
            type="date"
            aria-label="From"
            value={from}
            onChange={(e) => e.target.value && setRange({ from: e.target.value, to })}
          />
          <input
            type="date"
            aria-label="To"
            value={to}
            onChange={(e) => e.target.value && setRange({ from, to: e.target.value })}
          />
          <button type="button" disabled={loading || !figures} onClick={() => void exportCsv()}>
            Export CSV
          </button>
          <button type="button" title={printHint} onClick={() => window.print()}>
            Print / PDF
          </button>
        </div>
      </div>
      <div className="scroll">
        {figures && tab !== "tax" && <MissingRates codes={figures.missing} />}
        {body}
      </div>
    </div>
  );
}
