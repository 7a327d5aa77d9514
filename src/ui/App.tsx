// The first screen: which mode the page runs in and what the back end answered.
import type { BootResult } from "../core/boot";

export function App({ result }: { result: BootResult }) {
  return (
    <main style={{ fontFamily: "system-ui, sans-serif", padding: "2rem" }}>
      <h1>Brackwin</h1>
      {result.mode === "desktop" && (
        <dl>
          <dt>Data file</dt>
          <dd id="db-path">{result.dbPath}</dd>
          <dt>SQLite</dt>
          <dd id="sqlite-version">{result.sqliteVersion}</dd>
        </dl>
      )}
      {result.mode === "browser" && <p>Browser mode: the desktop back end is not available.</p>}
      {result.mode === "failed" && <p role="alert">The back end could not be reached: {result.error}</p>}
    </main>
  );
}
