// The card of online quotes in the price dialog: the user's own Alpha Vantage
// key (kept in the keyring when there is one) and a download of the latest
// quote of every security with a symbol, stored as one undoable step.
import { useState } from "react";
import { errorText, isDesktop } from "../../core/desktop";
import { applyLatestQuotes, quoteSymbols, type QuoteRunResult } from "../../investments/prices";
import { httpClient } from "../../online/http";
import { alphaVantageProvider, maxQuoteRequests, quoteKeyPage } from "../../online/quotes";
import { openQuoteKeyStore } from "../../online/secrets";
import { useApp } from "../shell/context";
import { askToStoreInDataFile } from "../shell/secretConsent";
import { useAsync } from "../shell/useAsync";

const plural = (n: number, word: string) => `${word}${n === 1 ? "" : "s"}`;

function resultLines(r: QuoteRunResult): string[] {
  return [
    `Saved ${r.saved} of ${r.asked} ${plural(r.asked, "quote")} (Ctrl+Z undoes them).`,
    ...r.failed.map((f) => `${f.symbol}: ${f.reason}`),
    ...(r.stopped ? [r.stopped] : []),
  ];
}

export function OnlineQuotesCard() {
  const { db, version, refresh, notify } = useApp();
  const [counter, setCounter] = useState(0);
  const [busy, setBusy] = useState<string | null>(null);
  const [typed, setTyped] = useState("");
  const [result, setResult] = useState<string[]>([]);
  const loaded = useAsync(async () => {
    const store = await openQuoteKeyStore(db);
    return { store, where: await store.where(), symbols: await quoteSymbols(db) };
  }, [db, version, counter]);
  if (!loaded) return null;
  const { store, where, symbols } = loaded;
  const n = symbols.length;

  const run = async (label: string, work: () => Promise<void>) => {
    setBusy(label);
    setResult([]);
    try {
      await work();
    } catch (e) {
      notify(errorText(e));
    } finally {
      setBusy(null);
      setCounter((c) => c + 1);
    }
  };

  const download = () =>
    run("Downloading…", async () => {
      const key = await store.get();
      if (!key) throw new Error("No API key saved");
      const provider = alphaVantageProvider(httpClient, key);
      const r = await applyLatestQuotes(db, provider, (i, total) => setBusy(`Downloading ${i}/${total}…`));
      refresh();
      setResult(resultLines(r));
    });

  const saveKey = () =>
    run("Saving…", async () => {
      // Building the provider checks the key's form before it is stored anywhere.
      alphaVantageProvider(httpClient, typed);
      await store.set(typed.trim(), askToStoreInDataFile("Alpha Vantage API key"));
      setTyped("");
    });

  return (
    <div className="card online-quotes">
      <b>Online quotes </b>
      <span className="muted">· Alpha Vantage, with your own free API key</span>
      {where !== null ? (
        <>
          <div className="row-flex">
            <button type="button" className="primary" disabled={busy !== null || n === 0} onClick={() => void download()}>
              {busy ?? `Download latest quotes (${n} ${plural(n, "symbol")})`}
            </button>
            <button type="button" className="ghost" disabled={busy !== null} onClick={() => void run("Removing…", () => store.clear())}>
              Remove key
            </button>
          </div>
          {n > maxQuoteRequests && (
            <p className="warn small">
              {n} symbols is more than the free {maxQuoteRequests} requests a day: the first {maxQuoteRequests} are fetched, enter or
              import the rest.
            </p>
          )}
          {n === 0 && <p className="muted small">No securities with a ticker symbol yet.</p>}
        </>
      ) : (
        <>
          <p className="muted">
            Get a free key at <code>{quoteKeyPage}</code> and paste it here. The free tier gives end-of-day prices, one request per
            security, {maxQuoteRequests} requests a day. Symbols must be Alpha Vantage&apos;s (e.g. <code>TSCO.LON</code> for London).
            Nothing is sent anywhere until you press Download.
          </p>
          <div className="row-flex">
            <input aria-label="Alpha Vantage API key" placeholder="API key" value={typed} onChange={(e) => setTyped(e.target.value)} />
            <button type="button" disabled={busy !== null || typed.trim() === ""} onClick={() => void saveKey()}>
              {busy ?? "Save key"}
            </button>
          </div>
        </>
      )}
      <div className="small quote-result">
        {result.map((line, i) => (
          <div key={i}>{line}</div>
        ))}
      </div>
      {where === "keychain" && <p className="muted small">🔒 The API key is kept in your system keychain, not in the data file.</p>}
      {where === "file" &&
        (isDesktop ? (
          <p className="warn small">No system keychain was available, so the API key is stored in your data file (not encrypted).</p>
        ) : (
          <p className="muted small">Browser mode: the key is stored in the in-memory data file.</p>
        ))}
      {where === "session" && (
        <p className="warn small">No system keychain was available, so the API key is kept for this session only.</p>
      )}
    </div>
  );
}
