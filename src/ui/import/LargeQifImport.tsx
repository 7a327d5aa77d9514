// The large-QIF import on the desktop: the back end reads and stages the file,
// this component shows the summary, pages through the staged rows 200 at a
// time, changes include flags and commits. It never holds the staged rows:
// every page and every include change is a back-end command.
import { useCallback, useEffect, useRef, useState } from "react";
import { staging, type CommitSummary, type StagedPreviewRow, type StageSummary } from "../../core/bridge";
import { errorText, listen } from "../../core/desktop";
import { inPlainWords } from "../../core/plainWords";
import { perfMark } from "../../core/perf";
import { useApp } from "../shell/context";
import { importMark, importSeen, seenSince, useClearedWhenUndone, useShownFromTop, wroteSince, type ImportSeen, type ImportWritten } from "./importMark";
import { backupBeforeImport } from "../shell/dialogs";
import { Money } from "../shell/pieces";
import { formatCount } from "../../money/count";

export const stagedStatusLabels: Readonly<Record<string, string>> = {
  new: "New",
  duplicate: "Duplicate",
  possible: "Possible duplicate",
  counterpart: "Transfer (other side)",
};
export const stagedPageSize = 200;
const statuses = ["new", "duplicate", "possible", "counterpart"] as const;

/** The back end's latest "import-progress" event while mounted: reading, staging and committing report it. */
function useImportProgress(): { stage: string; frac: number | null } | null {
  const [progress, setProgress] = useState<{ stage: string; frac: number | null } | null>(null);
  useEffect(() => {
    let stop: (() => void) | null = null;
    let mounted = true;
    listen<{ stage: string; frac: number | null }>("import-progress", (e) => setProgress(e.payload)).then(
      (unlisten) => (mounted ? (stop = unlisten) : unlisten()),
      () => undefined, // no events to show: the busy card keeps its text alone
    );
    return () => {
      mounted = false;
      stop?.();
    };
  }, []);
  return progress;
}

function fileName(path: string): string {
  return path.split(/[/\\]/).pop() ?? path;
}

export function LargeQifImport(props: {
  path: string;
  dateOrder?: string | undefined;
  onClose(): void;
  /** Opens the file dialog again from the error card. */
  onChooseAnother(): void;
}) {
  const { db, refresh, notify, version } = useApp();
  const { path, dateOrder, onClose } = props;
  const [summary, setSummary] = useState<StageSummary | null>(null);
  const [included, setIncluded] = useState(0);
  const [filter, setFilter] = useState<string | null>(null);
  const [offset, setOffset] = useState(0);
  const [rows, setRows] = useState<StagedPreviewRow[]>([]);
  const [busy, setBusy] = useState<string | null>("Reading and checking the file…");
  const [error, setError] = useState<string | null>(null);
  const [result, setResult] = useState<CommitSummary | null>(null);
  const [written, setWritten] = useState<ImportWritten | null>(null);
  useClearedWhenUndone(result ? written : null, onClose);
  const progress = useImportProgress();
  // The books the staged rows were checked against: a change that takes rows they found, or adds or brings back
  // an account or a transaction (an undo of a deletion brings back a staged row's twin), has the file staged
  // again. Any other change (an edit, a rename, an undo of one) leaves the staged rows, and the user's choices
  // among them, as they are: staging a large file again takes as long as the first time.
  const books = useRef(version);
  books.current = version;
  const [stagedAt, setStagedAt] = useState(version);
  const stagedFound = useRef<ImportSeen | null>(null);
  const [stageRun, setStageRun] = useState(0);

  useEffect(() => {
    let mounted = true;
    const at = books.current;
    setBusy("Reading and checking the file…");
    perfMark("large_import_stage_start");
    void (async () => {
      try {
        stagedFound.current = await importSeen(db);
        const s = await staging.stage(path, dateOrder);
        if (!mounted) return;
        setSummary(s);
        const n = await staging.setInclude([], null, true);
        if (!mounted) return;
        setIncluded(n);
        setStagedAt(at);
        setBusy(null);
        perfMark("large_import_stage_end");
      } catch (e) {
        if (!mounted) return;
        setError(errorText(e));
        setStagedAt(at);
        setBusy(null);
      }
    })();
    return () => {
      mounted = false;
    };
    // The database handle does not change while the screen is up.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [path, dateOrder, stageRun]);

  useEffect(() => {
    if (!summary || result || busy !== null || stagedAt === version) return;
    let current = true;
    const found = stagedFound.current;
    const at = version;
    void (async () => {
      // A look at the books that fails stages the file again rather than holding Import for good.
      const kept = found !== null && (await seenSince(db, found).catch(() => false));
      if (!current) return;
      if (kept) setStagedAt(at);
      else setStageRun((n) => n + 1);
    })();
    return () => {
      current = false;
    };
  }, [db, summary, result, busy, stagedAt, version]);

  // Only the newest request's page is shown, whatever order the answers come in.
  const latest = useRef(0);
  const loadPage = useCallback(async () => {
    const ticket = ++latest.current;
    perfMark("large_import_page_start");
    try {
      const page = await staging.page(offset, stagedPageSize, filter);
      if (ticket === latest.current) setRows(page);
    } catch (e) {
      setError(errorText(e));
    }
    perfMark("large_import_page_end");
  }, [offset, filter]);

  useEffect(() => {
    if (summary) void loadPage();
  }, [summary, loadPage]);

  const changeInclude = async (seqs: number[], status: string | null, include: boolean) => {
    try {
      setIncluded(await staging.setInclude(seqs, status, include));
      await loadPage();
    } catch (e) {
      setError(errorText(e));
    }
  };

  const discardThen = async (next: () => void) => {
    try {
      await staging.discard();
    } catch {
      // The component closes anyway; a stale staged import is replaced by the next one.
    }
    next();
  };
  const cancel = () => discardThen(onClose);

  const runImport = async () => {
    setBusy("Importing…");
    setError(null);
    try {
      if (!(await backupBeforeImport())) return;
      const mark = await importMark(db);
      perfMark("large_import_commit_start");
      const r = await staging.commit();
      perfMark("large_import_commit_end");
      // The commit's own counts say it wrote: the books, read after it, may already have met its undo.
      const counted = r.transactions + r.counterparts + r.accounts_created > 0;
      setWritten({ mark, wrote: counted || (await wroteSince(db, mark)) });
      setResult(r);
      refresh();
      notify(`Imported ${formatCount(r.transactions)} transactions`);
    } catch (e) {
      setError(errorText(e));
    } finally {
      setBusy(null);
    }
  };

  if (result) return <LargeImportDone result={result} onClose={onClose} />;

  const countOf = (f: string | null) => (summary ? (f === null ? summary.total : summary[f as (typeof statuses)[number]]) : 0);
  const count = countOf(filter);
  const pages = Math.max(1, Math.ceil(count / stagedPageSize));
  const label = filter === null ? "" : stagedStatusLabels[filter]!.toLowerCase();
  return (
    <>
      {error !== null && (
        <div className="card narrow error">
          {inPlainWords(error)}{" "}
          <button type="button" onClick={() => void discardThen(props.onChooseAnother)}>
            Choose another file
          </button>
        </div>
      )}
      {busy !== null && (
        <div className="card narrow">
          {busy}
          {progress !== null && (
            <progress aria-label="Import progress" max={1} value={progress.frac ?? undefined} title={progress.stage} />
          )}
        </div>
      )}
      {summary && (
        <>
          {summary.investment_records > 0 && (
            <div className="card warn">
              {formatCount(summary.investment_records)} investment records are not read by this import; use Import file for them
            </div>
          )}
          {summary.warning_count > 0 && (
            <div className="card warn">
              <b>{formatCount(summary.warning_count)} warnings</b>
              <ul>
                {summary.warnings.slice(0, 10).map((w, i) => (
                  <li key={i}>{w}</li>
                ))}
              </ul>
            </div>
          )}
          <div className="card">
            <div className="row-flex">
              <h3>{fileName(path)}</h3>
              <span className="muted small">
                {formatCount(summary.total)} transactions · checked in {formatCount(Math.round((summary.parse_ms ?? 0) + (summary.stage_ms ?? 0)))} ms
              </span>
            </div>
            {summary.accounts.map((a) => (
              <div key={a.idx} className="muted small">
                {a.name}: {formatCount(a.rows)} rows → {a.existing_id !== null ? "existing account" : `new ${a.ty} account`}
              </div>
            ))}
          </div>
          <div className="row-flex" role="tablist">
            {[null, ...statuses].map((f) => (
              <button
                type="button"
                role="tab"
                aria-selected={filter === f}
                key={f ?? "all"}
                className={filter === f ? "primary" : undefined}
                disabled={f !== null && countOf(f) === 0}
                onClick={() => {
                  setFilter(f);
                  setOffset(0);
                }}
              >
                {f === null ? "All" : stagedStatusLabels[f]} ({formatCount(countOf(f))})
              </button>
            ))}
          </div>
          {filter !== null && filter !== "new" && count > 0 && (
            <div className="row-flex">
              <button type="button" onClick={() => void changeInclude([], filter, true)}>
                Include all {label}s
              </button>
              <button type="button" onClick={() => void changeInclude([], filter, false)}>
                Skip all {label}s
              </button>
              {filter === "counterpart" && (
                <span className="muted small">
                  A counterpart whose other side is imported stays out even when included: that side already writes the transfer.
                </span>
              )}
            </div>
          )}
          <table className="table compact">
            <thead>
              <tr>
                <th />
                <th>Status</th>
                <th>Date</th>
                <th>Payee</th>
                <th>Category</th>
                <th className="r">Amount</th>
              </tr>
            </thead>
            <tbody>
              {rows.map((r) => (
                <tr key={r.seq} className={r.include ? undefined : "skip"}>
                  <td>
                    <input
                      type="checkbox"
                      aria-label="Include"
                      checked={r.include}
                      onChange={(e) => void changeInclude([r.seq], null, e.target.checked)}
                    />
                  </td>
                  <td>
                    <span className={`badge ${r.status}`} title={r.note ?? undefined}>
                      {stagedStatusLabels[r.status]}
                    </span>
                  </td>
                  <td>{r.date}</td>
                  <td>{r.payee ?? ""}</td>
                  <td>{r.split_count > 0 ? `Split (${r.split_count})` : r.transfer !== null ? `[${r.transfer}]` : r.category ?? ""}</td>
                  <td className="r">
                    <Money v={r.amount} />
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
          <div className="row-flex">
            <button type="button" disabled={offset === 0} onClick={() => setOffset(Math.max(0, offset - stagedPageSize))}>
              ‹ Previous
            </button>
            <span>
              Page {formatCount(Math.floor(offset / stagedPageSize) + 1)} of {formatCount(pages)}
            </span>
            <button type="button" disabled={offset + stagedPageSize >= count} onClick={() => setOffset(offset + stagedPageSize)}>
              Next ›
            </button>
          </div>
          <div className="sticky-foot row-flex">
            <span>
              {formatCount(included)} will be imported · {formatCount(summary.duplicate + summary.possible)} likely duplicates
            </span>
            <button type="button" disabled={busy !== null} onClick={() => void cancel()}>
              Cancel
            </button>
            {/* Until the change under them is looked at, rows staged against other books are not imported. */}
            <button
              type="button"
              className="primary"
              disabled={busy !== null || included === 0 || stagedAt !== version}
              onClick={() => void runImport()}
            >
              Import
            </button>
          </div>
        </>
      )}
    </>
  );
}

function LargeImportDone({ result, onClose }: { result: CommitSummary; onClose(): void }) {
  const top = useShownFromTop<HTMLDivElement>();
  return (
    <div className="card narrow" ref={top}>
      <h2>Import complete</h2>
      <p>
        <b>{formatCount(result.transactions)}</b> transactions imported (plus {formatCount(result.counterparts)} transfer counterparts);{" "}
        <b>{formatCount(result.skipped)}</b> skipped; <b>{formatCount(result.accounts_created)}</b> accounts created. Undo (Ctrl+Z) removes
        the whole import.
      </p>
      <button type="button" className="primary" onClick={onClose}>
        Done
      </button>
    </div>
  );
}
