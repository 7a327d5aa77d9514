// The register of one account: its newest 2,500 rows with running balances,
// only the rows in view rendered, typing filtered at once on the loaded rows and
// then searched over the whole account, keys for selection, the cleared mark and
// deletion, CSV export and reconciliation. The editor is TransactionEditor; the
// rows come from useRegisterRows, the window of rows from useRowWindow and the
// keys from useRegisterKeys.
import { memo, useCallback, useRef, useState } from "react";
import type { RegisterRow } from "../../books/register";
import { registerCsv } from "../../books/csv";
import { deleteRegisterTransaction } from "../../investments/investmentTxns";
import { errorText } from "../../core/desktop";
import { todayIso } from "../../money/dates";
import { useApp } from "../shell/context";
import { saveTextFile } from "../shell/dialogs";
import { Modal } from "../shell/pieces";
import { categoryCellText, useSplitLabel } from "./labels";
import { ReconcileDialog } from "./ReconcileDialog";
import { RegisterHead } from "./RegisterHead";
import { RowView } from "./RowView";
import { TransactionEditor } from "./TransactionEditor";
import { useAfterPaint } from "./useAfterPaint";
import { useRegisterKeys } from "./useRegisterKeys";
import { useRegisterRows } from "./useRegisterRows";
import { editorHeight, editorTop, roomBelowEditor, rowHeight, useRowWindow, type RowSet } from "./useRowWindow";
import { typedInMessage } from "../../money/typedText";

// The new-transaction row takes nothing from the register that changes: it does not render again with it
// (a row opened for editing, rows arriving), and keeps that work out of the frame that shows the change.
const NewTransactionRow = memo(TransactionEditor);

export function Register({ accountId }: { accountId: number }) {
  const { accounts, notify } = useApp();
  const label = useSplitLabel();
  const account = accounts.find((a) => a.id === accountId);
  const currency = account?.currency ?? "USD";
  const [filter, setFilter] = useState("");
  const [reconciling, setReconciling] = useState(false);
  const rows = useRegisterRows(accountId, filter, label, currency);
  const { result, shown, query, current } = rows;
  // Room kept above the loaded rows for the rest of the first page (only while the filter is empty).
  const above = query === "" ? rows.pendingAbove : 0;
  // The filter as typed and the one the result answers name the rows shown: the account's own start at their newest
  // (bottom) row, a filter's matches at their top.
  const set: RowSet = { key: `${query}\n${result?.query ?? ""}`, from: query === "" ? "end" : "top" };
  const count = above + shown.length;
  const { rowsRef, onScroll, scrollIntoView, first, end } = useRowWindow(result, count, set, query === "" ? rows.olderArrived : 0);
  const keys = useRegisterKeys(shown, rowsRef, (index) => scrollIntoView(above + index));
  const [from, to] = [Math.max(first, above), Math.max(end, above)];
  // The rows' handlers keep their identity, so that a memoised row renders again only when it changed.
  const keysNow = useRef(keys);
  keysNow.current = keys;
  const onRowPress = useCallback((row: RegisterRow, at: number, detail: number) => keysNow.current.pressRow(row, at, detail), []);
  const onRowClick = useCallback((row: RegisterRow, detail: number) => keysNow.current.clickRow(row, detail), []);
  const onRowDoubleClick = useCallback((row: RegisterRow) => keysNow.current.doubleClickRow(row), []);
  const onRowToggle = useCallback((row: RegisterRow) => void keysNow.current.toggleCleared(row), []);
  // The edited bank row's editor floats over it; an investment row's notice takes its place.
  const editedAt = keys.editing === null ? -1 : shown.findIndex((r) => r.id === keys.editing);
  const edited = editedAt >= 0 && shown[editedAt]!.inv_id === null ? shown[editedAt] : undefined;
  const editorAt = useRef(0);
  if (edited) editorAt.current = editorTop(above + editedAt, count);
  // Waiting between edits where the last one was, but never below the rows shown now: there it would hold
  // the list open past its end (after a filter, the view could stay down there, over nothing).
  const editorTopNow = Math.min(editorAt.current, Math.max(0, count * rowHeight - editorHeight));
  // A split panel or a transfer's amount line makes the editor taller than its row: the rows below move down by as
  // much, as under a row's editor in the list, instead of being hidden under it.
  const [editorHeightNow, setEditorHeight] = useState(editorHeight);
  const belowEdited = edited ? roomBelowEditor(above + editedAt, count, editorHeightNow) : 0;
  // The editor waits laid out between edits, so that opening a row only shows it; the first screen does not show
  // it, so it is laid out once the first rows are painted (at once when a row is opened before that).
  const editorWaits = useAfterPaint(result !== undefined);

  if (result === undefined) return <div className="page register" />;

  const today = todayIso();
  const credit = account?.type === "credit";

  const exportCsv = async () => {
    try {
      const saved = await saveTextFile(`${account?.name ?? "register"}.csv`, registerCsv(shown, (r) => categoryCellText(r, label), currency));
      if (saved) notify("Register exported");
    } catch (e) {
      notify(errorText(e));
    }
  };

  return (
    <div className="page register" onKeyDown={keys.onKeyDown}>
      <RegisterHead
        account={account}
        currency={currency}
        rows={rows}
        filter={filter}
        onFilter={setFilter}
        onExport={() => void exportCsv()}
        onReconcile={() => setReconciling(true)}
      />
      <div className="grid head" role="row">
        <span role="columnheader">Date</span>
        <span role="columnheader">Num</span>
        <span role="columnheader">Payee</span>
        <span role="columnheader">Category</span>
        <span role="columnheader">Memo</span>
        <span role="columnheader" className="r">{credit ? "Charge" : "Payment"}</span>
        <span role="columnheader" className="r">{credit ? "Payment" : "Deposit"}</span>
        <span role="columnheader" className="c">Clr</span>
        <span role="columnheader" className="r">Balance</span>
      </div>
      <div className="rows" ref={rowsRef} tabIndex={0} data-full={fullMark(query, current && rows.complete)} onScroll={onScroll}>
        {query === "" && result.query === "" && result.rows.length === 0 && (
          <div className="empty">
            No transactions in this account yet. Type one in the row below (Enter saves), or use <b>Import</b> to bring in
            a Quicken, Money or bank file.
          </div>
        )}
        {query !== "" && shown.length === 0 && <div className="empty">{`Nothing matches “${typedInMessage(filter)}”.`}</div>}
        <div style={{ height: from * rowHeight }} />
        {shown.slice(from - above, to - above).map((row) =>
          row.id === keys.editing && row.inv_id !== null ? (
            <TransactionEditor key={row.id} accountId={accountId} txn={row} onDone={keys.endEditing} />
          ) : (
            <RowView
              key={row.id}
              row={row}
              category={categoryCellText(row, label)}
              currency={currency}
              selected={row.id === keys.selected}
              future={row.date > today}
              covered={row === edited}
              below={row === edited ? belowEdited : 0}
              onPress={onRowPress}
              onClick={onRowClick}
              onDoubleClick={onRowDoubleClick}
              onToggle={onRowToggle}
            />
          ),
        )}
        {(editorWaits || edited) && (
          <TransactionEditor
            accountId={accountId}
            txn={edited}
            onDone={keys.endEditing}
            watch={edited && rows.watchEdit(edited)}
            over={{ top: editorTopNow }}
            onHeight={setEditorHeight}
          />
        )}
        <div style={{ height: (count - to) * rowHeight }} />
      </div>
      <NewTransactionRow accountId={accountId} isNew />
      <div className="hint">
        Enter save · Esc cancel · in Date: +/− day, PgUp/PgDn month, T today · ↑/↓ select · Space cleared · Del delete ·
        [Account] = transfer
      </div>
      {reconciling && <ReconcileDialog accountId={accountId} rows={result.rows} onClose={() => setReconciling(false)} />}
      {keys.deleting !== null && <DeleteDialog id={keys.deleting} onClose={() => keys.setDeleting(null)} />}
    </div>
  );
}

// "1": the whole account's matches of the filter; "0": the account's own rows; empty while either is still loading
// (right after the filter is cleared the rows shown are the last search's; at first only the newest screenful is in).
function fullMark(query: string, current: boolean): string {
  if (!current) return "";
  return query !== "" ? "1" : "0";
}

function DeleteDialog({ id, onClose }: { id: number; onClose: () => void }) {
  const { act } = useApp();
  return (
    <Modal title="Delete transaction?" onClose={onClose}>
      <p>This also removes the other side of any transfer.</p>
      <div className="modal-foot">
        {/* The focus starts on Cancel: a delete is never one habitual key (Enter, after a Backspace meant for a typo) away. */}
        <button type="button" autoFocus onClick={onClose}>
          Cancel
        </button>
        <button
          type="button"
          className="danger"
          onClick={() => {
            onClose();
            void act((t) => deleteRegisterTransaction(t, id), "Delete transaction");
          }}
        >
          Delete
        </button>
      </div>
    </Modal>
  );
}
