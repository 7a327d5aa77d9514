// The register of one account: its newest 2,500 rows with running balances,
// only the rows in view rendered, typing filtered at once on the loaded rows and
// then searched over the whole account, keys for selection, the cleared mark and
// deletion, CSV export and reconciliation. The editor is TransactionEditor.
import { useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent } from "react";
import { clearedBalance, countTransactions } from "../../books/reconcile";
import { registerPage, searchRegister, type RegisterRow } from "../../books/register";
import { registerCsv } from "../../books/csv";
import { splitCommaList } from "../../books/memoTags";
import { setTxnStatus } from "../../books/splits";
import { deleteTransaction } from "../../books/transactions";
import { saveTextFile } from "../../core/bridge";
import { errorText } from "../../core/desktop";
import { todayIso } from "../../money/dates";
import { formatAmount } from "../../money/format";
import { useApp } from "../shell/context";
import { Modal, Money } from "../shell/pieces";
import { useAsync } from "../shell/useAsync";
import { categoryCellText, useSplitLabel, type SplitLabel } from "./labels";
import { ReconcileDialog } from "./ReconcileDialog";
import { TransactionEditor } from "./TransactionEditor";

export const rowHeight = 26;
export const overscan = 10;
export const pageSize = 2500;
export const searchDelayMs = 150;

/** The rows of the window [first, end) for a scroll top and view height. */
export function rowWindow(top: number, height: number, count: number): { first: number; end: number } {
  const first = Math.max(0, Math.floor(top / rowHeight) - overscan);
  const end = Math.min(count, Math.ceil((top + height) / rowHeight) + overscan);
  return { first, end: Math.max(first, end) };
}

/** The client-side filter while the search catches up with the typing. */
export function rowMatches(row: RegisterRow, query: string, label: SplitLabel, currency: string): boolean {
  const fields = [row.payee, row.memo, row.tags, row.num, categoryCellText(row, label), formatAmount(Math.abs(row.amount), currency)];
  return fields.some((f) => f !== null && f.toLowerCase().includes(query));
}

interface Result {
  query: string;
  rows: RegisterRow[];
  total: number;
}

const grouped = (n: number) => n.toLocaleString();

export function Register({ accountId }: { accountId: number }) {
  const app = useApp();
  const { db, version, accounts, cats, act, notify } = app;
  const label = useSplitLabel();
  const account = accounts.find((a) => a.id === accountId);
  const currency = account?.currency ?? "USD";
  const [filter, setFilter] = useState("");
  const query = filter.trim().toLowerCase();
  const [debounced, setDebounced] = useState(query);
  const [selected, setSelected] = useState<number | null>(null);
  const [editing, setEditing] = useState<number | null>(null);
  const [deleting, setDeleting] = useState<number | null>(null);
  const [reconciling, setReconciling] = useState(false);
  const [view, setView] = useState({ top: 0, height: 600 });
  const rowsRef = useRef<HTMLDivElement>(null);
  const scrolledToEnd = useRef(false);

  useEffect(() => {
    if (query === "") {
      setDebounced("");
      return;
    }
    const timer = setTimeout(() => setDebounced(query), searchDelayMs);
    return () => clearTimeout(timer);
  }, [query]);

  const result = useAsync<Result>(async () => {
    if (debounced === "") return { query: "", rows: await registerPage(db, accountId, { limit: pageSize }), total: 0 };
    const hints = {
      catIds: cats.filter((c) => c.path.toLowerCase().includes(debounced)).map((c) => c.id),
      acctIds: accounts.filter((a) => `[${a.name}]`.toLowerCase().includes(debounced)).map((a) => a.id),
      splitWord: "— split —".includes(debounced),
      investmentWord: "investment".includes(debounced),
    };
    const found = await searchRegister(db, accountId, debounced, hints, pageSize);
    return { query: debounced, rows: found.rows, total: found.total };
  }, [db, accountId, version, debounced]);
  const stats = useAsync(
    async () => ({ cleared: await clearedBalance(db, accountId), count: await countTransactions(db, accountId) }),
    [db, accountId, version],
  );

  const current = result !== undefined && result.query === query;
  const shown: RegisterRow[] =
    result === undefined ? [] : query === "" || current ? result.rows : result.rows.filter((r) => rowMatches(r, query, label, currency));

  // The newest rows are at the bottom: show them when the rows first arrive.
  useLayoutEffect(() => {
    const el = rowsRef.current;
    if (!el || result === undefined || scrolledToEnd.current) return;
    scrolledToEnd.current = true;
    el.scrollTop = el.scrollHeight;
    setView({ top: el.scrollTop, height: el.clientHeight || 600 });
  }, [result]);

  if (result === undefined) return <div className="page register" />;

  const { first, end } = rowWindow(view.top, view.height, shown.length);
  const today = todayIso();
  const credit = account?.type === "credit";
  const count = stats?.count ?? result.rows.length;
  const cleared = stats?.cleared ?? result.rows.filter((r) => r.status !== "").reduce((s, r) => s + r.amount, 0);

  let sub = `${account?.type ?? ""} · ${grouped(count)} transactions`;
  if (query === "") {
    if (count > result.rows.length) sub += " (showing newest; filter to search all)";
  } else if (current) {
    sub += ` · ${grouped(result.total)} match${result.total === 1 ? "" : "es"}`;
    if (result.total > result.rows.length) sub += ` (showing newest ${grouped(result.rows.length)})`;
  } else {
    sub += " · searching…";
  }

  const toggleCleared = (row: RegisterRow) => {
    if (row.status === "R") return;
    void act((t) => setTxnStatus(t, [row.id], row.status === "" ? "c" : ""), "Cleared status");
  };

  const scrollIntoView = (index: number) => {
    const el = rowsRef.current;
    if (!el) return;
    const top = index * rowHeight;
    if (top < el.scrollTop) el.scrollTop = top;
    else if (top + rowHeight > el.scrollTop + el.clientHeight) el.scrollTop = top + rowHeight - el.clientHeight;
    setView({ top: el.scrollTop, height: el.clientHeight });
  };

  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    if (editing !== null) return;
    // Fields, buttons (Space presses them), the new row and dialogs keep their keys.
    const target = e.target as HTMLElement;
    if (target.closest("input, textarea, select, button, .editing, .modal")) return;
    const index = selected === null ? -1 : shown.findIndex((r) => r.id === selected);
    const row = index >= 0 ? shown[index] : undefined;
    if (e.key === "ArrowDown" || e.key === "ArrowUp") {
      e.preventDefault();
      if (shown.length === 0) return;
      const next =
        index < 0 ? shown.length - 1 : e.key === "ArrowDown" ? Math.min(shown.length - 1, index + 1) : Math.max(0, index - 1);
      setSelected(shown[next]!.id);
      scrollIntoView(next);
    } else if (e.key === "Enter" && row) {
      setEditing(row.id);
    } else if (e.key === " " && row) {
      e.preventDefault();
      toggleCleared(row);
    } else if ((e.key === "Delete" || e.key === "Backspace") && row) {
      setDeleting(row.id);
    }
  };

  const endEditing = () => {
    setEditing(null);
    rowsRef.current?.focus();
  };

  const exportCsv = async () => {
    try {
      const saved = await saveTextFile(`${account?.name ?? "register"}.csv`, registerCsv(shown, (r) => categoryCellText(r, label), currency));
      if (saved) notify("Register exported");
    } catch (e) {
      notify(errorText(e));
    }
  };

  return (
    <div className="page register" onKeyDown={onKeyDown}>
      <div className="page-head">
        <div>
          <h1>{account?.name ?? ""}</h1>
          <div className="sub">{sub}</div>
        </div>
        <div className="stats">
          <div>
            <label>Cleared</label>
            <Money v={cleared} cur={currency} />
          </div>
          <div>
            <label>Balance</label>
            <Money v={account?.balance ?? 0} cur={currency} />
          </div>
        </div>
        <div className="tools">
          <input
            className="search"
            placeholder="Filter…  (payee, category, memo, amount)"
            value={filter}
            onChange={(e) => setFilter(e.target.value)}
          />
          <button type="button" title="Export the transactions shown (respects the filter)" onClick={() => void exportCsv()}>
            Export CSV
          </button>
          {(account?.type === "loan" || account?.type === "liability") && (
            <button
              type="button"
              title="Payment schedule: interest vs principal"
              onClick={() => app.nav({ name: "loan", accountId })}
            >
              Amortization…
            </button>
          )}
          <button type="button" onClick={() => setReconciling(true)}>
            Reconcile…
          </button>
        </div>
      </div>
      <div className="grid head" role="row">
        <span>Date</span>
        <span>Num</span>
        <span>Payee</span>
        <span>Category</span>
        <span>Memo</span>
        <span className="r">{credit ? "Charge" : "Payment"}</span>
        <span className="r">{credit ? "Payment" : "Deposit"}</span>
        <span className="c">Clr</span>
        <span className="r">Balance</span>
      </div>
      <div
        className="rows"
        ref={rowsRef}
        tabIndex={0}
        data-full={query !== "" && current ? "1" : "0"}
        onScroll={(e) => setView({ top: e.currentTarget.scrollTop, height: e.currentTarget.clientHeight })}
      >
        {result.rows.length === 0 && (
          <div className="empty">
            No transactions in this account yet. Type one in the row below (Enter saves), or use <b>Import</b> to bring in
            a Quicken, Money or bank file.
          </div>
        )}
        {result.rows.length > 0 && shown.length === 0 && <div className="empty">{`Nothing matches “${filter}”.`}</div>}
        <div style={{ height: first * rowHeight }} />
        {shown.slice(first, end).map((row) =>
          row.id === editing ? (
            <TransactionEditor key={row.id} accountId={accountId} txn={row} onDone={endEditing} />
          ) : (
            <RowView
              key={row.id}
              row={row}
              label={label}
              currency={currency}
              selected={row.id === selected}
              future={row.date > today}
              onClick={() => {
                if (editing !== null || row.id === selected) setEditing(row.id);
                setSelected(row.id);
              }}
              onDoubleClick={() => setEditing(row.id)}
              onToggle={() => toggleCleared(row)}
            />
          ),
        )}
        <div style={{ height: (shown.length - end) * rowHeight }} />
      </div>
      <TransactionEditor accountId={accountId} isNew />
      <div className="hint">
        Enter save · Esc cancel · in Date: +/− day, PgUp/PgDn month, T today · ↑/↓ select · Space cleared · Del delete ·
        [Account] = transfer
      </div>
      {reconciling && <ReconcileDialog accountId={accountId} rows={result.rows} onClose={() => setReconciling(false)} />}
      {deleting !== null && (
        <Modal title="Delete transaction?" onClose={() => setDeleting(null)}>
          <p>This also removes the other side of any transfer.</p>
          <div className="modal-foot">
            <button type="button" onClick={() => setDeleting(null)}>
              Cancel
            </button>
            <button
              type="button"
              className="danger"
              autoFocus
              onClick={() => {
                const id = deleting;
                setDeleting(null);
                void act((t) => deleteTransaction(t, id), "Delete transaction");
              }}
            >
              Delete
            </button>
          </div>
        </Modal>
      )}
    </div>
  );
}

function RowView(props: {
  row: RegisterRow;
  label: SplitLabel;
  currency: string;
  selected: boolean;
  future: boolean;
  onClick: () => void;
  onDoubleClick: () => void;
  onToggle: () => void;
}) {
  const { row, currency } = props;
  const cls = `grid row${props.selected ? " sel" : ""}${props.future ? " future" : ""}`;
  return (
    <div className={cls} onClick={props.onClick} onDoubleClick={props.onDoubleClick}>
      <span>{row.date}</span>
      <span>{row.num ?? ""}</span>
      <span>{row.payee ?? ""}</span>
      <span className={row.splits.length > 1 ? "muted" : undefined}>{categoryCellText(row, props.label)}</span>
      <span>
        {row.memo ?? ""}
        {splitCommaList(row.tags).map((t) => (
          <i key={t} className="tag">{`#${t}`}</i>
        ))}
      </span>
      <span className="num r">{row.amount < 0 ? formatAmount(-row.amount, currency) : ""}</span>
      <span className="num r">{row.amount > 0 ? formatAmount(row.amount, currency) : ""}</span>
      <span
        className={`c clr st-${row.status}`}
        title={row.status === "R" ? "Reconciled" : "Click to toggle cleared"}
        onClick={(e) => {
          e.stopPropagation();
          props.onToggle();
        }}
      >
        {row.status || "·"}
      </span>
      <span className={row.balance < 0 ? "num r neg" : "num r"}>{formatAmount(row.balance, currency)}</span>
    </div>
  );
}
