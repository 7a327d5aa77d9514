// The import screen's bank-download source: connect a SimpleFIN Bridge account
// with a setup token, download new transactions into the import preview, or
// disconnect. The Access URL is a credential and is shown nowhere.
import { useState } from "react";
import { errorText, isDesktop } from "../../core/desktop";
import type { ParsedImport } from "../../import/model";
import { httpClient } from "../../online/http";
import { openSecretStore, type SecretPlace, type SecretStore } from "../../online/secrets";
import { claimSimpleFin, downloadSimpleFin, readLastSync, simpleFinSite } from "../../online/simplefin";
import { useApp } from "../shell/context";
import { askToStoreInDataFile } from "../shell/secretConsent";
import { useAsync } from "../shell/useAsync";

export const bankSyncSourceName = "SimpleFIN Bridge";

interface Loaded {
  store: SecretStore;
  where: SecretPlace | null;
  last: number | null;
}

function whereNote(where: SecretPlace | null) {
  if (where === "keychain")
    return <p className="muted small">🔒 The SimpleFIN access key is kept in your system keychain, not in the data file.</p>;
  if (where === "file")
    return isDesktop ? (
      <p className="warn small">
        No system keychain was available, so the SimpleFIN access key is stored in your data file (not encrypted). Anyone with a copy
        of the file (or its backups) can read your bank transactions until you disconnect.
      </p>
    ) : (
      <p className="muted small">Browser mode: the access key is stored in the in-memory data file.</p>
    );
  if (where === "session")
    return (
      <p className="warn small">
        No system keychain was available, so the SimpleFIN access key is kept for this session only: connect again after restarting.
      </p>
    );
  return (
    <p className="muted small">
      The access key will be kept in your system keychain when one is available
      {isDesktop ? "" : " (browser mode: in the data file; the bank server must allow cross-origin requests)"}.
    </p>
  );
}

export function BankSyncCard({ onParsed, onError }: { onParsed: (parsed: ParsedImport) => void; onError: (message: string) => void }) {
  const { db, version } = useApp();
  const [counter, setCounter] = useState(0);
  const [busy, setBusy] = useState(false);
  const [token, setToken] = useState("");
  const loaded = useAsync<Loaded>(async () => {
    const store = await openSecretStore(db);
    return { store, where: await store.where(), last: await readLastSync(db) };
  }, [db, version, counter]);
  if (!loaded) return null;
  const { store, where, last } = loaded;

  const run = async (work: () => Promise<void>) => {
    setBusy(true);
    onError("");
    try {
      await work();
    } catch (e) {
      onError(errorText(e));
    } finally {
      setBusy(false);
      setCounter((c) => c + 1);
    }
  };

  return (
    <div className="card narrow">
      <h3>
        Bank sync <span className="muted">· SimpleFIN Bridge</span>
      </h3>
      {where !== null ? (
        <>
          <p>
            Connected
            {last !== null ? ` · last download ${new Date(last * 1000).toLocaleString()}` : ""}. New transactions open in the import
            preview so you can check them; already-downloaded ones are skipped.
          </p>
          <div className="row-flex">
            <button
              type="button"
              className="primary"
              disabled={busy}
              onClick={() => void run(async () => onParsed(await downloadSimpleFin(db, httpClient, store)))}
            >
              {busy ? "Downloading…" : "Download new transactions"}
            </button>
            <button type="button" disabled={busy} onClick={() => void run(() => store.clear())}>
              Disconnect
            </button>
          </div>
        </>
      ) : (
        <>
          <p>
            Download transactions from thousands of US/Canadian banks through <b>SimpleFIN Bridge</b> (a separate, inexpensive
            subscription; read-only access). Create a setup token at <code>{simpleFinSite}</code>, then paste it here.
          </p>
          <textarea
            rows={2}
            style={{ width: "100%" }}
            aria-label="SimpleFIN setup token"
            placeholder="Paste your SimpleFIN setup token"
            value={token}
            onChange={(e) => setToken(e.target.value)}
          />
          <div className="row-flex">
            <button
              type="button"
              className="primary"
              disabled={busy || token.trim() === ""}
              onClick={() =>
                void run(async () => {
                  await claimSimpleFin(httpClient, store, token, askToStoreInDataFile("SimpleFIN access key"));
                  setToken("");
                })
              }
            >
              Connect
            </button>
          </div>
        </>
      )}
      {whereNote(where)}
    </div>
  );
}
