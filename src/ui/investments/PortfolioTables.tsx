// The realized gains of the year and the account's investment transactions,
// as the portfolio shows them below its holdings.
import type { Security } from "../../investments/actions";
import { actionLabels } from "../../investments/actions";
import type { AccountGain } from "../../investments/holdings";
import { deleteInvestmentTxn, type InvestmentRow } from "../../investments/investmentTxns";
import { formatAmount } from "../../money/format";
import { useApp } from "../shell/context";
import { useOnePress } from "../shell/useOnePress";
import { MoneyCell } from "../shell/pieces";
import { formatShares, price2 } from "./format";

export function RealizedTable(props: { rows: AccountGain[]; secs: Map<number, Security>; currencyOf: Map<number, string> }) {
  if (props.rows.length === 0) return <p className="muted">No sales this year.</p>;
  return (
    <table className="table compact realized">
      <thead>
        <tr>
          <th>Sold</th>
          <th>Security</th>
          <th>Acquired</th>
          <th className="r">Shares</th>
          <th className="r">Proceeds</th>
          <th className="r">Cost</th>
          <th className="r">Gain</th>
          <th>Term</th>
          <th>Note</th>
        </tr>
      </thead>
      <tbody>
        {props.rows.map((r, i) => {
          const cur = props.currencyOf.get(r.accountId) ?? "USD";
          const sec = props.secs.get(r.securityId);
          return (
            <tr key={`${r.accountId}:${r.sellId}:${r.lotId ?? "x"}:${i}`}>
              <td>{r.date}</td>
              <td>{sec?.symbol || sec?.name || ""}</td>
              <td>{r.acquired}</td>
              <td className="r num">{formatShares(r.qty)}</td>
              <MoneyCell v={r.proceeds} cur={cur} />
              <MoneyCell v={r.cost} cur={cur} />
              <MoneyCell v={r.gain} cur={cur} />
              <td>{r.longTerm ? "Long" : "Short"}</td>
              <td className="muted">{r.note ?? ""}</td>
            </tr>
          );
        })}
      </tbody>
    </table>
  );
}

export function TransactionsTable(props: { rows: InvestmentRow[]; currency: string }) {
  const { act } = useApp();
  const press = useOnePress(0, true);
  const amount = (v: number) => (v === 0 ? "" : formatAmount(v, props.currency));
  return (
    <table className="table compact inv-txns">
      <thead>
        <tr>
          <th>Date</th>
          <th>Action</th>
          <th>Security</th>
          <th className="r">Shares</th>
          <th className="r">Price</th>
          <th className="r">Fee</th>
          <th className="r">Amount</th>
          <th>Memo</th>
          <th />
        </tr>
      </thead>
      <tbody>
        {props.rows.map((r, i) => (
          <tr key={r.id}>
            <td>{r.date}</td>
            <td>{actionLabels[r.action]}</td>
            <td>{r.symbol || r.security}</td>
            <td className="r num">{r.qty === 0 ? "" : formatShares(r.qty)}</td>
            <td className="r num">{r.price === 0 ? "" : price2(r.price)}</td>
            <td className="r num">{amount(r.fee)}</td>
            <td className="r num">{amount(r.amount)}</td>
            <td className="muted">{r.memo ?? ""}</td>
            <td>
              <button type="button" className="ghost" title="Delete" aria-label="Delete" onClick={(e) => press(e, `delete ${i}`, () => act((t) => deleteInvestmentTxn(t, r.id)))}>
                ✕
              </button>
            </td>
          </tr>
        ))}
      </tbody>
    </table>
  );
}
