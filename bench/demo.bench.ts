// The demo generator's time (a program, not a test): `seedDemoData` for one fixed
// day into a fresh migrated database, on sql.js as browser mode runs it and
// through the real back end as the welcome screen runs it in the window; the
// median of several runs, with the rows written, the machine's cores and load.
// Run it with scripts/bench demo.
import { availableParallelism, loadavg } from "node:os";
import { rmSync } from "node:fs";
import { join } from "node:path";
import { performance } from "node:perf_hooks";
import { makeDesktopDriver } from "../src/core/db/desktopDriver";
import type { DbDriver } from "../src/core/db/driver";
import { sqljsDriver } from "../src/core/db/sqljsDriver";
import { openDb } from "../src/core/schema/open";
import { seedDemoData } from "../src/demo/seed";
import { startCommandHost, tempDir } from "../src/testing/commandHost";
import { nodeSqlJs } from "../src/testing/drivers";

const runs = Number(process.env.BENCH_RUNS ?? 7);
const day = "2025-06-15";
const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]!;

async function once(driver: DbDriver): Promise<{ ms: number; rows: number }> {
  const db = await openDb(driver);
  const t0 = performance.now();
  await seedDemoData(db, day);
  const ms = performance.now() - t0;
  const rows = await db.get<{ n: number }>("SELECT (SELECT COUNT(*) FROM transactions) + (SELECT COUNT(*) FROM inv_txns) AS n");
  return { ms, rows: rows!.n };
}

async function sqljs(): Promise<{ ms: number; rows: number }> {
  const SQL = await nodeSqlJs();
  const database = new SQL.Database();
  try {
    return await once(sqljsDriver(database));
  } finally {
    database.close();
  }
}

async function backEnd(): Promise<{ ms: number; rows: number }> {
  const dir = tempDir("brackwin-demo-bench-");
  const host = startCommandHost(join(dir, "demo.sqlite3"));
  try {
    return await once(makeDesktopDriver(host.invoke.bind(host)));
  } finally {
    await host.close();
    rmSync(dir, { recursive: true, force: true });
  }
}

for (const [driver, run] of [["sql.js", sqljs], ["command host", backEnd]] as const) {
  await run(); // warm-up: module load and JIT
  const samples: Array<{ ms: number; rows: number }> = [];
  for (let i = 0; i < runs; i++) samples.push(await run());
  console.log(JSON.stringify({
    bench: "demo_generation", driver, day, rows: samples[0]!.rows, runs, medianMs: Math.round(median(samples.map((s) => s.ms))),
    minMs: Math.round(Math.min(...samples.map((s) => s.ms))), cores: availableParallelism(), load1: loadavg()[0]!.toFixed(1),
  }));
}
