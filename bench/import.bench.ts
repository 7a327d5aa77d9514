// The import benchmark (a program, not a test): generated QIF, OFX and CSV files
// of 10,000 and 100,000 rows read, previewed and committed through the real back
// end (command host) and through sql.js, with the bridge calls per import and
// the longest stretch the event loop was blocked; then a generated QIF file of
// 1,000,000 rows through the back end's staged import from file to summary and
// first preview page, and its commit; and the account match of a file naming many
// accounts the books do not hold, beside as many that share its days and amounts.
// Run it with scripts/bench import.
import { availableParallelism } from "node:os";
import { rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { performance } from "node:perf_hooks";
import { makeDesktopDriver } from "../src/core/db/desktopDriver";
import { installUndoJournal } from "../src/core/db/undo";
import { openDb } from "../src/core/schema/open";
import { commitImport } from "../src/import/commit";
import { csvToParsedImport, guessCsvMapping, parseCsvText } from "../src/import/csv";
import { parseOfx } from "../src/import/ofx";
import { matchImportAccounts } from "../src/import/accountMatch";
import { previewImport } from "../src/import/preview";
import { parseQif } from "../src/import/qif";
import type { ParsedImport } from "../src/import/model";
import { startCommandHost, tempDir } from "../src/testing/commandHost";
import { driverKinds } from "../src/testing/drivers";

// BENCH_SIZES=0 leaves the page imports out and BENCH_LARGE=0 the staged QIF, so each half can be timed on its own.
const sizes = (process.env.BENCH_SIZES ?? "10000,100000").split(",").map(Number).filter((n) => n > 0);
const largeRows = Number(process.env.BENCH_LARGE ?? 1_000_000);
// BENCH_MATCH: accounts,rows of the account match's file and books ("0" leaves it out).
const [matchAccounts = 0, matchRows = 0] = (process.env.BENCH_MATCH ?? "20,1500").split(",").map(Number);

function date(i: number): string {
  const d = new Date(Date.UTC(2015, 0, 1) + Math.floor(i / 40) * 86_400_000);
  return d.toISOString().slice(0, 10);
}
const amount = (i: number) => ((i * 7919) % 200_000) - 150_000;
const cents = (a: number) => `${a < 0 ? "-" : ""}${Math.floor(Math.abs(a) / 100)}.${String(Math.abs(a) % 100).padStart(2, "0")}`;

function qifText(n: number): string {
  const out = ["!Account", "NChecking", "TBank", "^", "!Type:Bank"];
  for (let i = 0; i < n; i++) {
    const [y, m, d] = date(i).split("-");
    out.push(`D${m}/${d}/${y}`, `T${cents(amount(i))}`, `PPayee ${i % 500}`, `LCategory ${i % 40}`, i % 3 === 0 ? "C*" : "C", "^");
  }
  return out.join("\n");
}

function ofxText(n: number): string {
  const out = ["OFXHEADER:100", "DATA:OFXSGML", "", "<OFX><BANKMSGSRSV1><STMTTRNRS><STMTRS><CURDEF>USD",
    "<BANKACCTFROM><ACCTID>123456789<ACCTTYPE>CHECKING</BANKACCTFROM><BANKTRANLIST>"];
  for (let i = 0; i < n; i++)
    out.push(`<STMTTRN><TRNTYPE>OTHER<DTPOSTED>${date(i).replaceAll("-", "")}<TRNAMT>${cents(amount(i))}<FITID>F${i}<NAME>Payee ${i % 500}<MEMO>Row ${i}</STMTTRN>`);
  out.push("</BANKTRANLIST></STMTRS></STMTTRNRS></BANKMSGSRSV1></OFX>");
  return out.join("\n");
}

function csvText(n: number): string {
  const out = ["Date,Description,Amount,Memo"];
  for (let i = 0; i < n; i++) out.push(`${date(i)},"Payee ${i % 500}",${cents(amount(i))},Row ${i}`);
  return out.join("\n");
}

const readers: Record<string, { text(n: number): string; read(text: string): ParsedImport }> = {
  qif: { text: qifText, read: (t) => parseQif(t, "MDY") },
  ofx: { text: ofxText, read: parseOfx },
  csv: {
    text: csvText,
    read: (t) => {
      const rows = parseCsvText(t);
      return csvToParsedImport(rows, guessCsvMapping(rows));
    },
  },
};

/** The longest gap between event-loop turns while `job` runs (a block of the page's one thread). */
async function withLongestBlock<T>(job: () => Promise<T>): Promise<{ value: T; blockMs: number }> {
  let last = performance.now();
  let longest = 0;
  const timer = setInterval(() => {
    const now = performance.now();
    longest = Math.max(longest, now - last);
    last = now;
  }, 1);
  try {
    const value = await job();
    longest = Math.max(longest, performance.now() - last);
    return { value, blockMs: +longest.toFixed(1) };
  } finally {
    clearInterval(timer);
  }
}

const ms = (t0: number) => +(performance.now() - t0).toFixed(1);

async function pageImports(): Promise<void> {
  for (const [format, reader] of Object.entries(readers))
    for (const n of sizes) {
      const text = reader.text(n);
      for (const kind of driverKinds) {
        const file = await kind.open();
        const db = await openDb(file.driver);
        await installUndoJournal(db);
        const calls0 = file.calls();
        const t0 = performance.now();
        const { value: figures, blockMs } = await withLongestBlock(async () => {
          const p0 = performance.now();
          const parsed = reader.read(text);
          const parseMs = ms(p0);
          const v0 = performance.now();
          const preview = await previewImport(db, parsed, await matchImportAccounts(db, parsed));
          const previewMs = ms(v0);
          const c0 = performance.now();
          const result = await db.tx((t) => commitImport(t, preview), "Import");
          return { parseMs, previewMs, commitMs: ms(c0), transactions: result.transactions };
        });
        console.log(JSON.stringify({
          bench: "page_import", format, rows: n, driver: kind.name, ...figures, totalMs: ms(t0), bridgeCalls: file.calls() - calls0,
          longestBlockMs: blockMs,
        }));
        await file.close();
      }
    }
}

async function largeQif(): Promise<void> {
  const dir = tempDir();
  try {
    const path = join(dir, "large.qif");
    writeFileSync(path, qifText(largeRows));
    const host = startCommandHost(join(dir, "books.sqlite3"));
    // The program's own open: migrations reach the back end through db_migrate, the only way its guard lets them in.
    await openDb(makeDesktopDriver(host.invoke.bind(host)));
    const t0 = performance.now();
    const summary = await host.invoke<{ total: number; parse_ms: number; stage_ms: number }>("import_stage_file", { path, dateOrder: "MDY" });
    await host.invoke("import_set_include", { seqs: [], include: true });
    await host.invoke("import_preview_page", { offset: 0, limit: 200 });
    const toSummary = ms(t0);
    const c0 = performance.now();
    const commit = await host.invoke<{ transactions: number }>("import_commit", { today: new Date().toISOString().slice(0, 10) });
    console.log(JSON.stringify({
      bench: "large_qif", rows: summary.total, toSummaryMs: toSummary, parseMs: summary.parse_ms, stageMs: summary.stage_ms,
      commitMs: ms(c0), transactions: commit.transactions, cores: availableParallelism(),
    }));
    await host.close();
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

/** Many accounts' statements over one year, five rows a day, of everyday amounts: one account's rows per `prefix`. */
function manyAccountsQif(prefix: string, salt: number): string {
  const out: string[] = [];
  for (let k = 0; k < matchAccounts; k++) {
    out.push("!Account", `N${prefix} ${k}`, "TBank", "^", "!Type:Bank");
    for (let j = 0; j < matchRows; j++) {
      const [y, m, d] = new Date(Date.UTC(2024, 0, 1) + Math.floor(j / 5) * 86_400_000).toISOString().slice(0, 10).split("-");
      out.push(`D${m}/${d}/${y}`, `T${cents(-(300 + ((j * 7 + k * 3 + salt) % 40) * 137))}`, `P${prefix} shop ${k}-${j}`, "^");
    }
  }
  return out.join("\n");
}

async function accountMatch(): Promise<void> {
  for (const kind of driverKinds) {
    const file = await kind.open();
    const db = await openDb(file.driver);
    const books = parseQif(manyAccountsQif("Book", 0), "MDY");
    await db.tx(async (t) => commitImport(t, await previewImport(t, books, books.accounts.map(() => null))), "Import");
    const other = parseQif(manyAccountsQif("Other", 5), "MDY");
    const t0 = performance.now();
    const targets = await matchImportAccounts(db, other);
    console.log(JSON.stringify({
      bench: "account_match", accounts: matchAccounts, rows: matchRows, driver: kind.name, matchMs: ms(t0),
      proposedInto: targets.filter((x) => x !== null).length,
    }));
    await file.close();
  }
}

console.log(JSON.stringify({ bench: "machine", cores: availableParallelism() }));
if (matchAccounts > 0 && matchRows > 0) await accountMatch();
await pageImports();
if (largeRows > 0) await largeQif();
