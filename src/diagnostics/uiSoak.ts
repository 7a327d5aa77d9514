// The register soak: run once at the end of the desktop boot. When
// `soak_count` (VARNEL_UI_SOAK) asks for it, the first account's register is
// loaded that many times and the program ends through `bench_report`; a failed
// load is reported the same way, with status 1, rather than left running.
import { listAccounts } from "../books/accounts";
import { registerPage } from "../books/register";
import type { DbHandle } from "../core/db/db";
import { invokeCommand } from "../core/bridge";
import { errorText } from "../core/desktop";
import { flushPerfLog, perfMark } from "../core/perf";
import { soakCountOf, soakRequested } from "./benchParams";
import { sendBenchReport } from "./importBench";

async function logLine(value: unknown): Promise<void> {
  try {
    await invokeCommand("perf_log", { line: JSON.stringify(value) });
  } catch {
    // The log is a diagnostic; its failure changes nothing.
  }
}

export async function runUiSoakIfRequested(db: DbHandle): Promise<void> {
  let answer: unknown;
  try {
    answer = await invokeCommand("soak_count");
  } catch (e) {
    console.error("soak_count failed", e);
    await logLine({ soak_error: errorText(e) });
    return;
  }
  const count = soakCountOf(answer);
  if (!soakRequested(count)) {
    await logLine({ soak_skip: true, raw: answer });
    return;
  }
  perfMark("soak_start");
  try {
    const accounts = await listAccounts(db);
    const first = accounts[0];
    if (!first) {
      await flushPerfLog("soak");
      await sendBenchReport({ soak: 0, reason: "no accounts" });
      return;
    }
    for (let i = 0; i < count; i++) {
      await registerPage(db, first.id, { limit: 100 });
      if (i % 200 === 0) perfMark("soak_tick", String(i));
    }
    perfMark("soak_end");
    await flushPerfLog("soak");
    await sendBenchReport({ soak: count, accountId: first.id });
  } catch (e) {
    await flushPerfLog("soak");
    await sendBenchReport({ soak_error: errorText(e) }, true);
  }
}
