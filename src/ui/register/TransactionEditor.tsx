// The one form for typing or changing a bank transaction: the new-transaction row
// under the register and, in place, the row being edited. Built for the keyboard:
// Enter saves, Escape cancels, date keys step the date, a payee fills in its
// last categories, "[Account]" makes a transfer, a panel takes split lines.
import { useEffect, useId, useRef, useState, type KeyboardEvent } from "react";
import { listPayeeNames, lastSplitsForPayee } from "../../books/payees";
import type { RegisterRow } from "../../books/register";
import { saveTransaction } from "../../books/transactions";
import { addDays, addMonths, parseDate, todayIso } from "../../money/dates";
import { formatAmount } from "../../money/format";
import { useApp } from "../shell/context";
import { Money } from "../shell/pieces";
import { useAsync } from "../shell/useAsync";
import {
  buildInput, formFromRow, readDate, formTotal, newForm, payDep, transferTarget, type EditorForm, type SplitLine,
} from "./editorForm";
import { useSplitLabel } from "./labels";

/** The date a date key leads to, or undefined for other keys. */
export function steppedDate(key: string, text: string, today: string = todayIso()): string | undefined {
  const from = parseDate(text, "MDY") ?? today;
  switch (key) {
    case "+":
    case "=":
      return addDays(from, 1);
    case "-":
      return addDays(from, -1);
    case "t":
    case "T":
      return today;
    case "PageUp":
      return addMonths(from, -1);
    case "PageDown":
      return addMonths(from, 1);
    default:
      return undefined;
  }
}

export function TransactionEditor(props: {
  accountId: number;
  txn?: RegisterRow | undefined;
  isNew?: boolean;
  onDone?: () => void;
}) {
  const { db, accounts, cats, act, version, nav } = useApp();
  const label = useSplitLabel();
  const account = accounts.find((a) => a.id === props.accountId);
  const currency = account?.currency ?? "USD";
  const [form, setForm] = useState<EditorForm>(() =>
    props.txn ? formFromRow(props.txn, label, currency) : newForm(),
  );
  const [panel, setPanel] = useState(form.splits !== null);
  const dateRef = useRef<HTMLInputElement>(null);
  const listId = useId();
  const payees = useAsync(() => listPayeeNames(db), [db, version]) ?? [];

  useEffect(() => {
    if (!props.isNew) dateRef.current?.focus();
  }, [props.isNew]);

  if (props.txn && props.txn.inv_id !== null) {
    return (
      <div className="grid row editing">
        <div style={{ gridColumn: "1 / -1" }}>
          Investment transaction —{" "}
          <button type="button" className="link" onClick={() => nav({ name: "investments", accountId: props.accountId })}>
            edit in Portfolio
          </button>{" "}
          <button type="button" onClick={() => props.onDone?.()}>
            Close
          </button>
        </div>
      </div>
    );
  }

  const set = (patch: Partial<EditorForm>) => setForm((f) => ({ ...f, ...patch }));
  const total = formTotal(form, currency);
  const target = transferTarget(form, accounts);
  const otherCurrency = target && account && target.currency !== account.currency ? target.currency : undefined;
  const lines = form.splits;

  const reset = () => {
    setForm(newForm());
    setPanel(false);
  };

  const save = async () => {
    const ok = await act(async (t) => {
      const input = await buildInput(t, form, {
        accountId: props.accountId, currency, accounts, id: props.isNew ? undefined : props.txn?.id,
      });
      await saveTransaction(t, input);
    }, props.isNew ? "New transaction" : "Edit transaction");
    if (!ok) return;
    if (props.isNew) {
      setForm(newForm(readDate(form.date) ?? todayIso()));
      setPanel(false);
      dateRef.current?.focus();
    } else {
      props.onDone?.();
    }
  };

  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    if (e.key === "Enter" && !e.shiftKey) {
      e.preventDefault();
      e.stopPropagation();
      void save();
    } else if (e.key === "Escape") {
      e.stopPropagation();
      if (props.isNew) reset();
      else props.onDone?.();
    }
  };

  const onDateKey = (e: KeyboardEvent<HTMLInputElement>) => {
    const next = steppedDate(e.key, e.currentTarget.value);
    if (next === undefined) return;
    e.preventDefault();
    set({ date: next });
  };

  const togglePanel = () => {
    if (!lines) {
      const first: SplitLine = { category: form.category, memo: "", amount: total === 0 ? "" : formatAmount(total, currency) };
      set({ splits: [first, { category: "", memo: "", amount: "" }] });
    }
    setPanel((p) => !p);
  };

  const removeSplit = () => {
    const only = lines && lines.length === 1 ? lines[0]!.category : "";
    set({ splits: null, category: only, ...payDep(total, currency) });
    setPanel(false);
  };

  const setLine = (i: number, patch: Partial<SplitLine>) =>
    set({ splits: (lines ?? []).map((l, j) => (j === i ? { ...l, ...patch } : l)) });

  const fillFromPayee = async () => {
    if (!props.isNew || form.payee.trim() === "") return;
    if (form.category !== "" || form.pay !== "" || form.dep !== "" || lines) return;
    const splits = await lastSplitsForPayee(db, form.payee);
    if (!splits || splits.length === 0) return;
    const sum = splits.reduce((s, x) => s + x.amount, 0);
    setForm((f) => ({
      ...f,
      category: splits.length === 1 ? label(splits[0]!) : "",
      ...payDep(sum, currency),
      splits:
        splits.length > 1
          ? splits.map((s) => ({ category: label(s), memo: s.memo ?? "", amount: formatAmount(s.amount, currency) }))
          : null,
    }));
    if (splits.length > 1) setPanel(true);
  };

  const shownPayDep = lines ? payDep(total, currency) : { pay: form.pay, dep: form.dep };
  const catOptions = [...cats.map((c) => c.path), ...accounts.filter((a) => a.id !== props.accountId).map((a) => `[${a.name}]`)];

  return (
    <div className={props.isNew ? "editing new" : "editing"} onKeyDown={onKeyDown}>
      <datalist id={`${listId}-payees`}>
        {payees.map((p) => (
          <option key={p} value={p} />
        ))}
      </datalist>
      <datalist id={`${listId}-cats`}>
        {catOptions.map((c) => (
          <option key={c} value={c} />
        ))}
      </datalist>
      <div className="grid row">
        <input ref={dateRef} aria-label="Date" value={form.date} onKeyDown={onDateKey} onChange={(e) => set({ date: e.target.value })} />
        <input aria-label="Num" value={form.num} onChange={(e) => set({ num: e.target.value })} />
        <input
          aria-label="Payee"
          list={`${listId}-payees`}
          placeholder={props.isNew ? "New transaction — payee" : undefined}
          value={form.payee}
          onChange={(e) => set({ payee: e.target.value })}
          onBlur={() => void fillFromPayee()}
        />
        {lines ? (
          <button type="button" onClick={() => setPanel((p) => !p)}>
            {`— Split (${lines.length}) —`}
          </button>
        ) : (
          <input aria-label="Category" list={`${listId}-cats`} value={form.category} onChange={(e) => set({ category: e.target.value })} />
        )}
        <input aria-label="Memo" placeholder="Memo  #tag" value={form.memo} onChange={(e) => set({ memo: e.target.value })} />
        <input
          aria-label="Payment"
          className="r"
          disabled={lines !== null}
          value={shownPayDep.pay}
          onChange={(e) => set({ pay: e.target.value, dep: "" })}
        />
        <input
          aria-label="Deposit"
          className="r"
          disabled={lines !== null}
          value={shownPayDep.dep}
          onChange={(e) => set({ dep: e.target.value, pay: "" })}
        />
        <div
          className={`c clr st-${form.status}`}
          onClick={() => {
            if (form.status !== "R") set({ status: form.status === "c" ? "" : "c" });
          }}
        >
          {form.status || "·"}
        </div>
        <div className="nowrap">
          <button type="button" className="ghost small" title="Split" onClick={togglePanel}>
            ⑂
          </button>
          <button type="button" className="primary small" onClick={() => void save()}>
            {props.isNew ? "Enter" : "Save"}
          </button>
        </div>
      </div>
      {otherCurrency && target && (
        <div className="xfer-cur">
          {`Amount arriving in ${target.name} (${otherCurrency}) `}
          <input
            aria-label="Transfer amount"
            className="r"
            placeholder={props.isNew ? "from exchange rate" : "unchanged"}
            value={form.xamt}
            onChange={(e) => set({ xamt: e.target.value })}
          />
        </div>
      )}
      {panel && lines && (
        <div className="splits">
          <div className="split-row head">
            <span>Category</span>
            <span>Memo</span>
            <span className="r">Amount (− out / + in)</span>
            <span />
          </div>
          {lines.map((l, i) => (
            <div className="split-row" key={i}>
              <input aria-label={`Split ${i + 1} category`} list={`${listId}-cats`} value={l.category} onChange={(e) => setLine(i, { category: e.target.value })} />
              <input aria-label={`Split ${i + 1} memo`} value={l.memo} onChange={(e) => setLine(i, { memo: e.target.value })} />
              <input aria-label={`Split ${i + 1} amount`} className="r" value={l.amount} onChange={(e) => setLine(i, { amount: e.target.value })} />
              <button type="button" className="ghost small" onClick={() => set({ splits: lines.filter((_, j) => j !== i) })}>
                ✕
              </button>
            </div>
          ))}
          <div className="row-flex">
            <button type="button" className="small" onClick={() => set({ splits: [...lines, { category: "", memo: "", amount: "" }] })}>
              + Line
            </button>
            <span>
              Total <Money v={total} cur={currency} />
            </span>
            <button type="button" className="small" onClick={removeSplit}>
              Remove split
            </button>
          </div>
        </div>
      )}
    </div>
  );
}
