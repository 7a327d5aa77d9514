// The currencies card of the settings screen: the base currency, the warning
// for currencies counted 1:1, and the exchange rates with their entry row.
import { useState, type KeyboardEvent } from "react";
import { deleteFxRate, listFxRates, offeredCurrencies, setBaseCurrency, setTypedFxRate, typedFxRateFault } from "../../books/fx";
import { todayIso } from "../../money/dates";
import { useApp } from "../shell/context";
import { CurrencySelect } from "../shell/pieces";
import { useAsync } from "../shell/useAsync";
import { useEntryRow } from "../shell/useEntryRow";
import { RefusalTableRow } from "../register/RefusalLine";
import { useOnePress } from "../shell/useOnePress";
import { formatCount } from "../../money/count";

/** Rates listed before "Show all" is pressed. */
const firstRates = 6;

export function CurrenciesCard() {
  const { db, accounts, fx, version, act } = useApp();
  const rates = useAsync(() => listFxRates(db), [db, version]) ?? [];
  const [showAll, setShowAll] = useState(false);
  const [currency, setCurrency] = useState(() => offeredCurrencies.find((c) => c !== fx.base)!);
  const [date, setDate] = useState(todayIso);
  const [rate, setRate] = useState("");

  const foreign = accounts.some((a) => a.currency !== fx.base);
  const shown = showAll ? rates : rates.slice(0, firstRates);
  const press = useOnePress(0, true);
  // The currency and date stay for the next rate; the rate typed is cleared as it is taken.
  const addRate = useEntryRow({
    typed: rate, cleared: "", set: setRate, empty: (r) => r.trim() === "",
    fault: (typed) => {
      const f = typedFxRateFault(date, typed);
      return f && { message: f.message, field: f.field === "date" ? "Rate date" : "Rate" };
    },
    add: (t, typed) => setTypedFxRate(t, currency, date, typed), label: "Exchange rate",
  });
  // Enter in the entry row's fields adds the rate, as the button does: a rate typed and left is not lost unsaid.
  const addOnEnter = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key !== "Enter") return;
    e.preventDefault();
    addRate.press();
  };

  return (
    <section className="card">
      <h2>Currencies</h2>
      <p className="row-flex">
        <label>
          Base currency for reports and totals{" "}
          <CurrencySelect
            value={fx.base}
            savesAtOnce
            onChange={(code) => void act((t) => setBaseCurrency(t, code), "Base currency")}
          />
        </label>
      </p>
      {foreign && fx.missing.length > 0 && (
        <p className="warn-text">
          No exchange rate yet for {fx.missing.join(", ")}: amounts are counted 1:1 until you add one.
        </p>
      )}
      <table className="table compact">
        <thead>
          <tr>
            <th>Currency</th>
            <th>From date</th>
            <th className="r">1 unit = {fx.base}</th>
            <th />
          </tr>
        </thead>
        <tbody>
          {!showAll && rates.length > firstRates && (
            <tr>
              <td colSpan={4}>
                <button type="button" className="ghost small" onClick={() => setShowAll(true)}>
                  Show all {formatCount(rates.length)} rates
                </button>
              </td>
            </tr>
          )}
          {shown.map((r, i) => (
            <tr key={`${r.currency} ${r.date}`}>
              <td>{r.currency}</td>
              <td>{r.date}</td>
              <td className="r num">{r.rate}</td>
              <td>
                <button
                  type="button"
                  className="ghost small"
                  aria-label={`Delete rate ${r.currency} ${r.date}`}
                  onClick={(e) => press(e, `delete ${i}`, () => act((t) => deleteFxRate(t, r.currency, r.date), "Delete rate"))}
                >
                  Delete
                </button>
              </td>
            </tr>
          ))}
          <tr {...addRate.rowProps}>
            <td>
              <CurrencySelect label="Rate currency" value={currency} onChange={setCurrency} />
            </td>
            <td>
              <input aria-label="Rate date" value={date} onChange={(e) => setDate(e.target.value)} onKeyDown={addOnEnter} />
            </td>
            <td className="r">
              <input
                aria-label="Rate"
                className="r"
                placeholder="e.g. 1.0850"
                value={rate}
                onChange={(e) => setRate(e.target.value)}
                onKeyDown={addOnEnter}
              />
            </td>
            <td>
              <button type="button" className="primary small" onClick={addRate.press}>
                Add rate
              </button>
            </td>
          </tr>
          <RefusalTableRow refusal={addRate.refusal} span={4} />
        </tbody>
      </table>
      <p className="small muted">
        Each account keeps its own currency. Reports, sidebar totals and net worth are converted to the base currency
        with the latest rate on or before each date. Transfers between currencies record both amounts.
      </p>
    </section>
  );
}
