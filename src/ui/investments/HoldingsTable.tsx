// The holdings table of the portfolio: one row per holding, largest market
// value first, that opens to show its lots, and a footer of totals in the base
// currency.
import { Fragment, useState } from "react";
import type { Security } from "../../investments/actions";
import type { Holding } from "../../investments/holdings";
import { fromMinor, toMinor } from "../../money/currency";
import { daysBetween } from "../../money/dates";
import { useApp } from "../shell/context";
import { Money, MoneyCell } from "../shell/pieces";
import { formatPercent, formatShares, price2 } from "./format";

export type ShownHolding = Holding & { baseValue: number; baseCost: number };

export function HoldingsTable(props: {
  holdings: ShownHolding[];
  secs: Map<number, Security>;
  one: boolean;
  suffix: string;
  totalValue: number;
  totalCost: number;
  today: string;
}) {
  const { fx, acctName } = useApp();
  const [open, setOpen] = useState<Set<string>>(new Set());
  const base = fx.base;
  const toggle = (key: string) =>
    setOpen((s) => {
      const next = new Set(s);
      if (next.has(key)) next.delete(key);
      else next.add(key);
      return next;
    });
  const columns = props.one ? 8 : 9;
  const gainPct = props.totalValue - props.totalCost;
  return (
    <table className="table holdings">
      <thead>
        <tr>
          <th>Security</th>
          {!props.one && <th>Account</th>}
          <th className="r">Shares</th>
          <th className="r">Price</th>
          <th className="r">Market value</th>
          <th className="r">Cost basis</th>
          <th className="r">Gain</th>
          <th className="r">Gain %</th>
          <th className="r">% of total</th>
        </tr>
      </thead>
      <tbody>
        {props.holdings.length === 0 && (
          <tr>
            <td colSpan={columns} className="muted">
              No holdings yet{props.one && " — use “+ Transaction” to record a buy, or Import a broker download"}.
            </td>
          </tr>
        )}
        {props.holdings.map((h) => {
          const key = `${h.accountId}:${h.securityId}`;
          const sec = props.secs.get(h.securityId);
          const isOpen = open.has(key);
          const share = props.totalValue === 0 ? "0%" : `${((h.baseValue / props.totalValue) * 100).toFixed(1)}%`;
          return (
            <Fragment key={key}>
              <tr className="clickable" onClick={() => toggle(key)}>
                <td>
                  <span className="caret">{isOpen ? "▾" : "▸"}</span>
                  <b>{sec?.symbol ?? ""}</b> <span className="muted">{sec?.name ?? ""}</span>
                  {h.currency !== base && (
                    <span className="tag" title="Native currency">
                      {h.currency}
                    </span>
                  )}
                </td>
                {!props.one && <td className="muted">{acctName.get(h.accountId) ?? ""}</td>}
                <td className="r num">{formatShares(h.qty)}</td>
                <td className="r num">{price2(h.price)}</td>
                <td className="r">
                  <Money v={h.value} cur={h.currency} />
                  {h.currency !== base && (
                    <div className="small muted">
                      <Money v={h.baseValue} cur={base} />
                    </div>
                  )}
                </td>
                <MoneyCell v={h.cost} cur={h.currency} />
                <MoneyCell v={h.gain} cur={h.currency} />
                <td className={`r num ${h.gain < 0 ? "neg" : "pos"}`}>{formatPercent(h.gain, h.cost)}</td>
                <td className="r num">{share}</td>
              </tr>
              {isOpen &&
                h.lots.map((l, i) => {
                  const value = toMinor(l.qty * (h.lotPrices[i] ?? h.price), h.currency);
                  const perShare = l.qty === 0 ? 0 : fromMinor(l.cost, h.currency) / l.qty;
                  return (
                    <tr className="lot" key={`${key}:${l.id}`}>
                      <td colSpan={props.one ? 1 : 2}>
                        Lot acquired {l.date} <span className="tag">{daysBetween(l.date, props.today) > 365 ? "Long" : "Short"}</span>
                      </td>
                      <td className="r num">{formatShares(l.qty)}</td>
                      <td className="r num">{price2(perShare)} cost</td>
                      <MoneyCell v={value} cur={h.currency} />
                      <MoneyCell v={l.cost} cur={h.currency} />
                      <MoneyCell v={value - l.cost} cur={h.currency} />
                      <td className="r num">{formatPercent(value - l.cost, l.cost)}</td>
                      <td />
                    </tr>
                  );
                })}
            </Fragment>
          );
        })}
      </tbody>
      <tfoot>
        <tr>
          <td colSpan={props.one ? 3 : 4}>Total{props.suffix}</td>
          <MoneyCell v={props.totalValue} cur={base} />
          <MoneyCell v={props.totalCost} cur={base} />
          <MoneyCell v={gainPct} cur={base} />
          <td className="r num">{formatPercent(gainPct, props.totalCost)}</td>
          <td />
        </tr>
      </tfoot>
    </table>
  );
}
