// Reconciling an account against a bank statement, in two steps: the statement's
// date and ending balance, then ticking the register's loaded rows until the
// difference is zero. Ticks are stored at once, so "Finish later" loses nothing.
import { useRef, useState, type KeyboardEvent } from "react";
import { finishReconcile, lastReconcile, reconciledBalance } from "../../books/reconcile";
import type { RegisterRow } from "../../books/register";
import { setTxnStatus } from "../../books/splits";
import { parseTypedDate, todayIso } from "../../money/dates";
import { formatAmount } from "../../money/format";
import { parseAmount } from "../../money/parse";
import { useApp } from "../shell/context";
import { Modal, Money } from "../shell/pieces";
import { useAsync } from "../shell/useAsync";
import { useSaveOnce } from "../shell/useSaveOnce";
import { amountRefusal } from "./editorForm";

export function ReconcileDialog(props: { accountId: number; rows: readonly RegisterRow[]; onClose: () => void }) {
  const { db, accounts, act, version, notify } = useApp();
  const dateField = useRef<HTMLInputElement>(null);
  const balanceField = useRef<HTMLInputElement>(null);
  const currency = accounts.find((a) => a.id === props.accountId)?.currency ?? "USD";
  const opening = useAsync(() => reconciledBalance(db, props.accountId), [db, props.accountId, version]);
  const last = useAsync(() => lastReconcile(db, props.accountId), [db, props.accountId]);
  const [dateText, setDateText] = useState(todayIso());
  const [balanceText, setBalanceText] = useState("");
  const [statement, setStatement] = useState<{ date: string; amount: number } | null>(null);
  const [ticked, setTicked] = useState<Set<number>>(() => new Set(props.rows.filter((r) => r.status === "c").map((r) => r.id)));
  const finishNow = useRef(async () => false);
  const finishOnce = useSaveOnce(() => finishNow.current());

  if (opening === undefined) return null;
  if (!statement) {
    const amount = parseAmount(balanceText, currency);
    const date = parseTypedDate(dateText, "MDY");
    const next = () => {
      if (amount !== undefined && date !== undefined) return setStatement({ date, amount });
      // Enter on what cannot be read says why, with the focus in the field to correct; a blank balance is waited for.
      const field = date === undefined ? dateField.current : balanceField.current;
      const said = date === undefined ? "Enter a valid date" : amountRefusal(balanceText, currency);
      if (said !== undefined) notify(said);
      field?.focus();
      field?.select();
    };
    // Enter in the statement's fields moves on as Next does, as Enter saves in the other dialogs.
    const nextOnEnter = (e: KeyboardEvent<HTMLInputElement>) => {
      if (e.key !== "Enter") return;
      e.preventDefault();
      next();
    };
    return (
      <Modal title="Reconcile" onClose={props.onClose}>
        <div className="form">
          <p className="full">
            Opening balance (last reconciled) <Money v={opening} cur={currency} />
          </p>
          {last && <p className="full">Last statement: {last.date}</p>}
          <label>
            Statement ending date <input ref={dateField} value={dateText} onChange={(e) => setDateText(e.target.value)} onKeyDown={nextOnEnter} />
          </label>
          <label>
            Statement ending balance{" "}
            <input
              ref={balanceField}
              autoFocus
              placeholder="0.00"
              value={balanceText}
              onChange={(e) => setBalanceText(e.target.value)}
              onKeyDown={nextOnEnter}
            />
          </label>
        </div>
        <div className="modal-foot">
          <button type="button" onClick={props.onClose}>
            Cancel
          </button>
          <button
            type="button"
            className="primary"
            disabled={amount === undefined || date === undefined}
            onClick={next}
          >
            Next
          </button>
        </div>
      </Modal>
    );
  }

  const candidates = props.rows
    .filter((r) => r.status !== "R" && r.date <= statement.date)
    .sort((a, b) => (a.date < b.date ? -1 : a.date > b.date ? 1 : a.id - b.id));
  const candidateIds = new Set(candidates.map((r) => r.id));
  const cleared = opening + candidates.filter((r) => ticked.has(r.id)).reduce((s, r) => s + r.amount, 0);
  const difference = statement.amount - cleared;

  // The box shows the press at once, as a tick box does: shown only once stored, a second Space pressed meanwhile
  // ticked the row again from the box still empty instead of taking the tick off. A tick not stored is taken back.
  const tick = async (row: RegisterRow, on: boolean) => {
    const show = (to: boolean) =>
      setTicked((s) => {
        const next = new Set(s);
        if (to) next.add(row.id);
        else next.delete(row.id);
        return next;
      });
    show(on);
    if (!(await act((t) => setTxnStatus(t, [row.id], on ? "c" : "")))) show(!on);
  };
  const markAll = async () => {
    const ids = candidates.map((r) => r.id);
    if (await act((t) => setTxnStatus(t, ids, "c"))) setTicked((s) => new Set([...s, ...ids]));
  };
  const finish = async () => {
    const ids = [...ticked].filter((id) => candidateIds.has(id));
    const ok = await act((t) => finishReconcile(t, props.accountId, ids, statement.date, statement.amount));
    if (ok) props.onClose();
    return ok;
  };
  finishNow.current = finish;

  return (
    <Modal title={`Reconcile to ${statement.date}`} onClose={props.onClose} wide>
      {candidates.length === 0 ? (
        <p className="empty">No unreconciled transactions up to this date.</p>
      ) : (
        <div className="rec-list">
          {candidates.map((r) => (
            <label key={r.id} className={ticked.has(r.id) ? "rec-row on" : "rec-row"}>
              <input type="checkbox" checked={ticked.has(r.id)} onChange={(e) => void tick(r, e.target.checked)} />
              <span>{r.date}</span>
              <span>{r.num ?? ""}</span>
              <span>{r.payee ?? ""}</span>
              <span className={r.amount < 0 ? "num neg r" : "num r"}>{formatAmount(r.amount, currency)}</span>
            </label>
          ))}
        </div>
      )}
      <div className="rec-sum">
        <span>
          Statement <Money v={statement.amount} cur={currency} />
        </span>
        <span>
          Cleared <Money v={cleared} cur={currency} />
        </span>
        <span className={difference === 0 ? "ok" : "neg"}>
          Difference <Money v={difference} cur={currency} />
        </span>
      </div>
      <div className="modal-foot">
        <button type="button" onClick={() => void markAll()}>
          Mark all
        </button>
        <button type="button" onClick={props.onClose}>
          Finish later
        </button>
        <button type="button" className="primary" disabled={difference !== 0} onClick={finishOnce}>
          Finish
        </button>
      </div>
    </Modal>
  );
}
