// The investments benchmark (a program, not a test): lot replay, holdings,
// realized gains and market values at 120 month ends on 50,000 investment rows
// across 200 securities, through the real back end (the command host on a real
// file). listHoldings runs on every refresh of the shell, so it is timed cold,
// after a change elsewhere in the books, and after an investment change.
// Run it with scripts/bench investments.
import { availableParallelism } from "node:os";
import { rmSync } from "node:fs";
import { performance } from "node:perf_hooks";
import type { Db } from "../src/core/db/db";
import { makeDesktopDriver } from "../src/core/db/desktopDriver";
import { openDb } from "../src/core/schema/open";
import { installUndoJournal } from "../src/core/db/undo";
import { saveTransaction } from "../src/books/transactions";
import { investmentValuesByDate, listHoldings, realizedGains } from "../src/investments/holdings";
import { saveInvestmentTxn } from "../src/investments/investmentTxns";
import { loadLotInputs } from "../src/investments/lotInputs";
import { runLots } from "../src/investments/lots";
import { addMonths, monthEnd } from "../src/money/dates";
import { startCommandHost, tempDir } from "../src/testing/commandHost";

const rows = Number(process.env.BENCH_ROWS ?? 50_000);
const securities = Number(process.env.BENCH_SECURITIES ?? 200);
const accounts = 4;
const runs = Number(process.env.BENCH_RUNS ?? 7);
const months = 120;
const first = "2015-01-01";

// Each account trades its own quarter of the securities; per security the rows
// cycle buy, buy, sell, dividend, so sales always find shares, and one row in
// 997 is a split.
async function build(db: Db): Promise<void> {
  const ids = Array.from({ length: accounts }, (_, i) => `(${i + 1}, 'Broker ${i + 1}', 'investment')`).join(", ");
  await db.exec(`INSERT INTO accounts (id, name, type) VALUES ${ids}, (${accounts + 1}, 'Checking', 'checking');`);
  await db.run(
    `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?)
     INSERT INTO securities (id, name, symbol) SELECT i, 'Security ' || i, 'S' || i FROM n`,
    [securities],
  );
  await db.run(
    `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?1)
     INSERT INTO inv_txns (id, account_id, date, action, security_id, qty, price, amount)
     SELECT i, 1 + (i % ?2) % ${accounts}, date('${first}', '+' || (i * 3650 / ?1) || ' days'),
       CASE WHEN i % 997 = 0 THEN 'split' WHEN (i / ?2) % 4 IN (0, 1) THEN 'buy' WHEN (i / ?2) % 4 = 2 THEN 'sell' ELSE 'div' END,
       1 + i % ?2,
       CASE WHEN i % 997 = 0 THEN 2 WHEN (i / ?2) % 4 IN (0, 1) THEN 10 + i % 7 WHEN (i / ?2) % 4 = 2 THEN 5 + i % 3 ELSE 0 END,
       20 + (i % 50), (20 + (i % 50)) * (10 + i % 7) * 100
     FROM n`,
    [rows, securities],
  );
  await db.run(
    `WITH RECURSIVE m(k) AS (SELECT 0 UNION ALL SELECT k + 1 FROM m WHERE k < ${months - 1}),
       s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < ?)
     INSERT INTO prices (security_id, date, price)
     SELECT i, date('${first}', '+' || (k + 1) || ' months', '-1 day'), 25 + (i * 7 + k) % 40 FROM s, m`,
    [securities],
  );
}

function median(xs: number[]): number {
  const s = [...xs].sort((a, b) => a - b);
  return +s[Math.floor(s.length / 2)]!.toFixed(1);
}

async function timed(job: () => Promise<unknown>, before?: () => Promise<unknown>): Promise<number> {
  const ms: number[] = [];
  for (let i = 0; i < runs; i++) {
    if (before) await before();
    const t0 = performance.now();
    await job();
    ms.push(performance.now() - t0);
  }
  return median(ms);
}

const report = (what: Record<string, unknown>) =>
  console.log(JSON.stringify({ bench: "investments", rows, securities, months, cores: availableParallelism(), ...what }));

const dir = tempDir("brackwin-bench-");
try {
  const host = startCommandHost(`${dir}/investments.sqlite3`);
  const db = await openDb(makeDesktopDriver(host.invoke.bind(host)));
  await installUndoJournal(db);
  let t0 = performance.now();
  await build(db);
  report({ step: "build", ms: Math.round(performance.now() - t0) });

  t0 = performance.now();
  const holdings = await listHoldings(db);
  report({ step: "listHoldings cold (read rows and prices, replay every account)", ms: +(performance.now() - t0).toFixed(1), holdings: holdings.length });
  report({ step: "listHoldings, nothing changed", medianMs: await timed(() => listHoldings(db)) });
  let day = 0;
  report({
    step: "listHoldings after a register transaction",
    medianMs: await timed(
      () => listHoldings(db),
      () => saveTransaction(db, { accountId: accounts + 1, date: "2025-01-01", splits: [{ amount: -100 - day++ }] }),
    ),
  });
  report({
    step: "listHoldings after a new investment row",
    medianMs: await timed(
      () => listHoldings(db),
      () => saveInvestmentTxn(db, { accountId: 1, securityId: 1, date: "2025-01-02", action: "buy", qty: 1, price: 30 }),
    ),
  });

  const inputs = await loadLotInputs(db, 1);
  report({ step: "runLots, one account (pure replay)", txns: inputs.txns.length, medianMs: await timed(async () => runLots(inputs.txns, inputs.picks)) });
  const all = await Promise.all(Array.from({ length: accounts }, (_, i) => loadLotInputs(db, i + 1)));
  report({
    step: "runLots, every account as of 120 month ends (one replay per date)",
    medianMs: await timed(async () => {
      for (let m = 0; m < months; m++) for (const a of all) runLots(a.txns, a.picks, monthEnd(addMonths(first, m)));
    }),
  });
  const dates = Array.from({ length: months }, (_, m) => monthEnd(addMonths(first, m)));
  report({
    step: "investmentValuesByDate, 120 month ends (after an investment change)",
    medianMs: await timed(
      () => investmentValuesByDate(db, dates),
      () => saveInvestmentTxn(db, { accountId: 2, securityId: 2, date: "2025-01-03", action: "buy", qty: 1, price: 30 }),
    ),
  });
  report({ step: "realizedGains of a year, all accounts (cached replay)", medianMs: await timed(() => realizedGains(db, "2020-01-01", "2020-12-31")) });
  await host.close();
} finally {
  rmSync(dir, { recursive: true, force: true });
}
