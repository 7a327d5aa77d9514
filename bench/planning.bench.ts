// The forecast benchmark (a program, not a test): `cashFlowForecast` of 200
// schedules over 732 days (the longest horizon) on eight everyday accounts with
// future-dated rows, through the real back end and through sql.js; and the
// amortization schedules the loan screen rebuilds on every keystroke (360 and
// 5,200 rows). Run it with scripts/bench planning.
import { availableParallelism } from "node:os";
import { rmSync } from "node:fs";
import { performance } from "node:perf_hooks";
import type { Db } from "../src/core/db/db";
import { makeDesktopDriver } from "../src/core/db/desktopDriver";
import { sqljsDriver } from "../src/core/db/sqljsDriver";
import { openDb } from "../src/core/schema/open";
import { amortizationSchedule } from "../src/planning/amortization";
import { cashFlowForecast } from "../src/planning/forecast";
import { startCommandHost, tempDir } from "../src/testing/commandHost";
import { nodeSqlJs } from "../src/testing/drivers";

const runs = Number(process.env.BENCH_RUNS ?? 15);
const asOf = "2025-01-01";
const freqs = ["weekly", "biweekly", "monthly", "quarterly", "yearly"];

async function build(db: Db): Promise<void> {
  await db.exec(`WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 8)
      INSERT INTO accounts (id, name, type) SELECT i, 'Account ' || i, CASE i % 4 WHEN 0 THEN 'credit' WHEN 1 THEN 'checking' WHEN 2 THEN 'savings' ELSE 'cash' END FROM n;
    INSERT INTO payees (id, name) VALUES (1, 'Shop');
    WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 4000)
      INSERT INTO transactions (id, account_id, date, payee_id, amount) SELECT i, 1 + i % 8, date('2023-01-01', '+' || (i / 4) || ' days'), 1, (i % 5000) - 2500 FROM n;
    INSERT INTO splits (txn_id, amount) SELECT id, amount FROM transactions;`);
  // 200 schedules: every frequency, some every 2 or 3 periods, some overdue, one in ten a transfer.
  const rows = [];
  for (let i = 0; i < 200; i++) {
    const account = 1 + (i % 8);
    const transfer = i % 10 === 0 ? 1 + ((i + 3) % 8) : null;
    const next = `2024-${String(1 + (i % 12)).padStart(2, "0")}-${String(1 + (i % 28)).padStart(2, "0")}`;
    rows.push(`(${account}, 'Bill ${i}', ${transfer ?? "NULL"}, ${i % 7 === 0 ? 250_000 : -(1000 + i * 37)}, '${freqs[i % 5]}', '${next}', ${1 + (i % 3)}, ${1 + (i % 28)})`);
  }
  await db.exec(`INSERT INTO recurring (account_id, payee, transfer_account_id, amount, freq, next_date, every, day) VALUES ${rows.join(",")}`);
}

function median(xs: number[]): number {
  return [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]!;
}

async function time(job: () => unknown): Promise<number> {
  await job();
  const ms: number[] = [];
  for (let i = 0; i < runs; i++) {
    const t0 = performance.now();
    await job();
    ms.push(performance.now() - t0);
  }
  return +median(ms).toFixed(2);
}

async function measure(driver: string, db: Db): Promise<void> {
  const f = await cashFlowForecast(db, { asOf, days: 731 });
  const ms = await time(() => cashFlowForecast(db, { asOf, days: 731 }));
  console.log(JSON.stringify({ bench: "cash_flow_forecast", driver, schedules: 200, days: f.daily.length, events: f.events.length, medianMs: ms, cores: availableParallelism() }));
}

const terms = { principal: 20_000_000, rate: 6.5, perYear: 12, firstPayment: "2025-01-01" };
for (const [periods, perYear] of [[360, 12], [5200, 52]] as const) {
  const ms = await time(() => amortizationSchedule({ ...terms, periods, perYear }));
  console.log(JSON.stringify({ bench: "amortization_schedule", rows: periods, medianMs: ms }));
}

const dir = tempDir("brackwin-bench-");
try {
  const host = startCommandHost(`${dir}/planning.sqlite3`);
  const desk = await openDb(makeDesktopDriver(host.invoke.bind(host)));
  await build(desk);
  await measure("command host", desk);
  await host.close();
  const memory = await openDb(sqljsDriver(new (await nodeSqlJs()).Database()));
  await build(memory);
  await measure("sql.js", memory);
} finally {
  rmSync(dir, { recursive: true, force: true });
}
