// Entering one investment transaction. The security is chosen by id: typing a
// symbol selects the security of that symbol, and the chooser beside it also
// offers securities without one; otherwise a new security is made from the
// symbol and name. A sale with open lots may name the lots it sells.
import { useRef, useState } from "react";
import { actionLabels, investmentActions, tradeAmount, type InvestmentAction } from "../../investments/actions";
import { openLots } from "../../investments/holdings";
import { saveInvestmentTxn } from "../../investments/investmentTxns";
import { ensureSecurity, listSecurities } from "../../investments/securities";
import { fromMinor } from "../../money/currency";
import { parseTypedDate, todayIso } from "../../money/dates";
import { formatAmount } from "../../money/format";
import { numberField, parseAmount, ratioField, readNumberField } from "../../money/parse";
import { useApp } from "../shell/context";
import { Modal } from "../shell/pieces";
import { SuggestInput } from "../shell/SuggestInput";
import { useAsync } from "../shell/useAsync";
import { formatShares, price2 } from "./format";
import { useSaveOnce } from "../shell/useSaveOnce";
import { amountRefusal } from "../register/editorForm";

export const requiredText = "Date and security are required";

interface Form {
  action: InvestmentAction;
  date: string;
  symbol: string;
  /** The chosen security's id, or "" for none. */
  chosen: string;
  name: string;
  qty: string;
  price: string;
  fee: string;
  amount: string;
  memo: string;
}

export function InvestmentTxnDialog({ accountId, onClose }: { accountId: number; onClose: () => void }) {
  const { db, version, accounts, act, notify } = useApp();
  const box = useRef<HTMLFormElement>(null);
  const currency = accounts.find((a) => a.id === accountId)?.currency || "USD";
  const secs = useAsync(() => listSecurities(db), [db]) ?? [];
  const [form, setForm] = useState<Form>({
    action: "buy", date: todayIso(), symbol: "", chosen: "", name: "", qty: "", price: "", fee: "", amount: "", memo: "",
  });
  const [lotMode, setLotMode] = useState<"fifo" | "specific">("fifo");
  const [picks, setPicks] = useState<Record<number, string>>({});
  const symbolNames = new Map(secs.flatMap((s) => (s.symbol ? [[s.symbol, s.name] as const] : [])));
  const symbols = [...symbolNames.keys()];

  const set = (patch: Partial<Form>) => setForm((f) => ({ ...f, ...patch }));
  const typed = form.symbol.trim().toUpperCase();
  const bySymbol = typed ? secs.find((s) => (s.symbol ?? "").toUpperCase() === typed) : undefined;
  const security = form.chosen !== "" ? secs.find((s) => String(s.id) === form.chosen) : bySymbol;
  const lotDate = parseTypedDate(form.date) ?? todayIso();
  const lots =
    useAsync(
      async () => (form.action === "sell" && security ? openLots(db, accountId, security.id, lotDate) : []),
      [db, version, accountId, security?.id, form.action, lotDate],
    ) ?? [];

  const a = form.action;
  const trade = a === "buy" || a === "sell" || a === "reinv";
  const auto = tradeAmount(
    {
      accountId, date: lotDate, action: a, securityId: 0,
      qty: readNumberField(form.qty, "Shares").value ?? 0, price: readNumberField(form.price, "Price").value ?? 0,
      fee: parseAmount(form.fee, currency) ?? 0,
      amount: form.amount.trim() === "" ? null : parseAmount(form.amount, currency) ?? null,
    },
    currency,
  );

  // A number typed into a field shown that cannot be read is refused there, never saved as none (a price of 0).
  const unreadable = (): [string, string] | undefined => {
    const numberText = (text: string, field: string) => {
      const r = readNumberField(text, field);
      return r.error !== undefined && r.unreadable ? r.error : undefined;
    };
    const checks: [boolean, string, () => string | undefined][] = [
      [a !== "div" && a !== "retcap" && a !== "split", "Shares", () => numberText(form.qty, "Shares")],
      [trade, "Price", () => numberText(form.price, "Price")],
      [a === "buy" || a === "sell", "Commission", () => amountRefusal(form.fee, currency)],
      [a !== "split", "Amount", () => amountRefusal(form.amount, currency)],
    ];
    for (const [shown, label, check] of checks) {
      const said = shown ? check() : undefined;
      if (said !== undefined) return [label, said];
    }
    return undefined;
  };

  const save = useSaveOnce(async () => {
    const unread = unreadable();
    if (unread) {
      notify(unread[1]);
      const label = [...(box.current?.querySelectorAll("label") ?? [])].find((l) => l.textContent?.trim().startsWith(unread[0]));
      const field = label?.querySelector("input");
      field?.focus();
      field?.select();
      return false;
    }
    const date = parseTypedDate(form.date);
    const ok = await act(async (t) => {
      if (!date || (!security && typed === "")) throw new Error(requiredText);
      const securityId = security?.id ?? (await ensureSecurity(t, { symbol: typed, name: form.name.trim() || typed }));
      const amount = form.amount.trim() === "" ? undefined : parseAmount(form.amount, currency);
      const chosenLots =
        lotMode === "specific" && a === "sell"
          ? lots.flatMap((l) => {
              const q = numberField(picks[l.id], "Shares");
              return q !== undefined && q > 0 ? [{ lotId: l.id, qty: q }] : [];
            })
          : null;
      await saveInvestmentTxn(t, {
        accountId, date, action: a, securityId,
        qty: (a === "split" ? ratioField(form.qty, "Ratio") : numberField(form.qty, "Shares")) ?? 0, price: numberField(form.price, "Price") ?? 0,
        fee: parseAmount(form.fee, currency) ?? 0,
        ...(amount !== undefined ? { amount } : {}),
        memo: form.memo.trim() === "" ? null : form.memo,
        lots: chosenLots,
      });
    });
    if (ok) onClose();
    return ok;
  });

  return (
    <Modal title="Investment transaction" onClose={onClose} wide>
      <form
        ref={box}
        className="form cols"
        onSubmit={(e) => {
          e.preventDefault();
          save();
        }}
      >
        <label>
          Action
          <select value={a} onChange={(e) => set({ action: e.target.value as InvestmentAction })}>
            {investmentActions.map((code) => (
              <option key={code} value={code}>
                {actionLabels[code]}
              </option>
            ))}
          </select>
        </label>
        <label>
          Date
          <input value={form.date} onChange={(e) => set({ date: e.target.value })} />
        </label>
        <label>
          Symbol
          <SuggestInput
            label="Symbol"
            autoFocus
            options={symbols}
            notes={symbolNames}
            value={form.symbol}
            onChange={(symbol) => set({ symbol, chosen: "" })}
          />
        </label>
        <label>
          Security
          <select
            value={security ? String(security.id) : ""}
            onChange={(e) => {
              const s = secs.find((x) => String(x.id) === e.target.value);
              set({ chosen: e.target.value, symbol: s?.symbol ?? "" });
            }}
          >
            <option value="">New security</option>
            {secs.map((s) => (
              <option key={s.id} value={s.id}>
                {s.symbol ? `${s.symbol} — ${s.name}` : s.name}
              </option>
            ))}
          </select>
        </label>
        {!security && (
          <label>
            Security name (new)
            <input value={form.name} onChange={(e) => set({ name: e.target.value })} />
          </label>
        )}
        {a !== "div" && a !== "retcap" && (
          <label>
            {a === "split" ? "Ratio (new/old, e.g. 2)" : "Shares"}
            <input value={form.qty} onChange={(e) => set({ qty: e.target.value })} />
          </label>
        )}
        {trade && (
          <label>
            Price
            <input value={form.price} onChange={(e) => set({ price: e.target.value })} />
          </label>
        )}
        {(a === "buy" || a === "sell") && (
          <label>
            Commission
            <input value={form.fee} onChange={(e) => set({ fee: e.target.value })} />
          </label>
        )}
        {a !== "split" && (
          <label>
            <span>
              Amount {trade && <span className="muted">(auto: {formatAmount(auto, currency)})</span>}
            </span>
            <input
              placeholder={trade ? "auto" : "0.00"}
              value={form.amount}
              onChange={(e) => set({ amount: e.target.value })}
            />
          </label>
        )}
        <label className="full">
          Memo
          <input value={form.memo} onChange={(e) => set({ memo: e.target.value })} />
        </label>
        <button type="submit" hidden />
      </form>
      {a === "sell" && lots.length > 0 && (
        <div className="lots-pick">
          <div className="seg">
            <button type="button" className={lotMode === "fifo" ? "on" : undefined} onClick={() => setLotMode("fifo")}>
              FIFO
            </button>
            <button type="button" className={lotMode === "specific" ? "on" : undefined} onClick={() => setLotMode("specific")}>
              Specific lots
            </button>
          </div>
          {lotMode === "specific" && (
            <table className="table compact">
              <thead>
                <tr>
                  <th>Acquired</th>
                  <th className="r">Open shares</th>
                  <th className="r">Cost/share</th>
                  <th className="r">Sell shares</th>
                </tr>
              </thead>
              <tbody>
                {lots.map((l) => (
                  <tr key={l.id}>
                    <td>{l.date}</td>
                    <td className="r num">{formatShares(l.qty)}</td>
                    <td className="r num">{price2(l.qty === 0 ? 0 : fromMinor(l.cost, currency) / l.qty)}</td>
                    <td className="r">
                      <input
                        className="small"
                        aria-label={`Sell shares from lot of ${l.date}`}
                        value={picks[l.id] ?? ""}
                        onChange={(e) => setPicks((p) => ({ ...p, [l.id]: e.target.value }))}
                      />
                    </td>
                  </tr>
                ))}
              </tbody>
            </table>
          )}
        </div>
      )}
      <div className="modal-foot">
        <button type="button" onClick={onClose}>
          Cancel
        </button>
        <button type="button" className="primary" onClick={save}>
          Save
        </button>
      </div>
    </Modal>
  );
}
