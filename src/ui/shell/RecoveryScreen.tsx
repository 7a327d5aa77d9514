// The screen of a data file that cannot be opened, at start or when opened later:
// what failed, the backups of that file with a restore of each to a new file, and
// a way to open or create another data file, so a user without a backup is never
// stuck. Another file opened from here that cannot be opened either takes its place.
import { useState } from "react";
import {
  dismissFileNote,
  fileNotes,
  isDesktop,
  listBackups,
  pickPath,
  restoreBackup,
  switchDataFile,
  type FileNote,
} from "../../core/bridge";
import { formatFileSize } from "../../core/boot";
import { errorText } from "../../core/desktop";
import { inPlainWords, isDamagedFileFailure, openFailureAdvice } from "../../core/plainWords";
import { dataFileExtensions } from "./FileMenu";
import { FileNotice } from "./FileNotice";
import { useAsync } from "./useAsync";

export interface BackupEntry {
  path: string;
  name: string;
  date: string;
  size: number;
  integrity: string;
}

export function RecoveryScreen(props: {
  error: string;
  dbPathHint?: string | undefined;
  /** The data file that stays open when this one was opened over it: the sidebar beside shows its books. */
  stillOpen?: string | undefined;
}) {
  const [failed, setFailed] = useState({ error: props.error, dbPathHint: props.dbPathHint });
  const { error, dbPathHint } = failed;
  const backups = useAsync(
    () => (isDesktop && dbPathHint ? listBackups<BackupEntry>(dbPathHint).catch(() => []) : Promise.resolve([])),
    [dbPathHint],
  );
  const [restoring, setRestoring] = useState<string | null>(null);
  const [status, setStatus] = useState<string | null>(null);
  const advice = openFailureAdvice(error);
  // Notes left for this start (a file let go as the window last closed) are told here too: a start that
  // cannot open its file (one already open in another window) still shows them.
  const [notes, setNotes] = useState<FileNote[] | null>(null);
  const told = useAsync(() => (isDesktop && !props.stillOpen ? fileNotes().catch(() => []) : Promise.resolve([])), [props.stillOpen]);
  const waiting = (notes ?? told ?? []).filter((n) => !n.letGo);

  const restore = async (entry: BackupEntry) => {
    setStatus(null);
    let newPath: string | null;
    try {
      newPath = await pickPath("save", "Restore backup as new file", ["varnel", "sqlite3"], `Restored ${entry.date}.varnel`);
    } catch {
      return;
    }
    if (newPath === null) return;
    setRestoring(entry.path);
    try {
      await restoreBackup(entry.path, newPath);
      setStatus(`Restored to ${newPath}. Reloading…`);
      location.reload();
    } catch (e) {
      setStatus(inPlainWords(errorText(e)));
      setRestoring(null);
    }
  };

  const switchTo = async (mode: "open" | "new") => {
    setStatus(null);
    let path: string | null;
    try {
      path =
        mode === "open"
          ? await pickPath("open", "Open data file", dataFileExtensions)
          : await pickPath("save", "New data file", dataFileExtensions, "Finances.varnel");
    } catch {
      return;
    }
    if (path === null) return;
    try {
      await switchDataFile(mode, path);
      location.reload();
    } catch (e) {
      const text = errorText(e);
      if (mode === "open" && isDamagedFileFailure(text)) setFailed({ error: text, dbPathHint: path });
      else setStatus(inPlainWords(text));
    }
  };

  return (
    <div className="recovery" role="alert">
      {waiting.map((n) => (
        <FileNotice
          key={n.message}
          note={n}
          onDismiss={() => {
            setNotes(waiting.filter((m) => m !== n));
            if (n.waiting) void dismissFileNote(n.message).catch(() => undefined);
          }}
        />
      ))}
      <h1>This file can't be opened</h1>
      <p className="muted">{error}</p>
      {advice !== null && <p>{advice}</p>}
      {dbPathHint && (
        <p className="small muted">
          File: <code>{dbPathHint}</code>
        </p>
      )}
      {props.stillOpen && (
        <p className="small">
          Still open: <code>{props.stillOpen}</code>. The accounts beside are this file's, unchanged.
        </p>
      )}
      <h2>Available backups</h2>
      {backups === undefined && <p>Looking for backups…</p>}
      {backups !== undefined && backups.length === 0 && (
        <p>
          No backups found in the adjacent <code>.backups</code> folder. If you have a copy elsewhere, use File → Open
          after fixing the path, or contact support with the crash log.
        </p>
      )}
      {backups !== undefined && backups.length > 0 && (
        <table className="table recovery-table">
          <thead>
            <tr>
              <th>Date</th>
              <th>Size</th>
              <th>Integrity</th>
              <th />
            </tr>
          </thead>
          <tbody>
            {backups.map((b) => (
              <tr key={b.path}>
                <td>{b.date}</td>
                <td className="num">{formatFileSize(b.size)}</td>
                <td>
                  <span className={b.integrity === "ok" ? "badge ok" : "badge bad"}>{b.integrity}</span>
                </td>
                <td>
                  <button
                    type="button"
                    title={b.path}
                    disabled={b.integrity !== "ok" || restoring === b.path}
                    onClick={() => void restore(b)}
                  >
                    {restoring === b.path ? "Restoring…" : "Restore to new file"}
                  </button>
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
      {isDesktop && (
        <p className="row-flex">
          <button type="button" onClick={() => void switchTo("open")}>
            Open another data file…
          </button>
          <button type="button" onClick={() => void switchTo("new")}>
            Create a new data file…
          </button>
        </p>
      )}
      {status !== null && <div className="toast-inline">{status}</div>}
      <p className="small muted">
        Restore always writes a <em>new</em> file so the damaged original is preserved for support.
      </p>
    </div>
  );
}
