// The capital-gains tab of the reports screen: the figures a tax form asks for,
// a table for short-term and one for long-term sales in the form's lettered
// columns, and the sums per security. The reports screen owns the grouping and
// the account filter; this view shows and changes them.
import type { CapitalGainsReport, GainGroup, GainRow, GainTerm, GainTotals } from "../../reports/capitalGains";
import { formatMoney } from "../../money/format";
import { useApp } from "../shell/context";
import { Money, MoneyCell, NameCell } from "../shell/pieces";
import { MissingRates } from "./MissingRates";
import { formatCount } from "../../money/count";

const termHeadings: Record<GainTerm, string> = {
  short: "Part I — Short-term (held one year or less)",
  long: "Part II — Long-term (held more than one year)",
};

function TermCard({ term, rows, totals, base }: { term: GainTerm; rows: readonly GainRow[]; totals: GainTotals; base: string }) {
  return (
    <div className="card">
      <h3>
        {termHeadings[term]}{" "}
        <span className="muted">
          · {formatCount(rows.length)} row{rows.length === 1 ? "" : "s"}
        </span>
      </h3>
      <table className="table compact tax-table">
        <thead>
          <tr>
            <th>(a) Description</th>
            <th>(b) Acquired</th>
            <th>(c) Sold</th>
            <th className="r">(d) Proceeds</th>
            <th className="r">(e) Cost basis</th>
            <th>(f)</th>
            <th className="r">(g) Adjustment</th>
            <th className="r">(h) Gain or (loss)</th>
            <th>Account</th>
            <th>Note</th>
          </tr>
        </thead>
        <tbody>
          {rows.length === 0 && (
            <tr>
              <td colSpan={10} className="muted">
                None in this period.
              </td>
            </tr>
          )}
          {rows.map((r, i) => (
            <tr key={i}>
              <NameCell text={r.description} />
              <td>{r.acquired}</td>
              <td>{r.sold}</td>
              <MoneyCell v={r.proceedsBase} />
              <MoneyCell v={r.costBase} />
              <td>
                {r.code && (
                  <span className="tag warn" title="Possible wash sale: loss disallowed (estimate)">
                    {r.code}
                  </span>
                )}
              </td>
              <td className="r">{r.adjustmentBase !== 0 && <Money v={r.adjustmentBase} />}</td>
              <MoneyCell v={r.reportableBase} />
              <NameCell className="muted" text={r.account}>
                {r.currency !== base && (
                  <span className="tag" title={`Native: ${formatMoney(r.gain, r.currency)} gain`}>
                    {r.currency}
                  </span>
                )}
              </NameCell>
              <NameCell text={r.note ?? ""} />
            </tr>
          ))}
        </tbody>
        <tfoot>
          <tr>
            <td>Total</td>
            <td />
            <td />
            <MoneyCell v={totals.proceeds} />
            <MoneyCell v={totals.cost} />
            <td />
            <td className="r">{totals.adjustment !== 0 && <Money v={totals.adjustment} />}</td>
            <MoneyCell v={totals.reportable} />
            <td />
            <td />
          </tr>
        </tfoot>
      </table>
    </div>
  );
}

export function CapitalGainsTab(props: {
  report: CapitalGainsReport;
  group: GainGroup;
  setGroup: (g: GainGroup) => void;
  accountId: number;
  setAccountId: (id: number) => void;
}) {
  const { accounts } = useApp();
  const { report } = props;
  const investments = accounts.filter((a) => a.type === "investment");
  const wash = report.rows.some((r) => r.code === "W");
  return (
    <>
      <div className="row-flex">
        <div className="stats">
          <div>
            <label>Short-term</label>
            <Money v={report.short.reportable} />
          </div>
          <div>
            <label>Long-term</label>
            <Money v={report.long.reportable} />
          </div>
          <div>
            <label>Net gain (loss)</label>
            <Money v={report.total.reportable} />
          </div>
          {wash && (
            <div>
              <label>Wash-sale loss disallowed</label>
              <Money v={report.total.adjustment} />
            </div>
          )}
          <div>
            <label>Proceeds</label>
            <Money v={report.total.proceeds} />
          </div>
        </div>
        <div className="tools">
          <div className="seg" role="group" aria-label="Grouping">
            {(["lot", "sale"] as const).map((g) => (
              <button type="button" key={g} className={props.group === g ? "on" : undefined} aria-pressed={props.group === g} onClick={() => props.setGroup(g)}>
                {g === "lot" ? "By lot" : "By sale"}
              </button>
            ))}
          </div>
          <select aria-label="Investment account" value={props.accountId} onChange={(e) => props.setAccountId(Number(e.target.value))}>
            <option value={0}>All investment accounts</option>
            {investments.map((a) => (
              <option key={a.id} value={a.id}>
                {a.name}
              </option>
            ))}
          </select>
        </div>
      </div>
      <MissingRates codes={report.missingFx} />
      <TermCard term="short" rows={report.rows.filter((r) => r.term === "short")} totals={report.short} base={report.base} />
      <TermCard term="long" rows={report.rows.filter((r) => r.term === "long")} totals={report.long} base={report.base} />
      {report.bySecurity.length > 0 && (
        <div className="card">
          <h3>By security</h3>
          <table className="table compact">
            <thead>
              <tr>
                <th>Security</th>
                <th className="r">Short-term</th>
                <th className="r">Long-term</th>
                <th className="r">Total</th>
              </tr>
            </thead>
            <tbody>
              {report.bySecurity.map((s) => (
                <tr key={s.securityId}>
                  <td>
                    <b>{s.symbol}</b> <span className="muted">{s.name}</span>
                  </td>
                  <MoneyCell v={s.short} />
                  <MoneyCell v={s.long} />
                  <MoneyCell v={s.total} />
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      )}
      <p className="muted small">
        For reviewing Schedule D / Form 8949 — not tax advice. Amounts are in {report.base} (proceeds at the sale-date rate, cost at the purchase-date rate). Possible wash sales (code W) are flagged when the same security was bought within 30 days of a loss sale in any account in this file; the disallowed loss in (g) is an estimate, is not added to the replacement shares' basis, and cannot see accounts kept elsewhere. Broker basis-reporting boxes (A–F) are not computed; compare against your 1099-B. Long term = sold after the one-year anniversary of purchase.
      </p>
    </>
  );
}
