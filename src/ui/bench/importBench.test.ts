// The page's import benchmark and register soak on the real back end (a command
// host on a real data file); only the answers an outside harness would set
// through the environment, and the report that would end the program, are
// stood in for.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { existsSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { installDesktop, removeDesktop } from "../../testing/fakeDesktop";
import { startCommandHost, tempDir, type CommandHost } from "../../testing/commandHost";
import type { Db } from "../../core/db/db";
import { writeQuickenFile } from "../../testing/quickenFile.node";

const fixture = resolve(__dirname, "../../import/fixtures/all-accounts.qif");

interface Harness {
  input: [string, string] | null;
  mode: string | null;
  soak: string | null;
}

let host: CommandHost;
let dir: string;
let reports: Array<{ report: unknown; failed: boolean | undefined }>;
let copies: string[];
let perfLines: Array<{ label?: string; marks?: Array<{ name: string; detail?: string }>; soak_skip?: boolean }>;

beforeEach(() => {
  vi.resetModules();
  dir = tempDir();
  host = startCommandHost(join(dir, "books.sqlite3"));
  reports = [];
  copies = [];
  perfLines = [];
});

afterEach(async () => {
  removeDesktop();
  await host.close();
  rmSync(dir, { recursive: true, force: true });
});

async function open(harness: Harness): Promise<Db> {
  const answers: Record<string, () => unknown> = {
    bench_input: () => harness.input,
    bench_mode: () => harness.mode,
    soak_count: () => harness.soak,
  };
  installDesktop(
    new Proxy(
      {},
      {
        get: (_, cmd: string) => (args: Record<string, unknown>) => {
          if (answers[cmd]) return answers[cmd]();
          if (cmd === "bench_report") {
            reports.push({ report: JSON.parse(args.report as string), failed: args.failed as boolean | undefined });
            return null;
          }
          if (cmd === "qm_snapshot") {
            return host.invoke(cmd, args).then((copy) => {
              copies.push(copy as string);
              return copy;
            });
          }
          if (cmd === "perf_log") {
            perfLines.push(JSON.parse(args.line as string));
            return null;
          }
          return host.invoke(cmd, args);
        },
      },
    ),
  );
  (await import("../../core/perf")).setPerfEnabled(true);
  const { makeDesktopDriver } = await import("../../core/db/desktopDriver");
  const { openDb } = await import("../../core/schema/open");
  const { installUndoJournal } = await import("../../core/db/undo");
  const db = await openDb(makeDesktopDriver(host.invoke.bind(host)));
  await installUndoJournal(db);
  return db;
}

async function runBench(db: Db) {
  const { runBenchIfRequested } = await import("../../diagnostics/importBench");
  await runBenchIfRequested(db);
}

describe("the import benchmark", () => {
  it("imports by the general path, times every step, soaks, undoes and reports", async () => {
    const db = await open({ input: [fixture, readFileSync(fixture, "utf8")], mode: null, soak: "3" });
    // An account the undo leaves, for the soak after it.
    await db.run("INSERT INTO accounts (name, type) VALUES ('Cash', 'cash')");
    await runBench(db);
    expect(reports).toHaveLength(1);
    const { report, failed } = reports[0]!;
    expect(failed).toBeUndefined();
    const r = report as Record<string, unknown> & { imported: { transactions: number; investments: number }; ms: Record<string, number> };
    expect(r.file).toBe(fixture);
    expect(r.imported.transactions).toBeGreaterThan(0);
    expect(r.duplicatesOnReimport).toBe(r.imported.transactions + r.imported.investments);
    expect(r.undone).toBe("Import");
    expect(r.accountsAfterUndo).toBe(1);
    expect(r.soakOps).toBe(3);
    expect(r.reportPoints).toBeGreaterThan(0);
    expect(Object.keys(r.balances as object)).toContain("Checking");
    expect(Object.keys(r.ms)).toEqual(["parse", "preview", "commit", "listAccounts", "registerPage",
      "re-preview (all duplicates)", "reports/netWorth", "undo import", "soak", "soakOps"]);
    const bench = perfLines.find((l) => l.label === "bench")!;
    const names = bench.marks!.map((m) => m.name);
    expect(names.slice(0, 4)).toEqual(["bench_parse_start", "bench_parse_end", "bench_preview_start", "bench_preview_end"]);
    expect(names.slice(-3)).toEqual(["soak_start", "soak_tick", "soak_end"]);
  });

  it("reads a CSV file with the mapping the Import screen proposes", async () => {
    const csv = join(dir, "Card.csv");
    writeFileSync(csv, "Date,Description,Amount\n2024-01-02,Shop,-12.50\n2024-01-03,Cafe,-4.00\n2024-01-05,Pay,900.00\n");
    const db = await open({ input: [csv, readFileSync(csv, "utf8")], mode: null, soak: null });
    await runBench(db);
    const r = reports[0]!.report as { imported: { transactions: number }; duplicatesOnReimport: number; balances: object };
    expect(reports[0]!.failed).toBeUndefined();
    expect(r.imported.transactions).toBe(3);
    expect(r.duplicatesOnReimport).toBe(3);
    expect(r.balances).toEqual({ Card: 88350 });
  });

  it("stages, pages, commits and restages by the staged path", async () => {
    // More rows than the ten the benchmark leaves out.
    const records = Array.from({ length: 30 }, (_, i) => `D1/${(i % 28) + 1}/24\nT-${i + 1}.00\nPShop ${i}\n^`);
    const qif = join(dir, "Bank.QIF");
    writeFileSync(qif, `!Account\nNChecking\nTBank\n^\n!Type:Bank\n${records.join("\n")}\n`);
    const db = await open({ input: [qif, ""], mode: "staged", soak: null });
    await runBench(db);
    const r = reports[0]!.report as { staged: boolean; summary: Record<string, number>; restage: Record<string, number>; committed: number; ms: Record<string, number> };
    expect(reports[0]!.failed).toBeUndefined();
    expect(r.staged).toBe(true);
    expect(r.summary.total).toBe(30);
    expect(r.committed).toBe(20);
    expect(r.restage.total).toBe(r.summary.total);
    expect(r.restage.duplicate).toBeGreaterThan(0);
    expect(r.ms.stage_plus_commit).toBe(r.ms.stage_file! + r.ms.commit!);
    expect(Object.keys(r.ms)).toEqual(expect.arrayContaining(["stage_file", "stage_parse", "stage_classify", "page_first",
      "page_last", "page_filter_new_mid", "set_include_10", "set_include_status", "commit", "listAccounts", "registerPage",
      "restage_all_duplicates", "page_first_duplicates"]));
    expect(await host.invoke("import_preview_page", { offset: 0, limit: 1 }).catch((e: unknown) => e)).toBe("Nothing is staged for import.");
  });

  it("reads a Quicken for Mac document folder by the general path and lets the back end's copy go", async () => {
    const folder = join(dir, "Old Books.quicken");
    await writeQuickenFile(folder, 30);
    const db = await open({ input: [folder, ""], mode: null, soak: null });
    await runBench(db);
    expect(reports).toHaveLength(1);
    const { report, failed } = reports[0]!;
    expect(failed).toBeUndefined();
    const r = report as Record<string, unknown> & { imported: { transactions: number; investments: number }; ms: Record<string, number> };
    expect(r.imported.transactions).toBe(30);
    expect(r.duplicatesOnReimport).toBe(30);
    expect(Object.keys(r.balances as object).sort()).toEqual(["Everyday Checking", "Rainy Day Savings", "Travel Card"]);
    expect(r.warnings).toEqual([]);
    expect(r.undone).toBe("Import");
    expect(r.accountsAfterUndo).toBe(0);
    expect(r.soakOps).toBeUndefined();
    expect(Object.keys(r.ms)).toEqual(["parse", "preview", "commit", "listAccounts", "registerPage",
      "re-preview (all duplicates)", "reports/netWorth", "undo import"]);
    // Each read takes a private copy (the parse step's only); none is left behind, and nothing stays attached.
    expect(copies).toHaveLength(1);
    expect(existsSync(copies[0]!)).toBe(false);
    await expect(db.query("SELECT count(*) FROM qm.sqlite_master")).rejects.toMatch(/no such table/);
  });

  it("reports a failed step with its name and ends the run as failed", async () => {
    const missing = join(dir, "Gone.quicken");
    const db = await open({ input: [missing, ""], mode: null, soak: "5" });
    await runBench(db);
    expect(reports).toEqual([
      { report: { file: missing, bench_error: `No Quicken data file at ${missing}`, step: "parse", ms: {} }, failed: true },
    ]);
  });

  it("does nothing when no bench file is named", async () => {
    const db = await open({ input: null, mode: null, soak: "5" });
    await runBench(db);
    expect(reports).toEqual([]);
    expect(perfLines).toEqual([]);
  });
});

describe("the register soak", () => {
  it("logs a skip on an ordinary start, and loads the first register as often as asked", async () => {
    const harness: Harness = { input: null, mode: null, soak: null };
    const db = await open(harness);
    const { runUiSoakIfRequested } = await import("../../diagnostics/uiSoak");
    await runUiSoakIfRequested(db);
    expect(perfLines).toEqual([{ soak_skip: true, raw: null }]);
    harness.soak = "2";
    await runUiSoakIfRequested(db);
    expect(reports).toEqual([{ report: { soak: 0, reason: "no accounts" }, failed: undefined }]);
    const id = Number((await db.run("INSERT INTO accounts (name, type) VALUES ('Checking', 'checking')")).lastId);
    harness.soak = "401";
    await runUiSoakIfRequested(db);
    expect(reports[1]).toEqual({ report: { soak: 401, accountId: id }, failed: undefined });
    const soak = perfLines.filter((l) => l.label === "soak").at(-1)!;
    expect(soak.marks!.map((m) => m.detail ?? m.name)).toEqual(["soak_start", "0", "200", "400", "soak_end"]);
  });
});
