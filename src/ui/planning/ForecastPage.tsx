// The cash-flow forecast screen: the horizon and account choice, today's, the
// lowest and the final total, a warning per account projected below zero, and
// every projected event with the account's running balance.
import { useState } from "react";
import { formatMoney } from "../../money/format";
import { cashFlowForecast, defaultForecastDays, forecastAccountTypes, forecastHorizons } from "../../planning/forecast";
import { useApp } from "../shell/context";
import { stillThere } from "../shell/gone";
import { Money, MoneyCell } from "../shell/pieces";
import { useAsync } from "../shell/useAsync";
import { ForecastChart } from "./ForecastChart";

const horizonLabel = (days: number) => (days === 365 ? "1 year" : `${days} days`);

export function ForecastPage() {
  const { db, version, accounts, acctName, fx, nav } = useApp();
  const [horizon, setHorizon] = useState(defaultForecastDays);
  const [chosen, setAccount] = useState(0);
  const account = stillThere(chosen, accounts, 0);
  const f = useAsync(
    () => cashFlowForecast(db, { days: horizon, accountIds: account === 0 ? null : [account] }),
    [db, version, horizon, account],
  );
  const currencyOf = new Map(accounts.map((a) => [a.id, a.currency]));
  const typeOf = new Map(accounts.map((a) => [a.id, a.type]));
  const base = f?.base ?? fx.base;

  return (
    <div className="page">
      <div className="page-head">
        <div>
          <h1>Cash-flow forecast</h1>
          <div className="sub">
            {f ? `${f.from} → ${f.to}` : ""} · from scheduled bills & deposits and future-dated transactions
          </div>
        </div>
        <div className="tools">
          <span className="seg">
            {forecastHorizons.map((d) => (
              <button type="button" key={d} className={d === horizon ? "on" : undefined} onClick={() => setHorizon(d)}>
                {horizonLabel(d)}
              </button>
            ))}
          </span>
          <select aria-label="Forecast account" value={String(account)} onChange={(e) => setAccount(Number(e.target.value))}>
            <option value="0">All cash & credit accounts</option>
            {accounts
              .filter((a) => !a.closed && forecastAccountTypes.includes(a.type))
              .map((a) => (
                <option key={a.id} value={String(a.id)}>
                  {a.name}
                </option>
              ))}
          </select>
          <button type="button" onClick={() => nav({ name: "bills" })}>
            Edit schedule…
          </button>
        </div>
      </div>
      {f && (
        <div className="scroll">
          <div className="callouts">
            <div className="card">
              <label className="muted small">Today</label>
              <div className="num big">{formatMoney(f.totalStart, base)}</div>
            </div>
            <div className={f.totalLow < 0 ? "card warn" : "card"}>
              <label className="muted small">Lowest point</label>
              <div className="num big">{formatMoney(f.totalLow, base)}</div>
              <div className="muted small">{f.totalLowDate}</div>
            </div>
            <div className="card">
              <label className="muted small">{`In ${horizon} days`}</label>
              <div className="num big">{formatMoney(f.totalEnd, base)}</div>
              <div className="muted small">
                {(f.totalEnd >= f.totalStart ? "+" : "") + formatMoney(f.totalEnd - f.totalStart, base)}
              </div>
            </div>
          </div>
          {f.accounts
            .filter((a) => a.firstNegative !== null)
            .map((a) => (
              <div key={a.accountId} className="card warn forecast-warn">
                <b>{a.name}</b> is projected to go below zero on <b>{a.firstNegative}</b> (lowest{" "}
                {formatMoney(a.low, a.currency)} on {a.lowDate}).
              </div>
            ))}
          <ForecastChart points={f.daily} low={{ total: f.totalLow, date: f.totalLowDate }} cur={base} />
          {f.events.length === 0 ? (
            <div className="empty">
              <p>{`Nothing scheduled in the next ${horizon} days.`}</p>
              <p className="muted">
                Add bills and paychecks in Bills & reminders (or accept the suggestions there) and they'll show up here.
              </p>
            </div>
          ) : (
            <table className="table compact forecast-table">
              <thead>
                <tr>
                  <th>Date</th>
                  <th>Payee</th>
                  {account === 0 && <th>Account</th>}
                  <th />
                  <th className="r">Amount</th>
                  <th className="r">Account balance</th>
                </tr>
              </thead>
              <tbody>
                {f.events.map((e, i) => {
                  const cur = currencyOf.get(e.accountId) ?? base;
                  const cls = [
                    e.balance < 0 && typeOf.get(e.accountId) !== "credit" ? "neg-bal" : "",
                    e.overdue ? "overdue-ev" : "",
                  ].filter(Boolean).join(" ");
                  return (
                    <tr key={i} className={cls || undefined}>
                      <td className="nowrap">
                        {e.date}
                        {e.overdue && <span className="tag">overdue</span>}
                      </td>
                      <td>{e.payee}</td>
                      {account === 0 && <td className="muted">{acctName.get(e.accountId) ?? ""}</td>}
                      <td className="muted">{e.kind}</td>
                      <MoneyCell v={e.amount} cur={cur} />
                      <td className="r bal">
                        <Money v={e.balance} cur={cur} />
                      </td>
                    </tr>
                  );
                })}
              </tbody>
            </table>
          )}
          <p className="muted small">
            {"Overdue bills that haven't been entered are assumed to be paid today. Spending that isn't scheduled (groceries, dining…) isn't projected"}
            {fx.missing.length > 0 ? ` · missing FX rate for ${fx.missing.join(", ")}` : ""}.
          </p>
        </div>
      )}
    </div>
  );
}
