// The Import screen's Quicken for Mac card. On the desktop the back end copies
// the chosen file and the page reads the copy; in browser mode the user picks the
// "data" file inside the .quicken bundle and sql.js reads its bytes.
import { useState } from "react";
import { isDesktop, pickPath } from "../../core/bridge";
import type { DbHandle } from "../../core/db/db";
import { errorText } from "../../core/desktop";
import type { ParsedImport } from "../../import/model";
import { importQuickenMacFile, readQuickenMacBytes } from "../../import/quickenFile";

/** The last segment of a path, split at "/" or "\". */
export function lastPathSegment(path: string): string {
  const parts = path.split(/[/\\]/).filter((p) => p !== "");
  return parts[parts.length - 1] ?? path;
}

export function QuickenSource({
  db,
  onRead,
  onError,
}: {
  db: DbHandle;
  onRead: (name: string, parsed: ParsedImport) => Promise<void>;
  onError: (text: string | null) => void;
}) {
  const [reading, setReading] = useState(false);

  const read = async (name: string, job: () => Promise<ParsedImport>) => {
    setReading(true);
    onError(null);
    try {
      await onRead(name, await job());
    } catch (e) {
      onError(errorText(e));
    } finally {
      setReading(false);
    }
  };

  const choose = async () => {
    // macOS shows a .quicken bundle as one file; elsewhere it is a folder.
    const mac = navigator.userAgent.includes("Mac");
    let path: string | null;
    try {
      path = mac
        ? await pickPath("open", "Quicken for Mac file (.quicken)", ["quicken"])
        : await pickPath("folder", "Quicken for Mac file (.quicken)");
    } catch (e) {
      onError(errorText(e));
      return;
    }
    if (path !== null) await read(lastPathSegment(path), () => importQuickenMacFile(db, path));
  };

  return (
    <div className="card">
      <h3>Quicken for Mac</h3>
      <p className="muted small">
        Reads your Quicken for Mac file directly: accounts, transactions, splits, transfers, categories, tags, payees, securities,
        investment transactions with their lots, and prices. Keep the file <b>open in Quicken</b> while importing (Quicken encrypts it
        when closed). Your Quicken file is only read, never changed.
      </p>
      <div className="row-flex">
        {isDesktop ? (
          <button type="button" disabled={reading} onClick={() => void choose()}>
            Choose Quicken file…
          </button>
        ) : (
          <label>
            Select the <code>data</code> file inside the .quicken bundle{" "}
            <input
              type="file"
              aria-label="Quicken data file"
              disabled={reading}
              onChange={(e) => {
                const f = e.target.files?.[0];
                if (f) void read(f.name, async () => readQuickenMacBytes(new Uint8Array(await f.arrayBuffer())));
              }}
            />
          </label>
        )}
        {reading && <span className="muted small">Reading…</span>}
      </div>
    </div>
  );
}
