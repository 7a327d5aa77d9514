// The price dialog: typing prices for a date, importing a price file, and the
// stored history of one security. Typed prices are saved all or none.
import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import { listHoldings } from "../../investments/holdings";
import { setPrice } from "../../investments/prices";
import { listSecurities } from "../../investments/securities";
import { parseTypedDate, todayIso } from "../../money/dates";
import { numberField, readNumberField } from "../../money/parse";
import { useApp } from "../shell/context";
import { Modal } from "../shell/pieces";
import { useAsync } from "../shell/useAsync";
import { OnlineQuotesCard } from "./OnlineQuotesCard";
import { PriceCsvImport } from "./PriceCsvImport";
import { PriceHistoryTab } from "./PriceHistoryTab";
import { useSaveOnce } from "../shell/useSaveOnce";
import { typedInMessage } from "../../money/typedText";
import { errorText } from "../../core/desktop";

const tabs = ["Enter prices", "Import CSV", "Price history"] as const;

export function UpdatePricesDialog({ onClose }: { onClose: () => void }) {
  const { db, version, act, notify } = useApp();
  const [tab, setTab] = useState<(typeof tabs)[number]>("Enter prices");
  const [date, setDate] = useState(todayIso());
  const [typed, setTyped] = useState<Record<number, string>>({});
  const data = useAsync(async () => {
    const secs = await listSecurities(db);
    const last = new Map<number, number>();
    for (const h of await listHoldings(db)) last.set(h.securityId, h.price);
    return { secs, last };
  }, [db, version]);
  const secs = data?.secs ?? [];
  // The dialog opens on its tab buttons while the securities load; once their price fields show, the first takes the
  // focus, so prices typed at once go into it. Not when the user has moved the focus on meanwhile.
  const firstPrice = useRef<HTMLInputElement>(null);
  const priceFocused = useRef(false);
  useEffect(() => {
    const field = firstPrice.current;
    if (priceFocused.current || !field) return;
    priceFocused.current = true;
    const at = document.activeElement;
    if (at === null || at === document.body || at.closest(".price-tabs")) field.focus();
  }, [secs.length]);

  /** The date and prices typed, or why they are refused and the label of the field to correct. */
  const read = (): { day: string; prices: Array<[number, number]> } | { message: string; field: string } => {
    const day = parseTypedDate(date);
    if (!day) return { message: "Invalid date", field: "Price date" };
    const prices: Array<[number, number]> = [];
    for (const s of secs) {
      const text = typed[s.id]?.trim() ?? "";
      if (text === "") continue;
      const field = `New price for ${s.symbol || s.name}`;
      let p: number | undefined;
      try {
        p = numberField(text, field);
      } catch (e) {
        return { message: errorText(e), field };
      }
      if (p === undefined || !(p > 0)) return { message: `"${typedInMessage(text)}" is not a price`, field };
      prices.push([s.id, p]);
    }
    return { day, prices };
  };

  const save = useSaveOnce(async () => {
    const typedIn = read();
    if ("message" in typedIn) {
      // Refused where it was typed: the focus goes to that field, not left on the last price typed.
      notify(typedIn.message);
      const field = document.querySelector<HTMLInputElement>(`[role="dialog"] input[aria-label="${CSS.escape(typedIn.field)}"]`);
      field?.focus();
      field?.select();
      return false;
    }
    const ok = await act(async (t) => {
      for (const [id, p] of typedIn.prices) await setPrice(t, id, typedIn.day, p);
    }, "Update prices");
    if (ok) onClose();
    return ok;
  });

  // Enter in the date or a price saves, as Save prices does (and as Enter saves in the other dialogs); the quotes
  // card between them keeps its own keys.
  const saveOnEnter = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key !== "Enter" || e.shiftKey) return;
    e.preventDefault();
    save();
  };

  return (
    <Modal title="Update prices" onClose={onClose} wide>
      <div className="seg price-tabs">
        {tabs.map((t) => (
          <button type="button" key={t} className={t === tab ? "on" : undefined} onClick={() => setTab(t)}>
            {t}
          </button>
        ))}
      </div>
      {tab === "Enter prices" && (
        <>
          <div className="form">
            <label>
              Price date
              <input aria-label="Price date" value={date} onChange={(e) => setDate(e.target.value)} onKeyDown={saveOnEnter} />
            </label>
          </div>
          <table className="table compact">
            <thead>
              <tr>
                <th>Security</th>
                <th className="r">Last</th>
                <th className="r">New price</th>
                <th className="r">Change</th>
              </tr>
            </thead>
            <tbody>
              {secs.map((s, i) => {
                const last = data?.last.get(s.id) ?? 0;
                const p = readNumberField(typed[s.id], "Price").value ?? 0;
                const change = p !== 0 && last !== 0 ? `${p >= last ? "+" : ""}${(((p - last) / last) * 100).toFixed(1)}%` : "";
                return (
                  <tr key={s.id}>
                    <td>
                      <b>{s.symbol ?? ""}</b> <span className="muted">{s.name}</span>
                    </td>
                    <td className="r num">{last ? last.toFixed(2) : "—"}</td>
                    <td className="r">
                      <input
                        ref={i === 0 ? firstPrice : undefined}
                        className="r"
                        aria-label={`New price for ${s.symbol || s.name}`}
                        value={typed[s.id] ?? ""}
                        onChange={(e) => setTyped((t) => ({ ...t, [s.id]: e.target.value }))}
                        onKeyDown={saveOnEnter}
                      />
                    </td>
                    <td className={`r num ${change.startsWith("-") ? "neg" : "pos"}`}>{change}</td>
                  </tr>
                );
              })}
            </tbody>
          </table>
          <OnlineQuotesCard />
          <div className="modal-foot">
            <button type="button" onClick={onClose}>
              Cancel
            </button>
            <button type="button" className="primary" onClick={save}>
              Save prices
            </button>
          </div>
        </>
      )}
      {tab === "Import CSV" && <PriceCsvImport secs={secs} onDone={onClose} />}
      {tab === "Price history" && <PriceHistoryTab secs={secs} />}
    </Modal>
  );
}
