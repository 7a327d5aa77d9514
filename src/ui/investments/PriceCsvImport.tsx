// The import tab of the price dialog: a price file chosen or pasted, previewed
// per symbol, each symbol matched to a security (or skipped), then saved as one
// undo step.
import { useMemo, useState } from "react";
import { errorText } from "../../core/desktop";
import type { Security } from "../../investments/actions";
import { parsePriceCsv } from "../../investments/priceFile";
import { noSymbolText, previewPriceImport, savePrices } from "../../investments/prices";
import type { DateOrder } from "../../money/dates";
import { useApp } from "../shell/context";
import { useAsync } from "../shell/useAsync";
import { plural, price2 } from "./format";
import { formatCount } from "../../money/count";

const orderWords: Record<DateOrder, string> = { DMY: "day/month/year", YMD: "year-month-day", MDY: "month/day/year" };

const secLabel = (s: Security) => (s.symbol ? `${s.symbol} — ${s.name}` : s.name);

export function PriceCsvImport({ secs, onDone }: { secs: Security[]; onDone: () => void }) {
  const { db, version, refresh, notify } = useApp();
  const [text, setText] = useState("");
  const [order, setOrder] = useState<DateOrder | "auto">("auto");
  const [fileSecurity, setFileSecurity] = useState("");
  const [choices, setChoices] = useState<Record<string, string>>({});
  const parsed = useMemo(() => (text.trim() === "" ? null : parsePriceCsv(text, order)), [text, order]);
  const preview = useAsync(async () => (parsed ? previewPriceImport(db, parsed.quotes) : []), [db, version, parsed]) ?? [];

  const choiceOf = (symbol: string, matched: number | null): string =>
    choices[symbol] ?? (symbol === "" ? fileSecurity : matched === null ? "" : String(matched));
  const count = preview.reduce((s, p) => {
    const c = choiceOf(p.symbol, p.securityId);
    return c !== "" && c !== "skip" ? s + p.count : s;
  }, 0);

  const run = async () => {
    if (!parsed) return;
    const mapping: Record<string, number | null> = {};
    for (const p of preview) {
      const c = choiceOf(p.symbol, p.securityId);
      if (c === "skip") mapping[p.symbol] = null;
      else if (c !== "") mapping[p.symbol] = Number(c);
    }
    try {
      const res = await savePrices(db, parsed.quotes, mapping);
      refresh();
      let note = `Saved ${formatCount(res.saved)} price${plural(res.saved)}`;
      if (res.unknown.length > 0) note += ` · no security with symbol ${res.unknown.join(", ")}`;
      if (parsed.warnings.length > 0) note += ` · ${formatCount(parsed.warnings.length)} row(s) skipped`;
      notify(note);
      onDone();
    } catch (e) {
      notify(errorText(e));
    }
  };

  const chosenForFile = secs.find((s) => String(s.id) === fileSecurity);
  return (
    <div className="price-import">
      <div className="row-flex">
        <label>
          CSV file{" "}
          <input
            type="file"
            aria-label="Price CSV"
            accept=".csv,.txt"
            onChange={(e) => {
              const f = e.target.files?.[0];
              if (!f) return;
              void f.text().then((t) => {
                setChoices({});
                setText(t);
              });
            }}
          />
        </label>
        <label>
          Dates{" "}
          <select aria-label="Date order" value={order} onChange={(e) => setOrder(e.target.value as DateOrder | "auto")}>
            <option value="auto">Detect</option>
            <option value="MDY">MM/DD/YYYY</option>
            <option value="DMY">DD/MM/YYYY</option>
            <option value="YMD">YYYY-MM-DD</option>
          </select>
        </label>
      </div>
      <textarea
        className="paste"
        rows={4}
        aria-label="Paste prices"
        placeholder={"…or paste rows here, e.g.\nSymbol,Date,Price\nAAPL,2024-01-05,185.25"}
        value={text}
        onChange={(e) => {
          setChoices({});
          setText(e.target.value);
        }}
      />
      <p className="muted small">
        Symbol, Date, Price columns (any order, extra columns ignored), Quicken's price export ("AAPL",185.25,"1/05/24"),
        or one security's history (Date, Close) from your broker. Same-date prices are replaced.
      </p>
      {parsed && (
        <>
          {parsed.needsSymbol && (
            <div className="card warn">
              This file has no symbol column. Prices are for:{" "}
              <select aria-label="Security for this file" value={fileSecurity} onChange={(e) => setFileSecurity(e.target.value)}>
                <option value="">Choose…</option>
                {secs.map((s) => (
                  <option key={s.id} value={s.id}>
                    {secLabel(s)}
                  </option>
                ))}
              </select>
            </div>
          )}
          <table className="table compact price-preview">
            <thead>
              <tr>
                <th>In file</th>
                <th>Security</th>
                <th className="r">Prices</th>
                <th>Dates</th>
                <th className="r">Latest</th>
                <th className="r">Replaces</th>
              </tr>
            </thead>
            <tbody>
              {preview.map((p) => (
                <tr key={p.symbol}>
                  <td>
                    <b>{p.symbol === "" ? noSymbolText : p.symbol}</b>
                  </td>
                  <td>
                    {p.symbol === "" ? (
                      <span className="muted">{chosenForFile ? chosenForFile.name : "choose above"}</span>
                    ) : (
                      <select
                        aria-label={`Security for ${p.symbol}`}
                        value={choiceOf(p.symbol, p.securityId)}
                        onChange={(e) => setChoices((c) => ({ ...c, [p.symbol]: e.target.value }))}
                      >
                        <option value="">{p.securityId === null ? "— no match —" : ""}</option>
                        {secs.map((s) => (
                          <option key={s.id} value={s.id}>
                            {secLabel(s)}
                          </option>
                        ))}
                        <option value="skip">Skip</option>
                      </select>
                    )}
                  </td>
                  <td className="r num">{p.count}</td>
                  <td>{p.first === p.last ? p.first : `${p.first} → ${p.last}`}</td>
                  <td className="r num">{price2(p.lastPrice)}</td>
                  <td className="r muted">{p.replaces === 0 ? "" : p.replaces}</td>
                </tr>
              ))}
            </tbody>
          </table>
          {parsed.warnings.length > 0 && (
            <p className="muted small">
              {parsed.warnings.slice(0, 3).join(" · ")}
              {parsed.warnings.length > 3 && ` · and ${formatCount(parsed.warnings.length - 3)} more`}
            </p>
          )}
          <p className="small">Dates read as {orderWords[parsed.order]}.</p>
        </>
      )}
      <div className="modal-foot">
        <button type="button" className="primary" disabled={!parsed || parsed.quotes.length === 0} onClick={() => void run()}>
          Import {count === 0 ? "" : `${formatCount(count)} `}price{plural(count)}
        </button>
      </div>
    </div>
  );
}
