// Bills & reminders: every schedule with its due state, entered, skipped or
// deleted through `act`, the schedules suggested from history, and the dialog
// that creates a schedule. Amounts show in their account's currency; the
// header's net converts each to the base currency before adding.
// A bill's buttons take one press at a time: a press while another is on its way,
// the second click of a double click, and within a double click's time after a
// press is taken the same button pressed again on the same bill (a second Enter)
// or on the row in its place (the bill that slid under the pointer) does nothing.
import { useRef, useState, type MouseEvent } from "react";
import type { DbHandle } from "../../core/db/db";
import {
  describeFrequency,
  deleteSchedule,
  enterSchedule,
  listSchedules,
  paidLoanBills,
  saveSchedule,
  scheduleSplits,
  skipSchedule,
  type ScheduleRecord,
} from "../../planning/schedules";
import { suggestSchedules, type ScheduleSuggestion } from "../../planning/suggest";
import { addDays, daysBetween, todayIso } from "../../money/dates";
import { useApp, type AppContextValue } from "../shell/context";
import { Money, MoneyCell, NameCell } from "../shell/pieces";
import { useAsync } from "../shell/useAsync";
import { ScheduleDialog } from "./ScheduleDialog";
import { formatCount } from "../../money/count";
import { pressQuietMs, useRowButtonHandOn } from "../shell/useOnePress";

/** The category cell of a schedule or suggestion: split, [transfer account], category path or nothing. */
export function scheduleCategoryText(
  s: Pick<ScheduleRecord, "category_id" | "transfer_account_id"> & { splits?: string | null },
  app: Pick<AppContextValue, "acctName" | "catPath">,
): string {
  if (s.splits && scheduleSplits({ splits: s.splits })) return "— Split —";
  if (s.transfer_account_id !== null) return `[${app.acctName.get(s.transfer_account_id) ?? ""}]`;
  if (s.category_id !== null) return app.catPath.get(s.category_id) ?? "";
  return "";
}


function dueNote(daysUntil: number): string {
  if (daysUntil < 0) return `${-daysUntil}d overdue`;
  if (daysUntil === 0) return "today";
  return `in ${daysUntil}d`;
}

export function BillsPage() {
  const app = useApp();
  const { db, version, act, accounts, acctName, fx } = app;
  const [dialog, setDialog] = useState(false);
  const busy = useRef(false);
  const taken = useRef({ button: "", id: -1, row: -1, until: 0 });
  const handOn = useRowButtonHandOn();
  const press: Press = (e, id, row, work) => {
    const last = taken.current;
    const button = e.currentTarget.textContent ?? "";
    const again = performance.now() < last.until && last.button === button && (last.id === id || last.row === row);
    if (e.detail > 1 || busy.current || again) return;
    handOn(e.currentTarget);
    busy.current = true;
    void act(work).finally(() => {
      busy.current = false;
      taken.current = { button, id, row, until: performance.now() + pressQuietMs };
    });
  };
  const loaded = useAsync(
    async () => {
      const today = todayIso();
      return { schedules: await listSchedules(db), paid: await paidLoanBills(db), suggestions: await suggestSchedules(db, today) };
    },
    [db, version],
  );
  if (!loaded) return <div className="page" />;

  const today = todayIso();
  const currencyOf = (accountId: number) => accounts.find((a) => a.id === accountId)?.currency ?? fx.base;
  // The bill of a loan paid off by hand has nothing to pay: it says so, with no amount and nothing to enter.
  const soon = loaded.schedules.filter((s) => s.next_date <= addDays(today, 30) && !loaded.paid.has(s.id));
  const net = soon.reduce((sum, s) => sum + fx.toBase(s.amount, currencyOf(s.account_id), today), 0);

  return (
    <div className="page">
      <div className="page-head">
        <div>
          <h1>Bills & reminders</h1>
          <div className="sub">
            {formatCount(soon.length)} due in the next 30 days · net <Money v={net} />
          </div>
        </div>
        <div className="tools">
          <button type="button" className="primary" onClick={() => setDialog(true)}>
            + Schedule
          </button>
        </div>
      </div>
      <div className="scroll">
        <table className="table">
          <thead>
            <tr>
              <th>Due</th>
              <th>Payee</th>
              <th>Account</th>
              <th>Category</th>
              <th>Frequency</th>
              <th className="r">Amount</th>
              <th />
            </tr>
          </thead>
          <tbody>
            {loaded.schedules.length === 0 && (
              <tr>
                <td colSpan={7} className="empty">
                  No scheduled transactions yet.
                </td>
              </tr>
            )}
            {loaded.schedules.map((s, row) => {
              const daysUntil = daysBetween(today, s.next_date);
              const paid = loaded.paid.has(s.id);
              const cls = paid ? undefined : daysUntil < 0 ? "overdue" : daysUntil <= s.remind_days ? "due" : undefined;
              return (
                <tr key={s.id} className={cls}>
                  <td className="nowrap">
                    {s.next_date} <span className="muted small">{paid ? "loan paid off" : dueNote(daysUntil)}</span>
                  </td>
                  <NameCell text={s.payee} />
                  <NameCell text={acctName.get(s.account_id) ?? ""} />
                  <NameCell className="muted" text={scheduleCategoryText(s, app)} />
                  <NameCell text={describeFrequency(s.freq, s.every)} />
                  {paid ? <td /> : <MoneyCell v={s.amount} cur={currencyOf(s.account_id)} />}
                  <td className="r nowrap">
                    {!paid && (
                      <>
                        <button type="button" className="primary small" onClick={(e) => press(e, s.id, row, (t) => enterSchedule(t, s.id))}>
                          Enter
                        </button>{" "}
                      </>
                    )}
                    <button type="button" className="small" onClick={(e) => press(e, s.id, row, (t) => skipSchedule(t, s.id))}>
                      Skip
                    </button>{" "}
                    <button
                      type="button"
                      className="ghost small"
                      title="Delete"
                      aria-label="Delete"
                      onClick={(e) => press(e, s.id, row, (t) => deleteSchedule(t, s.id))}
                    >
                      ✕
                    </button>
                  </td>
                </tr>
              );
            })}
          </tbody>
        </table>
        {loaded.suggestions.length > 0 && (
          <Suggestions suggestions={loaded.suggestions} currencyOf={currencyOf} press={press} />
        )}
      </div>
      {dialog && <ScheduleDialog initial={{ freq: "monthly", next_date: today }} onClose={() => setDialog(false)} />}
    </div>
  );
}

type Press = (e: MouseEvent<HTMLButtonElement>, id: number, row: number, work: (t: DbHandle) => Promise<unknown>) => void;

function Suggestions(props: { suggestions: ScheduleSuggestion[]; currencyOf: (accountId: number) => string; press: Press }) {
  const app = useApp();
  return (
    <>
      <h3 className="section">Suggested from your history</h3>
      <p className="muted">QIF exports don’t carry Quicken’s scheduled transactions; these repeat regularly in your data.</p>
      <table className="table compact">
        <tbody>
          {props.suggestions.map((s, row) => (
            <tr key={`${s.account_id}:${s.payee}`}>
              <NameCell text={s.payee} />
              <NameCell text={app.acctName.get(s.account_id) ?? ""} />
              <NameCell className="muted" text={scheduleCategoryText(s, app)} />
              <NameCell text={s.freq} />
              <td className="nowrap">next {s.next_date}</td>
              <MoneyCell v={s.amount} cur={props.currencyOf(s.account_id)} />
              <td className="r">
                <button type="button" className="small" onClick={(e) => props.press(e, -1 - row, row, (t) => saveSchedule(t, s))}>
                  Add
                </button>
              </td>
            </tr>
          ))}
        </tbody>
      </table>
    </>
  );
}
