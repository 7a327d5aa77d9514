// The page's import benchmark: run once at the desktop boot when the back end
// names a bench file (VARNEL_BENCH). It imports the file by the staged, the
// fast or the general path, times every step as performance marks, soaks the
// register when asked, and hands one JSON report to `bench_report`, which ends
// the program. A failed step is reported too (the program then ends with
// status 1), so a harness never waits on a program that stopped measuring.
import { listAccounts } from "../books/accounts";
import { registerPage } from "../books/register";
import type { DbHandle } from "../core/db/db";
import { undoStep } from "../core/db/undo";
import { invokeCommand, staging, type StageSummary } from "../core/bridge";
import { errorText } from "../core/desktop";
import { flushPerfLog, perfMark } from "../core/perf";
import { commitImport } from "../import/commit";
import { detectImportFormat } from "../import/detect";
import { readCsvHead, readImport } from "../import/read";
import type { ImportPreview, ParsedImport } from "../import/model";
import { matchImportAccounts } from "../import/accountMatch";
import { previewImport } from "../import/preview";
import { importQuickenMacFile } from "../import/quickenFile";
import { netWorthByMonth, rebuildBalanceSnapshots } from "../reports/snapshots";
import { importBenchPath, soakCountOf, soakRequested, wholeMs } from "./benchParams";

type StageCounts = Pick<StageSummary, "total" | "new" | "duplicate" | "possible" | "counterpart">;

interface FastImportAnswer {
  parse_ms: number;
  stage_ms: number;
  commit_ms: number;
  transactions: number;
  account: string;
  commit: { ms: Array<[string, number]> };
}

type Timings = Record<string, number>;

const reportTo = "2030-12-31";
const pageRows = 200;

/** Sends a report; `failed` ends the program with status 1. */
export function sendBenchReport(report: unknown, failed = false): Promise<unknown> {
  return invokeCommand("bench_report", failed ? { report: JSON.stringify(report), failed } : { report: JSON.stringify(report) });
}

class StepFailure extends Error {
  constructor(
    readonly step: string,
    failure: unknown,
  ) {
    super(errorText(failure));
  }
}

function stepper(ms: Timings) {
  return async function step<T>(name: string, fn: () => Promise<T>): Promise<T> {
    perfMark(`bench_${name}_start`);
    const t0 = performance.now();
    let value: T;
    try {
      value = await fn();
    } catch (e) {
      throw new StepFailure(name, e);
    }
    ms[name] = wholeMs(performance.now() - t0);
    perfMark(`bench_${name}_end`);
    return value;
  };
}

function counts(s: StageCounts): StageCounts {
  return { total: s.total, new: s.new, duplicate: s.duplicate, possible: s.possible, counterpart: s.counterpart };
}

async function netWorthPoints(db: DbHandle) {
  await rebuildBalanceSnapshots(db, reportTo);
  return netWorthByMonth(db, "1990-01-01", reportTo);
}

async function firstAccountPage(db: DbHandle, accounts: Array<{ id: number }>, limit: number) {
  const first = accounts[0];
  return first ? registerPage(db, first.id, { limit }) : [];
}

// The soak inside the import benchmark: the first account's register, limit 100, `soak_count` times.
async function soakInBench(db: DbHandle, ms: Timings): Promise<void> {
  const answer = await invokeCommand<unknown>("soak_count").catch(() => null);
  const count = soakCountOf(answer);
  if (!soakRequested(count)) return;
  const accounts = await listAccounts(db);
  const first = accounts[0];
  if (!first) return;
  perfMark("soak_start");
  const t0 = performance.now();
  for (let i = 0; i < count; i++) {
    await registerPage(db, first.id, { limit: 100 });
    if (i % 500 === 0) perfMark("soak_tick", String(i));
  }
  ms.soak = wholeMs(performance.now() - t0);
  ms.soakOps = count;
  perfMark("soak_end");
}

async function stagedPath(db: DbHandle, path: string, ms: Timings) {
  const step = stepper(ms);
  const n = await step("stage_file", () => staging.stage(path, "MDY"));
  ms.stage_parse = n.parse_ms ?? 0;
  ms.stage_classify = n.stage_ms ?? 0;
  const g = await step("page_first", () => staging.page(0, pageRows, null));
  await step("page_last", () => staging.page(Math.max(0, n.total - pageRows), pageRows, null));
  await step("page_filter_new_mid", () => staging.page(Math.floor(n.new / 2), pageRows, "new"));
  await step("set_include_10", () => staging.setInclude(g.slice(0, 10).map((r) => r.seq), null, false));
  await step("set_include_status", () => staging.setInclude([], "possible", true));
  const r = await step("commit", () => staging.commit());
  for (const [label, value] of r.ms ?? []) ms[`commit_${label}`] = value;
  ms.stage_plus_commit = ms.stage_file! + ms.commit!;
  const h = await step("listAccounts", () => listAccounts(db));
  if (h.length > 0) await step("registerPage", () => firstAccountPage(db, h, 500));
  const p = await step("restage_all_duplicates", () => staging.stage(path, "MDY"));
  await step("page_first_duplicates", () => staging.page(0, pageRows, "duplicate"));
  await staging.discard();
  await flushPerfLog("bench");
  return {
    file: path,
    staged: true,
    summary: counts(n),
    committed: r.transactions,
    counterparts: r.counterparts,
    skipped: r.skipped,
    restage: counts(p),
    ms,
  };
}

async function fastPath(db: DbHandle, path: string, ms: Timings) {
  const step = stepper(ms);
  const t = await step("import_qif_file", () => invokeCommand<FastImportAnswer>("import_qif_file", { path }));
  ms.parse = t.parse_ms;
  ms.stage = t.stage_ms;
  ms.commit = t.commit_ms;
  for (const [label, value] of t.commit.ms) ms[`commit_${label}`] = value;
  const a = await step("listAccounts", () => listAccounts(db));
  const g = await step("registerPage", () => firstAccountPage(db, a, 500));
  const r = await step("reports/netWorth", () => netWorthPoints(db));
  await soakInBench(db, ms);
  await flushPerfLog("bench");
  return {
    file: path,
    fastPath: true,
    soakOps: ms.soakOps,
    imported: { transactions: t.transactions, account: t.account },
    registerPageRows: g.length,
    reportPoints: r.length,
    ms,
  };
}

function baseName(path: string): string {
  const name = path.slice(path.lastIndexOf("/") + 1);
  const dot = name.lastIndexOf(".");
  return dot > 0 ? name.slice(0, dot) : name;
}

// A file is read as the Import screen reads it: a large text by the worker. A CSV file takes the mapping the
// screen proposes, under the file's name as its account.
// The Quicken test is case-sensitive, as the document folders Quicken writes are: a ".QUICKEN" path is read as text.
async function parseBenchFile(db: DbHandle, path: string, text: string): Promise<ParsedImport> {
  if (path.endsWith(".quicken")) return importQuickenMacFile(db, path);
  const format = detectImportFormat(path, text);
  if (format !== "csv") return readImport({ format, text });
  const name = baseName(path);
  const head = await readCsvHead(text);
  const parsed = await readImport({ format, text, mapping: head.mapping, accountKey: name.toLowerCase() });
  parsed.accounts[0]!.name = name;
  return parsed;
}

async function previewOf(db: DbHandle, parsed: ParsedImport): Promise<ImportPreview> {
  return previewImport(db, parsed, await matchImportAccounts(db, parsed));
}

/**
 * The longest gap between turns of the page's event loop while `job` runs: the page's longest block, and when it
 * ended on the page's clock, which the performance marks of the steps share.
 */
async function withLongestBlock<T>(job: () => Promise<T>): Promise<{ value: T; blockMs: number; blockEndedAt: number }> {
  let last = performance.now();
  let longest = 0;
  let endedAt = last;
  const sample = () => {
    const now = performance.now();
    if (now - last > longest) [longest, endedAt] = [now - last, now];
    last = now;
  };
  const timer = setInterval(sample, 1);
  try {
    const value = await job();
    sample();
    return { value, blockMs: wholeMs(longest), blockEndedAt: wholeMs(endedAt) };
  } finally {
    clearInterval(timer);
  }
}

function alreadyImported(preview: ImportPreview): number {
  return preview.accounts.reduce((n, a) => n + a.txns.filter((r) => !r.include).length + a.inv.filter((r) => !r.include).length, 0);
}

async function generalPath(db: DbHandle, path: string, text: string, ms: Timings) {
  const step = stepper(ms);
  const t0 = performance.now();
  const { value: [c, k], blockMs, blockEndedAt } = await withLongestBlock(async () => {
    const parsed = await step("parse", () => parseBenchFile(db, path, text));
    const m = await step("preview", () => previewOf(db, parsed));
    return [parsed, await step("commit", () => db.tx((t) => commitImport(t, m), "Import"))] as const;
  });
  const fileToCommittedMs = wholeMs(performance.now() - t0);
  const a = await step("listAccounts", () => listAccounts(db));
  const x = await step("registerPage", () => firstAccountPage(db, a, 500));
  const again = await step("re-preview (all duplicates)", () => previewOf(db, c));
  const balances = Object.fromEntries((await listAccounts(db)).map((acc) => [acc.name, acc.balance]));
  const d = await step("reports/netWorth", () => netWorthPoints(db));
  let undone: string | null = null;
  let accountsAfterUndo: number | null = null;
  if (k.transactions + k.investments < 10000) {
    undone = await step("undo import", () => undoStep(db));
    accountsAfterUndo = (await listAccounts(db)).length;
  } else {
    ms["undo import"] = -1;
  }
  await soakInBench(db, ms);
  await flushPerfLog("bench");
  return {
    file: path,
    cores: (globalThis as { navigator?: Navigator }).navigator?.hardwareConcurrency ?? null,
    imported: k,
    fileToCommittedMs,
    longestBlockMs: blockMs,
    longestBlockEndedAt: blockEndedAt,
    soakOps: ms.soakOps,
    registerPageRows: x.length,
    duplicatesOnReimport: alreadyImported(again),
    balances,
    warnings: c.warnings,
    undone,
    accountsAfterUndo,
    reportPoints: d.length,
    ms,
  };
}

/** Runs the import benchmark when `bench_input` names a file; resolves at once when it does not. */
export async function runBenchIfRequested(db: DbHandle): Promise<void> {
  const input = await invokeCommand<[string, string] | null>("bench_input");
  if (!input) return;
  const [path, text] = input;
  const ms: Timings = {};
  try {
    const mode = text === "" ? await invokeCommand<unknown>("bench_mode") : null;
    const chosen = importBenchPath(path, text, mode);
    const report =
      chosen === "staged"
        ? await stagedPath(db, path, ms)
        : chosen === "fast"
          ? await fastPath(db, path, ms)
          : await generalPath(db, path, text, ms);
    await sendBenchReport(report);
  } catch (e) {
    const step = e instanceof StepFailure ? e.step : null;
    await flushPerfLog("bench");
    await sendBenchReport({ file: path, bench_error: errorText(e), step, ms }, true);
  }
}
