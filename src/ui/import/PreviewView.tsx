// The preview step of the Import screen: one card per account of the file with
// its target, the name and type of an account to create, and its rows with
// their statuses and include boxes; a footer with the counts and Import. Texts
// from the file are shown as text, never as markup.
import { memo, useCallback, useEffect, useRef, useState } from "react";
import { accountTypes } from "../../books/accounts";
import { rescaleMinor } from "../../money/currency";
import { formatAmount } from "../../money/format";
import type { ImportPreview, ImportPreviewRow, ParsedInvTxn, ParsedTxn, PreviewAccount } from "../../import/model";
import { actionLabels } from "../../import/neighbours";
import { useApp } from "../shell/context";
import { Money } from "../shell/pieces";
import { formatCount } from "../../money/count";

export const importStatusLabels: Readonly<Record<string, string>> = {
  new: "New",
  duplicate: "Duplicate",
  possible: "Possible duplicate",
  counterpart: "Transfer (other side)",
};

function StatusBadge({ row }: { row: ImportPreviewRow }) {
  return (
    <span className={`badge ${row.status}`} title={row.note}>
      {importStatusLabels[row.status]}
    </span>
  );
}

function cashWhat(t: ParsedTxn): string {
  if (t.splits && t.splits.length > 0) return `Split (${t.splits.length})`;
  if (t.transfer) return `[${t.transfer}]`;
  return t.category ?? "";
}

function invWhat(t: ParsedInvTxn): string {
  const label = actionLabels[t.action as keyof typeof actionLabels] ?? t.action;
  if (t.qty === undefined) return label;
  return `${label} ${t.qty} @ ${t.price ?? ""}`;
}

interface AccountCardProps {
  account: PreviewAccount;
  index: number;
  onTarget(index: number, target: number | null): void;
  onChange(index: number, change: (a: PreviewAccount) => PreviewAccount): void;
}

/** Rows per page of an account's table: a statement of 100,000 rows is paged, not drawn whole. */
export const previewPageSize = 200;

/**
 * Rows of a page drawn in its first frame, and added in each frame after: the first layout of a whole page of
 * rows, drawn at once, is one long block of the window.
 */
const rowsPerFrame = 40;

/** How many of the `count` rows of the page starting at `from` to draw now; grows a frame at a time. */
function useRowsDrawn(count: number, from: number): number {
  const [drawn, setDrawn] = useState({ from, rows: rowsPerFrame });
  const rows = drawn.from === from ? drawn.rows : rowsPerFrame;
  useEffect(() => {
    if (rows >= count) return;
    const frame = requestAnimationFrame(() => setDrawn({ from, rows: rows + rowsPerFrame }));
    return () => cancelAnimationFrame(frame);
  }, [rows, count, from]);
  return Math.min(rows, count);
}

const includedOf = (rows: readonly ImportPreviewRow[]) => {
  let n = 0;
  for (const r of rows) if (r.include) n++;
  return n;
};

// Drawn again only when its account changes: pressing Import must not redraw a page of 200 rows.
const AccountCard = memo(function AccountCard({ account: a, index, onTarget, onChange }: AccountCardProps) {
  const { accounts } = useApp();
  const [page, setPage] = useState(0);
  // Amounts as they will be stored: in the target's currency, or the file's for an account to create.
  const fileCurrency = a.source.currency ?? "USD";
  const cur = accounts.find((x) => x.id === a.targetId)?.currency ?? fileCurrency;
  const shown = (amount: number) => rescaleMinor(amount, fileCurrency, cur);
  const all = a.txns.length + a.inv.length;
  const pages = Math.max(1, Math.ceil(all / previewPageSize));
  const from = Math.min(page, pages - 1) * previewPageSize;
  const to = from + previewPageSize;
  // Cash rows first, then investment rows, as one list paged together.
  const onPage = Math.max(0, Math.min(to, a.txns.length) - from) + Math.max(0, Math.min(to, all) - Math.max(from, a.txns.length));
  const drawn = useRowsDrawn(onPage, from);
  const cashShown = a.txns.slice(from, Math.min(to, from + drawn));
  const invShown = a.inv.slice(Math.max(0, from - a.txns.length), Math.max(0, Math.min(to, from + drawn) - a.txns.length));
  const invFirst = Math.max(0, from - a.txns.length);
  const included = includedOf(a.txns) + includedOf(a.inv);
  const counts = [`${formatCount(a.txns.length)} transactions`];
  if (a.inv.length > 0) counts[0] += `, ${formatCount(a.inv.length)} investment`;
  counts.push(`${formatCount(included)} selected`);
  const toggle = (kind: "txns" | "inv", i: number, include: boolean) =>
    onChange(index, (acc) => {
      const rows = acc[kind].map((r, k) => (k === i ? { ...r, include } : r));
      return { ...acc, [kind]: rows } as PreviewAccount;
    });
  return (
    <div className="card">
      <div className="row-flex">
        <strong>{a.source.name ?? "Account in file"}</strong>
        <span className="muted small">{counts.join(" · ")}</span>
        <label>
          →{" "}
          <select
            aria-label="Import into"
            value={a.targetId ?? ""}
            onChange={(e) => onTarget(index, e.target.value === "" ? null : Number(e.target.value))}
          >
            <option value="">Create new account</option>
            {accounts.map((x) => (
              <option key={x.id} value={x.id}>
                {x.name}
              </option>
            ))}
          </select>
        </label>
        {a.targetId === null && (
          <>
            <input aria-label="New account name" value={a.name} onChange={(e) => onChange(index, (acc) => ({ ...acc, name: e.target.value }))} />
            <select aria-label="New account type" value={a.type} onChange={(e) => onChange(index, (acc) => ({ ...acc, type: e.target.value }))}>
              {accountTypes.map((t) => (
                <option key={t} value={t}>
                  {t}
                </option>
              ))}
            </select>
          </>
        )}
      </div>
      <div className="preview-wrap">
        <table className="table compact preview-rows">
          <thead>
            <tr>
              <th />
              <th>Status</th>
              <th>Date</th>
              <th>Payee / security</th>
              <th>Category / action</th>
              <th className="r">Amount</th>
            </tr>
          </thead>
          <tbody>
            {cashShown.map((r, k) => (
              <tr key={`t${from + k}`} className={r.include ? undefined : "skip"}>
                <td>
                  <input type="checkbox" aria-label="Include" checked={r.include} onChange={(e) => toggle("txns", from + k, e.target.checked)} />
                </td>
                <td>
                  <StatusBadge row={r} />
                </td>
                <td>{r.item.date}</td>
                <td>{r.item.payee ?? ""}</td>
                <td>{cashWhat(r.item)}</td>
                <td className="r">
                  <Money v={shown(r.item.amount)} cur={cur} />
                </td>
              </tr>
            ))}
            {invShown.map((r, k) => (
              <tr key={`i${invFirst + k}`} className={r.include ? undefined : "skip"}>
                <td>
                  <input type="checkbox" aria-label="Include" checked={r.include} onChange={(e) => toggle("inv", invFirst + k, e.target.checked)} />
                </td>
                <td>
                  <StatusBadge row={r} />
                </td>
                <td>{r.item.date}</td>
                <td>{r.item.symbol || r.item.security}</td>
                <td>{invWhat(r.item)}</td>
                <td className="r num">{r.item.amount ? formatAmount(shown(r.item.amount), cur) : ""}</td>
              </tr>
            ))}
          </tbody>
        </table>
      </div>
      {pages > 1 && (
        <div className="row-flex">
          <button type="button" disabled={from === 0} onClick={() => setPage(from / previewPageSize - 1)}>
            ‹ Previous
          </button>
          <span>
            Page {formatCount(from / previewPageSize + 1)} of {formatCount(pages)}
          </span>
          <button type="button" disabled={to >= all} onClick={() => setPage(from / previewPageSize + 1)}>
            Next ›
          </button>
        </div>
      )}
    </div>
  );
});

export function PreviewView(props: {
  preview: ImportPreview;
  busy: boolean;
  onTarget(index: number, target: number | null): void;
  onChange(index: number, change: (a: PreviewAccount) => PreviewAccount): void;
  onImport(): void;
}) {
  const { preview } = props;
  // The cards hold these for as long as they live; each call reaches the screen's latest handler.
  const latest = useRef(props);
  latest.current = props;
  const onTarget = useCallback((index: number, target: number | null) => latest.current.onTarget(index, target), []);
  const onChange = useCallback((index: number, change: (a: PreviewAccount) => PreviewAccount) => latest.current.onChange(index, change), []);
  const warnings = preview.notes ? [...preview.parsed.warnings, ...preview.notes] : preview.parsed.warnings;
  let included = 0;
  let likely = 0;
  for (const a of preview.accounts) {
    included += includedOf(a.txns) + includedOf(a.inv);
    for (const r of a.txns) if (r.status === "duplicate" || r.status === "possible") likely++;
    for (const r of a.inv) if (r.status === "duplicate") likely++;
  }
  return (
    <>
      {warnings.length > 0 && (
        <div className="card warn">
          <strong>{formatCount(warnings.length)} warnings</strong>
          <ul className="warn-text small">
            {warnings.slice(0, 10).map((w, i) => (
              <li key={i}>{w}</li>
            ))}
          </ul>
        </div>
      )}
      {preview.accounts.map((a, i) => (
        <AccountCard key={i} account={a} index={i} onTarget={onTarget} onChange={onChange} />
      ))}
      <div className="sticky-foot row-flex">
        <span>
          {formatCount(included)} items will be imported · {formatCount(likely)} likely duplicates skipped
        </span>
        <button type="button" className="primary" disabled={props.busy} onClick={props.onImport}>
          Import
        </button>
      </div>
    </>
  );
}
