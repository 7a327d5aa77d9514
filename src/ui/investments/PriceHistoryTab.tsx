// The stored prices of one security, newest first, with the change against the
// next older one, deletion per date and the export of every stored price.
import { useState } from "react";
import { saveTextFile } from "../shell/dialogs";
import { errorText } from "../../core/desktop";
import type { Security } from "../../investments/actions";
import { deletePrice, exportPricesCsv, loadPriceHistory, savePrices } from "../../investments/prices";
import { httpClient } from "../../online/http";
import { fetchDailyHistory } from "../../online/quotes";
import { openQuoteKeyStore } from "../../online/secrets";
import { useApp } from "../shell/context";
import { useOnePress } from "../shell/useOnePress";
import { stillThere } from "../shell/gone";
import { useAsync } from "../shell/useAsync";
import { formatCount } from "../../money/count";

/** Four decimals, less one or two trailing zeros: 185.2500 → 185.25, 185.2000 → 185.20. */
export function historyPrice(p: number): string {
  return p.toFixed(4).replace(/0{1,2}$/, "");
}

export function PriceHistoryTab({ secs }: { secs: Security[] }) {
  const { db, version, act, notify } = useApp();
  const press = useOnePress(0, true);
  const [chosen, setChosen] = useState<number | undefined>(secs[0]?.id);
  const id = stillThere(chosen, secs, secs[0]?.id);
  const rows = useAsync(async () => (id === undefined ? [] : loadPriceHistory(db, id)), [db, version, id]) ?? [];
  const keyStored = useAsync(async () => (await (await openQuoteKeyStore(db)).where()) !== null, [db, version]) ?? false;
  const symbol = secs.find((s) => s.id === id)?.symbol?.trim() ?? "";

  const download = async () => {
    try {
      const key = await (await openQuoteKeyStore(db)).get();
      if (!key || !symbol || id === undefined) throw new Error("Save an Alpha Vantage key and give the security a symbol first");
      const closes = await fetchDailyHistory(httpClient, key, symbol);
      const upper = symbol.toUpperCase();
      const saved = await act((t) => savePrices(t, closes, { [upper]: id }), "Download price history");
      if (!saved) return;
      const range = closes.length > 0 ? ` (${closes[0]!.date} → ${closes[closes.length - 1]!.date})` : "";
      notify(`Saved ${formatCount(closes.length)} daily closes for ${upper}${range}`);
    } catch (e) {
      notify(errorText(e));
    }
  };

  const exportAll = async () => {
    try {
      if (await saveTextFile("prices.csv", await exportPricesCsv(db))) notify("Prices exported");
    } catch (e) {
      notify(errorText(e));
    }
  };

  return (
    <div className="price-history">
      <div className="row-flex">
        <label>
          Security{" "}
          <select aria-label="Security" value={id ?? ""} onChange={(e) => setChosen(Number(e.target.value))}>
            {secs.map((s) => (
              <option key={s.id} value={s.id}>
                {s.symbol ? `${s.symbol} — ${s.name}` : s.name}
              </option>
            ))}
          </select>
        </label>
        <button type="button" onClick={() => void exportAll()}>
          Export all prices (CSV)
        </button>
        {keyStored && symbol !== "" && (
          <button type="button" title="Latest 100 trading days from Alpha Vantage (one request)" onClick={() => void download()}>
            Download 100 days
          </button>
        )}
      </div>
      <div className="preview-wrap">
        {rows.length === 0 ? (
          <p className="muted">No stored prices (transaction prices are used until you add one).</p>
        ) : (
          <table className="table compact">
            <thead>
              <tr>
                <th>Date</th>
                <th className="r">Price</th>
                <th className="r">Change</th>
                <th />
              </tr>
            </thead>
            <tbody>
              {rows.map((r, i) => {
                const older = rows[i + 1];
                const lower = older !== undefined && r.price < older.price;
                const change =
                  older === undefined ? "" : `${lower ? "" : "+"}${(((r.price - older.price) / older.price) * 100).toFixed(2)}%`;
                return (
                  <tr key={r.date}>
                    <td>{r.date}</td>
                    <td className="r num">{historyPrice(r.price)}</td>
                    <td className={`r num ${lower ? "neg" : "pos"}`}>{change}</td>
                    <td>
                      <button
                        type="button"
                        className="ghost small"
                        aria-label={`Delete price ${r.date}`}
                        onClick={(e) => press(e, `delete ${i}`, () => act((t) => deletePrice(t, id!, r.date), "Delete price"))}
                      >
                        ✕
                      </button>
                    </td>
                  </tr>
                );
              })}
            </tbody>
          </table>
        )}
      </div>
    </div>
  );
}
