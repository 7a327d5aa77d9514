// Comparing the held share balances with a statement, given by the import
// screen or typed here, and adding the shares-in / shares-out rows that make
// them agree. Typed balances are kept per security id, so two securities of one
// name stay apart. Differences that could not be added stay listed with their
// reasons.
import { useState, type KeyboardEvent } from "react";
import { errorText } from "../../core/desktop";
import { listHoldings } from "../../investments/holdings";
import {
  addHoldingAdjustments, compareHoldings, type AdjustmentResult, type SkippedAdjustment, type StatementRow,
} from "../../investments/matchHoldings";
import { listSecurities } from "../../investments/securities";
import { parseDate, todayIso } from "../../money/dates";
import { numberField, readNumberField } from "../../money/parse";
import { useApp } from "../shell/context";
import { Modal } from "../shell/pieces";
import { useAsync } from "../shell/useAsync";
import { useSaveOnce } from "../shell/useSaveOnce";
import { formatShares, plural } from "./format";
import { formatCount } from "../../money/count";

export function MatchHoldingsDialog(props: { accountId: number; target?: StatementRow[]; onClose: () => void }) {
  const { db, version, refresh, notify } = useApp();
  const [typed, setTyped] = useState<Record<number, string>>({});
  const [otherSymbol, setOtherSymbol] = useState("");
  const [otherShares, setOtherShares] = useState("");
  const [date, setDate] = useState(todayIso());
  const [skipped, setSkipped] = useState<SkippedAdjustment[]>([]);
  const current = useAsync(async () => {
    const secs = new Map((await listSecurities(db)).map((s) => [s.id, s]));
    return (await listHoldings(db, props.accountId)).map((h) => {
      const s = secs.get(h.securityId);
      return { securityId: h.securityId, security: s?.name ?? "", symbol: s?.symbol ?? null, qty: h.qty };
    });
  }, [db, version, props.accountId]);

  const statement: StatementRow[] | undefined =
    props.target ??
    (current && [
      ...current.map((h) => {
        const text = typed[h.securityId];
        return { ...h, qty: text === undefined ? h.qty : readNumberField(text, "Shares").value ?? 0 };
      }),
      ...(() => {
        const sym = otherSymbol.trim().toUpperCase();
        const q = readNumberField(otherShares, "Shares").value;
        return sym && q !== undefined && q !== 0 ? [{ security: sym, symbol: sym, qty: q }] : [];
      })(),
    ]);
  const key = JSON.stringify(statement ?? null);
  const diffs = useAsync(
    async () => (statement ? compareHoldings(db, props.accountId, statement) : undefined),
    [db, version, props.accountId, key],
  );

  // Once per press: a second click or Enter while the first is on its way would add the differences read before it
  // again, doubling every adjustment. What could not be added stays listed; the dialog is then closed by hand.
  // The differences are those of the balances as typed when the press came: the list shown is read a moment after
  // each key, and a press straight after typing found the one of the text before it (typed 7, -5 shares added).
  const add = useSaveOnce(async () => {
    if (!diffs || !statement) return false;
    const day = parseDate(date) ?? todayIso();
    let result: AdjustmentResult;
    try {
      for (const text of [...Object.values(typed), otherShares]) numberField(text, "Shares");
      const now = await compareHoldings(db, props.accountId, statement);
      if (now.length === 0) return false;
      result = await addHoldingAdjustments(db, props.accountId, now, day);
    } catch (e) {
      notify(errorText(e));
      return false;
    }
    refresh();
    notify(`Added ${formatCount(result.added)} adjustment${plural(result.added)}`);
    // What could not be added stays in view with its reason.
    if (result.skipped.length > 0) setSkipped(result.skipped);
    else props.onClose();
    return true;
  });
  // Enter in a share balance or the date adds the adjustments, as the dialog's main button does.
  const addOnEnter = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key !== "Enter" || e.shiftKey) return;
    e.preventDefault();
    add();
  };

  const some = (diffs?.length ?? 0) > 0;
  return (
    <Modal title="Match holdings" onClose={props.onClose} wide>
      <p className="muted">
        {props.target ? "Your statement lists these share balances. " : "Enter the share balances from your latest statement. "}
        Differences become “shares in / shares out” adjustments (added shares are given the latest price as their cost
        basis; cash is not changed).
      </p>
      {!props.target && current && (
        <table className="table compact">
          <thead>
            <tr>
              <th>Security</th>
              <th className="r">In this app</th>
              <th className="r">Statement says</th>
            </tr>
          </thead>
          <tbody>
            {current.map((h) => (
              <tr key={h.securityId}>
                <td>
                  <b>{h.symbol ?? ""}</b> <span className="muted">{h.security}</span>
                </td>
                <td className="r num">{formatShares(h.qty)}</td>
                <td className="r">
                  <input
                    className="r"
                    style={{ width: 110 }}
                    aria-label={`Statement shares ${h.symbol || h.security}`}
                    value={typed[h.securityId] ?? String(h.qty)}
                    onChange={(e) => setTyped((t) => ({ ...t, [h.securityId]: e.target.value }))}
                    onKeyDown={addOnEnter}
                  />
                </td>
              </tr>
            ))}
            <tr>
              <td>
                <input placeholder="Other symbol" aria-label="Other symbol" value={otherSymbol} onChange={(e) => setOtherSymbol(e.target.value)} onKeyDown={addOnEnter} />
              </td>
              <td />
              <td className="r">
                <input
                  className="r"
                  style={{ width: 110 }}
                  placeholder="Shares"
                  aria-label="Shares"
                  value={otherShares}
                  onChange={(e) => setOtherShares(e.target.value)}
                  onKeyDown={addOnEnter}
                />
              </td>
            </tr>
          </tbody>
        </table>
      )}
      {diffs && !some && <p className="ok">✓ Holdings match.</p>}
      {diffs && some && (
        <>
          <h2 className="section">Adjustments</h2>
          <table className="table compact">
            <thead>
              <tr>
                <th>Security</th>
                <th className="r">In this app</th>
                <th className="r">Statement</th>
                <th className="r">Adjustment</th>
              </tr>
            </thead>
            <tbody>
              {diffs.map((d) => (
                <tr key={`${d.securityId ?? d.name}`}>
                  <td>
                    <b>{d.symbol ?? ""}</b> <span className="muted">{d.name}</span>
                  </td>
                  <td className="r num">{formatShares(d.have)}</td>
                  <td className="r num">{formatShares(d.want)}</td>
                  <td className={`r num ${d.diff < 0 ? "neg" : "pos"}`}>
                    {d.diff > 0 ? "+" : ""}
                    {formatShares(d.diff)}
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
        </>
      )}
      {skipped.length > 0 && (
        <div role="alert">
          <h2 className="section">Not added</h2>
          <ul>
            {skipped.map((k) => (
              <li key={`${k.symbol ?? ""}|${k.name}`}>
                <b>{k.symbol ?? ""}</b> <span className="muted">{k.name}</span>: {k.reason}
              </li>
            ))}
          </ul>
        </div>
      )}
      <div className="modal-foot">
        {some && (
          <label>
            Date <input type="date" value={date} onChange={(e) => setDate(e.target.value)} onKeyDown={addOnEnter} />
          </label>
        )}
        <button type="button" onClick={props.onClose}>
          {some ? "Not now" : "Close"}
        </button>
        {some && (
          <button type="button" className="primary" onClick={add}>
            Add adjustments
          </button>
        )}
      </div>
    </Modal>
  );
}
