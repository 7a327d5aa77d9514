// The Quicken for Mac benchmark (a program, not a test): a generated file of
// 100,000 transactions (BENCH_QUICKEN_ROWS) from the moment it is chosen to the
// preview, on the desktop path (the back end's private copy attached to a real
// data file through the command host) and in browser mode (its bytes in sql.js).
// Run it with scripts/bench quicken.
import { readFileSync, rmSync } from "node:fs";
import { availableParallelism, loadavg } from "node:os";
import { join } from "node:path";
import { performance } from "node:perf_hooks";
import { openDb } from "../src/core/schema/open";
import { makeDesktopDriver } from "../src/core/db/desktopDriver";
import { startCommandHost, tempDir } from "../src/testing/commandHost";
import { nodeSqlJs, sqljsKind } from "../src/testing/drivers";
import { writeQuickenFile } from "../src/testing/quickenFile.node";

const rows = Number(process.env.BENCH_QUICKEN_ROWS ?? 100_000);
const dir = tempDir("brackwin-qm-bench-");
const host = startCommandHost(join(dir, "books.sqlite3"));
// The page's bridge, as the window injects it, before any page module reads it.
(globalThis as Record<string, unknown>).__BRACKWIN__ = { invoke: host.invoke.bind(host), listen: () => () => undefined };
const { importQuickenMacFile, readQuickenMacBytes } = await import("../src/import/quickenFile");
const { matchImportAccounts } = await import("../src/import/accountMatch");
const { previewImport } = await import("../src/import/preview");

const ms = (t: number) => Math.round(performance.now() - t);

try {
  const made = performance.now();
  const file = await writeQuickenFile(join(dir, "Books.quicken"), rows);
  console.log(JSON.stringify({ bench: "quicken file", rows, makeMs: ms(made), cores: availableParallelism(), load: loadavg()[0] }));

  const db = await openDb(makeDesktopDriver(host.invoke.bind(host)));
  const t0 = performance.now();
  const parsed = await importQuickenMacFile(db, join(dir, "Books.quicken"));
  const readMs = ms(t0);
  const preview = await previewImport(db, parsed, await matchImportAccounts(db, parsed));
  console.log(JSON.stringify({
    bench: "quicken to preview", driver: "command host", rows, readMs, totalMs: ms(t0),
    previewRows: preview.accounts.reduce((n, a) => n + a.txns.length, 0), cores: availableParallelism(), load: loadavg()[0],
  }));

  const browser = await sqljsKind.open();
  const bdb = await openDb(browser.driver);
  const t1 = performance.now();
  const bytes = new Uint8Array(readFileSync(file));
  const fromBytes = await readQuickenMacBytes(bytes, nodeSqlJs);
  const bReadMs = ms(t1);
  const bPreview = await previewImport(bdb, fromBytes, await matchImportAccounts(bdb, fromBytes));
  console.log(JSON.stringify({
    bench: "quicken to preview", driver: "sql.js", rows, readMs: bReadMs, totalMs: ms(t1),
    previewRows: bPreview.accounts.reduce((n, a) => n + a.txns.length, 0), cores: availableParallelism(), load: loadavg()[0],
  }));
  await browser.close();
} finally {
  await host.close();
  rmSync(dir, { recursive: true, force: true });
}
