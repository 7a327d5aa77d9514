// The reports benchmark (a program, not a test): every report over a year's
// range and over the whole file, on 1,000,000 transactions through the real
// back end. Cold is the first call in a freshly started back end (net worth's
// first cold call also writes every balance snapshot); warm is the median of
// the next runs. Run it with scripts/bench reports.
import { availableParallelism } from "node:os";
import { existsSync, rmSync } from "node:fs";
import { performance } from "node:perf_hooks";
import type { Db } from "../src/core/db/db";
import { makeDesktopDriver } from "../src/core/db/desktopDriver";
import { openDb } from "../src/core/schema/open";
import { startCommandHost, tempDir, type CommandHost } from "../src/testing/commandHost";
import { incomeByCategory, incomeExpenseByMonth, spendingByCategory } from "../src/reports/categories";
import { netWorthByMonth } from "../src/reports/snapshots";
import { budgetHistory, budgetReport } from "../src/reports/budgets";

const rows = Number(process.env.BENCH_ROWS ?? 1_000_000);
const runs = Number(process.env.BENCH_RUNS ?? 5);
const year = { from: "2025-01-01", to: "2025-12-31" };
const all = { from: "2016-01-01", to: "2025-12-31" };

// Ten years of rows over five accounts (one in EUR), four in five with one inline
// category, the rest split over two categories; a small tree of 20 categories.
async function build(db: Db): Promise<void> {
  await db.exec(`INSERT INTO accounts (id, name, type, currency) VALUES (1, 'Checking', 'checking', 'USD'),
      (2, 'Visa', 'credit', 'USD'), (3, 'Savings', 'savings', 'USD'), (4, 'Euro', 'checking', 'EUR'), (5, 'Loan', 'loan', 'USD');
    INSERT INTO fx_rates (currency, date, rate) VALUES ('EUR', '2016-01-01', 1.09), ('EUR', '2020-01-01', 1.12), ('EUR', '2024-06-01', 1.08);
    INSERT INTO categories (id, name, parent_id, is_income) VALUES (1, 'Income', NULL, 1), (2, 'Salary', 1, 1), (3, 'Interest', 1, 1),
      (4, 'Food', NULL, 0), (5, 'Groceries', 4, 0), (6, 'Dining', 4, 0), (7, 'Home', NULL, 0), (8, 'Rent', 7, 0),
      (9, 'Utilities', 7, 0), (10, 'Repairs', 7, 0), (11, 'Travel', NULL, 0), (12, 'Air', 11, 0), (13, 'Hotel', 11, 0),
      (14, 'Car', NULL, 0), (15, 'Fuel', 14, 0), (16, 'Insurance', 14, 0), (17, 'Health', NULL, 0), (18, 'Fun', NULL, 0),
      (19, 'Books', 18, 0), (20, 'Gifts', NULL, 0);
    INSERT INTO budgets (category_id, amount, period, rollover, rollover_from) VALUES (4, 80000, 'monthly', 1, '2021-01-01'),
      (6, 20000, 'monthly', 1, '2023-06-01'), (7, 250000, 'monthly', 0, NULL), (11, 600000, 'yearly', 0, NULL), (1, 900000, 'monthly', 0, NULL);`);
  await db.run(
    `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?)
     INSERT INTO transactions (id, account_id, date, amount, inl, category_id)
     SELECT i, 1 + i % 5, date('2016-01-01', '+' || (i * 3652 / ?) || ' days'),
       CASE WHEN i % 11 = 0 THEN 150000 + i % 9000 ELSE -((i * 7919) % 20000) - 100 END,
       CASE WHEN i % 5 = 0 THEN 0 ELSE 1 END,
       CASE WHEN i % 5 = 0 THEN NULL WHEN i % 11 = 0 THEN 2 + i % 2 ELSE 4 + i % 17 END
     FROM n`,
    [rows, rows],
  );
  await db.run(
    `INSERT INTO splits (txn_id, category_id, amount) SELECT id, 5 + id % 3, amount - amount / 3 FROM transactions WHERE inl = 0
     UNION ALL SELECT id, 12 + id % 4, amount / 3 FROM transactions WHERE inl = 0`,
  );
}

function median(xs: number[]): number {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)]!;
}

async function once(job: () => Promise<unknown>): Promise<number> {
  const t0 = performance.now();
  await job();
  return +(performance.now() - t0).toFixed(1);
}

const reports: Array<[string, (db: Db, r: { from: string; to: string }) => Promise<unknown>]> = [
  ["spending_by_category", (db, r) => spendingByCategory(db, r.from, r.to)],
  ["income_by_category", (db, r) => incomeByCategory(db, r.from, r.to)],
  ["income_expense_by_month", (db, r) => incomeExpenseByMonth(db, r.from, r.to)],
  ["net_worth_by_month", (db, r) => netWorthByMonth(db, r.from, r.to)],
  ["budget_report", (db, r) => budgetReport(db, r.from, r.to)],
  ["budget_history", (db) => budgetHistory(db, 2025)],
];

function open(path: string): { host: CommandHost; db: Promise<Db> } {
  const host = startCommandHost(path);
  return { host, db: openDb(makeDesktopDriver(host.invoke.bind(host))) };
}

// BENCH_FILE keeps the generated file at that path and reuses it on the next run.
const kept = process.env.BENCH_FILE;
const dir = tempDir("brackwin-bench-");
const path = kept ?? `${dir}/reports.sqlite3`;
console.log(JSON.stringify({ bench: "machine", cores: availableParallelism() }));
try {
  if (!kept || !existsSync(kept)) {
    const t0 = performance.now();
    const builder = open(path);
    await build(await builder.db);
    await builder.host.close();
    console.log(JSON.stringify({ bench: "build", transactions: rows, ms: Math.round(performance.now() - t0) }));
  }

  for (const [range, r] of [["year", year], ["ten_years", all]] as const) {
    for (const [name, job] of reports) {
      if (name === "budget_history" && range !== "year") continue;
      // Cold: a fresh back end, its connection and statement cache new.
      const fresh = open(path);
      const db = await fresh.db;
      const before = fresh.host.calls;
      const coldMs = await once(() => job(db, r));
      const calls = fresh.host.calls - before;
      const warm: number[] = [];
      for (let i = 0; i < runs; i++) warm.push(await once(() => job(db, r)));
      await fresh.host.close();
      console.log(JSON.stringify({ bench: name, range, transactions: rows, coldMs, warmMedianMs: median(warm), bridgeCalls: calls }));
    }
  }
} finally {
  rmSync(dir, { recursive: true, force: true });
}
