// The Import screen: choose a file, map CSV columns, review the preview and
// commit it as one undoable step; or hand a large QIF file to the back end's
// staged import. Nothing is written before the user presses Import.
import { startTransition, useEffect, useRef, useState, type DragEvent } from "react";
import { isDesktop, pickPath } from "../../core/bridge";
import { errorText } from "../../core/desktop";
import { inPlainWords } from "../../core/plainWords";
import { importKeys } from "../../books/accounts";
import { commitImport } from "../../import/commit";
import { detectImportFormat } from "../../import/detect";
import { readCsvHead, readImport, workerThreshold } from "../../import/read";
import type { ImportPreview, ImportResult, ParsedImport, PreviewAccount } from "../../import/model";
import { csvProposal, csvTargetOf, nameAfterFile, proposeImportAccounts } from "../../import/accountMatch";
import { inEarlierImportsOrder } from "../../import/csvEarlierOrder";
import { keptChoices, previewImport, retargeted } from "../../import/preview";
import { decodeImportBytes } from "../../import/text";
import { nowSeconds, writeLastSync } from "../../online/simplefin";
import type { DateOrder } from "../../money/dates";
import { useApp } from "../shell/context";
import { backupBeforeImport } from "../shell/dialogs";
import { BankSyncCard, bankSyncSourceName } from "./BankSyncCard";
import { CsvStep, type CsvState } from "./CsvStep";
import { LargeQifImport } from "./LargeQifImport";
import { PreviewView } from "./PreviewView";
import { QuickenSource } from "./QuickenSource";
import { ResultView } from "./ResultView";
import { importMark, useClearedWhenUndone, wroteSince, type ImportWritten } from "./importMark";

const qifOrders: ReadonlyArray<[DateOrder, string]> = [
  ["MDY", "MM/DD/YY (US)"],
  ["DMY", "DD/MM/YY"],
  ["YMD", "YYYY-MM-DD"],
];

/** How much of a large file its format is told from: an OFX header or a QIF type line comes first. */
const detectionBytes = 65_536;

export const csvNeedsDate = "Choose a date column";
export const csvNeedsAmount = "Choose an amount (or debit/credit) column";
/** A mapping that reads no row at all: nothing to preview, and no account is made for it. */
export const csvNoRows = (warnings: readonly string[]) =>
  warnings.length === 0 ? "The file has no rows to import" : `No row could be read with these columns (${warnings[0]!})`;

// A chosen file's failures say which step failed: a file read well may still fail to be written.
const readFailed = (e: unknown) => `Could not read file: ${errorText(e)}`;
const importFailed = (e: unknown) => `Could not import: ${inPlainWords(errorText(e))}`;

function withoutExtension(name: string): string {
  const dot = name.lastIndexOf(".");
  return dot > 0 ? name.slice(0, dot) : name;
}

export function ImportPage() {
  const { db, notify, refresh, version } = useApp();
  // A large file's bytes are decoded by the worker that reads them, not on the page's thread.
  const [file, setFile] = useState<{ name: string; bytes: Uint8Array } | null>(null);
  const [dateOrder, setDateOrder] = useState<DateOrder>("MDY");
  // Until the user picks an order, a QIF file's own dates choose it.
  const [orderChosen, setOrderChosen] = useState(false);
  const [csv, setCsv] = useState<CsvState | null>(null);
  const [preview, setPreview] = useState<ImportPreview | null>(null);
  // The books the preview was read from: one read before any change is read again.
  const [previewAt, setPreviewAt] = useState(version);
  // The preview as it was read, before the user's choices in it.
  const previewRead = useRef<ImportPreview | null>(null);
  const [result, setResult] = useState<ImportResult | null>(null);
  // The books before the import shown in the result, which goes when the import is undone.
  const [written, setWritten] = useState<ImportWritten | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [large, setLarge] = useState<string | null>(null);
  // Each file chosen for the large import is a new run of it, the same path chosen again included.
  const [largeRun, setLargeRun] = useState(0);
  const [busy, setBusy] = useState(false);

  // Only the newest reading of the preview is shown: one begun before the user chose an account under "Import
  // into" (or another file) would undo the choice. None is read again for a change while another is under way.
  const reads = useRef({ newest: 0, running: 0 });

  const startOver = () => {
    reads.current.newest++;
    setFile(null);
    setCsv(null);
    setPreview(null);
    setResult(null);
    setError(null);
    setLarge(null);
  };
  useClearedWhenUndone(result ? written : null, startOver);

  // The first page of a long preview is drawn as a transition, which React renders in slices, so the
  // window keeps answering while it appears.
  const showPreview = async (parsed: ParsedImport, targets?: Array<number | null>, keepChosen = false) => {
    const at = version;
    const ticket = ++reads.current.newest;
    reads.current.running++;
    let next: ImportPreview;
    try {
      // Where the rows could not place a statement, the preview says why beside the file's warnings.
      const proposed = targets === undefined ? await proposeImportAccounts(db, parsed) : { targets, notes: [] };
      next = await previewImport(db, parsed, proposed.targets);
      if (proposed.notes.length > 0) next.notes = [...proposed.notes, ...(next.notes ?? [])];
    } finally {
      reads.current.running--;
    }
    if (ticket !== reads.current.newest) return;
    const read = previewRead.current;
    previewRead.current = next;
    startTransition(() => {
      setPreview((shown) => (keepChosen && shown && read ? keptChoices(next, shown, read) : next));
      setPreviewAt(at);
    });
  };

  // Its statuses and targets as the books now are, with the targets chosen: an account gone with the undo is
  // offered as a new one again, and a row whose twin came back (or went) is a duplicate (or new) again. What the
  // user chose by hand stays where the change leaves it right: the ticks of rows whose status stands, the
  // accounts chosen under "Import into", the names typed for new ones.
  useEffect(() => {
    if (!preview || result || busy || previewAt === version || reads.current.running > 0) return;
    const at = version;
    showPreview(preview.parsed, retargeted(preview, -1, null), true).catch((e: unknown) => {
      setError(readFailed(e));
      setPreviewAt(at);
    });
  });

  const readFile = async (picked: File) => {
    setError(null);
    try {
      const bytes = new Uint8Array(await picked.arrayBuffer());
      setFile({ name: picked.name, bytes });
      const text = bytes.length > workerThreshold ? bytes : decodeImportBytes(bytes);
      const format = detectImportFormat(picked.name, typeof text === "string" ? text : decodeImportBytes(bytes.subarray(0, detectionBytes)));
      if (format === "csv") {
        // The order chosen under "Dates in QIF/CSV" holds for CSV too; else the file's dates suggest one.
        // The bytes themselves: a CSV file is read in the encoding they fit best.
        const name = withoutExtension(picked.name);
        // Dates that read both ways take the order of the account's earlier imports, which hold the overlap.
        const head = await inEarlierImportsOrder(db, await readCsvHead(bytes, orderChosen ? dateOrder : undefined), name);
        // Proposed as the preview will propose it: into the account holding its first rows (the last download's
        // overlap), else a new one.
        const { lead, otherLead: _other, ...shown } = head;
        const target = lead === undefined ? null : await csvTargetOf(db, { ...lead, name });
        setCsv({ ...shown, target, orderFixed: orderChosen });
        return;
      }
      const parsed = await readImport({ format, text, dateOrder: format === "qif" && !orderChosen ? undefined : dateOrder });
      nameAfterFile(parsed, picked.name);
      if (parsed.dateOrder) setDateOrder(parsed.dateOrder as DateOrder);
      await showPreview(parsed);
    } catch (e) {
      setError(readFailed(e));
    }
  };

  // A Quicken file has no text of its own: the reader went to the database.
  const showQuicken = async (name: string, parsed: ParsedImport) => {
    await showPreview(parsed);
    setFile({ name, bytes: new Uint8Array() });
  };

  // Read only: no transaction and no refresh of the whole window, whose render would hold up the preview's first page.
  const previewCsv = () => {
    if (!csv || !file) return;
    const at = version;
    void (async () => {
      const m = csv.mapping;
      // An empty file, or a header alone, has no column to ask for.
      if (csv.rows.length <= (m.hasHeader ? 1 : 0)) throw new Error(csvNoRows([]));
      if (m.date < 0) throw new Error(csvNeedsDate);
      if (m.amount === undefined && m.debit === undefined && m.credit === undefined) throw new Error(csvNeedsAmount);
      const name = withoutExtension(file.name);
      // The key the preview gives the rows: the chosen account's (the name its imports were made under), else the file's.
      const accountKey = (await importKeys(db)).get(csv.target ?? -1) ?? name.toLowerCase();
      const parsed = await readImport({ format: "csv", text: file.bytes, mapping: m, accountKey });
      if (parsed.accounts[0]!.txns.length === 0) throw new Error(csvNoRows(parsed.warnings));
      parsed.accounts[0]!.name = name;
      // Unless the user chose the account, the file goes where its rows already are, or to one of its currency.
      const proposed = csv.targetChosen ? { target: csv.target } : await csvProposal(db, parsed.accounts[0]!);
      const next = await previewImport(db, parsed, [proposed.target]);
      if (proposed.note !== undefined) next.notes = [proposed.note, ...(next.notes ?? [])];
      previewRead.current = next;
      startTransition(() => {
        setPreview(next);
        setPreviewAt(at);
        setCsv(null);
      });
    })().catch((e: unknown) => notify(errorText(e)));
  };

  const retarget = async (index: number, target: number | null) => {
    if (!preview) return;
    try {
      await showPreview(preview.parsed, retargeted(preview, index, target));
    } catch (e) {
      setError(readFailed(e));
    }
  };

  const changeAccount = (index: number, change: (a: PreviewAccount) => PreviewAccount) => {
    if (!preview) return;
    setPreview({ ...preview, accounts: preview.accounts.map((a, i) => (i === index ? change(a) : a)) });
  };

  const runImport = async () => {
    if (!preview) return;
    setBusy(true);
    setError(null);
    try {
      if (!(await backupBeforeImport())) return;
      // A bank download moves its last-sync mark in the same step, so a failed commit leaves it.
      const bankSync = preview.parsed.format === "bank-sync";
      setResult(
        await db.tx(
          async (t) => {
            const mark = await importMark(t);
            const done = await commitImport(t, preview);
            if (bankSync) await writeLastSync(t, nowSeconds());
            setWritten({ mark, wrote: await wroteSince(t, mark) });
            return done;
          },
          bankSync ? "Bank sync" : "Import",
        ),
      );
      refresh();
    } catch (e) {
      setError(importFailed(e));
    } finally {
      setBusy(false);
    }
  };

  const chooseLarge = async () => {
    const path = await pickPath("open", "QIF file", ["qif", "QIF"]);
    if (path === null) return;
    setLarge(path);
    setLargeRun((n) => n + 1);
  };

  const onDrop = (e: DragEvent) => {
    e.preventDefault();
    const first = e.dataTransfer.files[0];
    if (first) void readFile(first);
  };

  if (large !== null)
    return (
      <div className="page">
        <div className="page-head">
          <h1>Import</h1>
          <span className="sub">Large QIF file</span>
        </div>
        <div className="scroll">
          <LargeQifImport
            key={largeRun}
            path={large}
            dateOrder={orderChosen ? dateOrder : undefined}
            onClose={startOver}
            onChooseAnother={() => void chooseLarge()}
          />
        </div>
      </div>
    );

  const chosen = file !== null;
  return (
    <div className="page">
      <div className="page-head">
        <h1>Import</h1>
        {chosen ? (
          <div className="tools">
            <span className="sub">{file.name}</span>
            <button type="button" onClick={startOver}>
              Start over
            </button>
          </div>
        ) : (
          <span className="sub">Quicken for Mac data file, QIF (Quicken for Windows / Microsoft Money), OFX / QFX, CSV</span>
        )}
      </div>
      <div className="scroll">
        {error !== null && (
          <div className="card narrow error" role="alert">
            {error}
          </div>
        )}
        {!chosen && <QuickenSource db={db} onRead={showQuicken} onError={setError} />}
        {!chosen && (
          <div className="card" onDragOver={(e) => e.preventDefault()} onDrop={onDrop}>
            <h3>QIF, OFX, QFX or CSV file</h3>
            <p className="muted small">
              From Quicken for Windows: File → Export → QIF File, choose “All accounts” and include transactions, account list,
              category list and security lists. From Microsoft Money (Sunset): File → Export. Bank downloads: OFX, QFX or CSV.
            </p>
            <div className="row-flex">
              <input
                type="file"
                aria-label="Import file"
                accept=".qif,.ofx,.qfx,.csv,.txt"
                onChange={(e) => {
                  const f = e.target.files?.[0];
                  if (f) void readFile(f);
                }}
              />
              <label>
                Dates in QIF/CSV{" "}
                <select
                  value={dateOrder}
                  onChange={(e) => {
                    setDateOrder(e.target.value as DateOrder);
                    setOrderChosen(true);
                  }}
                >
                  {qifOrders.map(([order, label]) => (
                    <option key={order} value={order}>
                      {label}
                    </option>
                  ))}
                </select>
              </label>
            </div>
            <p className="muted small">
              Duplicates are detected by bank transaction id (OFX), or date + amount + payee; near matches (±3 days) are flagged for
              review. Nothing is written until you confirm.
            </p>
            {isDesktop && (
              <div className="row-flex">
                <button type="button" onClick={() => void chooseLarge()}>
                  Large QIF file (100k+ transactions)…
                </button>
                <span className="muted small">Checked and imported natively; the preview pages through it.</span>
              </div>
            )}
          </div>
        )}
        {!chosen && (
          <BankSyncCard
            onParsed={(parsed) =>
              void showPreview(parsed).then(
                () => setFile({ name: bankSyncSourceName, bytes: new Uint8Array() }),
                (e: unknown) => setError(errorText(e)),
              )
            }
            onError={(message) => setError(message === "" ? null : message)}
          />
        )}
        {csv && <CsvStep csv={csv} onChange={setCsv} onPreview={previewCsv} />}
        {preview && !result && (
          // Until it is read again, a preview of books that changed is not imported.
          <PreviewView preview={preview} busy={busy || previewAt !== version} onTarget={(i, t) => void retarget(i, t)} onChange={changeAccount} onImport={() => void runImport()} />
        )}
        {preview && result && <ResultView result={result} preview={preview} onAnother={startOver} />}
      </div>
    </div>
  );
}
