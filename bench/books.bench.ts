// The register benchmark (a program, not a test): registerPage, searchRegister and
// its first half searchRegisterRows (the newest matches without the count of all)
// on an account of 1,000,000 transactions at limits 100, 500 and 2,500, through
// the real back end and through sql.js. Run it with scripts/bench books.
import { readFileSync, rmSync } from "node:fs";
import { performance } from "node:perf_hooks";
import type { Db } from "../src/core/db/db";
import { makeDesktopDriver } from "../src/core/db/desktopDriver";
import { sqljsDriver } from "../src/core/db/sqljsDriver";
import { openDb } from "../src/core/schema/open";
import { startCommandHost, tempDir } from "../src/testing/commandHost";
import { nodeSqlJs } from "../src/testing/drivers";
import { registerPage, searchRegister, searchRegisterRows, type RegisterSearchHints } from "../src/books/register";

const rows = Number(process.env.BENCH_ROWS ?? 1_000_000);
const runs = Number(process.env.BENCH_RUNS ?? 7);
const limits = [100, 500, 2500];
const hints: RegisterSearchHints = { catIds: [], acctIds: [], splitWord: false, investmentWord: false };
// "lunch" is the memo of every tenth row; "payee 17" names one payee in 200 (and "payee 170" … too);
// "12.34" is the amount of one row in 10,000, spread over every year; "zzz" matches nothing, so
// the whole account is read.
const searches = ["lunch", "payee 17", "12.34", "zzz"];

async function build(db: Db): Promise<void> {
  await db.exec(`INSERT INTO accounts (id, name, type) VALUES (1, 'Checking', 'checking');
    WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10)
      INSERT INTO categories (id, name) SELECT i, 'Category ' || i FROM n;
    WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200)
      INSERT INTO payees (id, name) SELECT i, 'Payee ' || i FROM n;
    INSERT INTO tags (id, name) VALUES (1, 'work'), (2, 'travel');`);
  await db.run(
    `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?)
     INSERT INTO transactions (id, account_id, date, payee_id, memo, amount, status)
     SELECT i, 1, date('2000-01-01', '+' || (i / 100) || ' days'), 1 + i % 200,
       CASE WHEN i % 10 = 0 THEN 'Lunch' ELSE 'row ' || i END, (i % 20000) - 10000, CASE WHEN i % 3 = 0 THEN 'c' ELSE '' END
     FROM n`,
    [rows],
  );
  await db.run("INSERT INTO splits (txn_id, category_id, amount) SELECT id, 1 + id % 10, amount FROM transactions");
  await db.run("INSERT INTO txn_tags (txn_id, tag_id) SELECT id, 1 + id % 2 FROM transactions WHERE id % 50 = 0");
}

function median(xs: number[]): number {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)]!;
}

async function time(job: () => Promise<unknown>): Promise<number> {
  await job(); // warm: statement caches and the file's pages
  const ms: number[] = [];
  for (let i = 0; i < runs; i++) {
    const t0 = performance.now();
    await job();
    ms.push(performance.now() - t0);
  }
  return +median(ms).toFixed(1);
}

async function measure(driver: string, db: Db): Promise<void> {
  for (const limit of limits) {
    const ms = await time(() => registerPage(db, 1, { limit }));
    console.log(JSON.stringify({ bench: "register_page", driver, transactions: rows, limit, medianMs: ms }));
  }
  for (const text of searches) {
    const { total } = await searchRegister(db, 1, text, hints, 1);
    for (const limit of limits) {
      const ms = await time(() => searchRegister(db, 1, text, hints, limit));
      console.log(JSON.stringify({ bench: "search_register", driver, transactions: rows, text, matches: total, limit, medianMs: ms }));
      // What the register shows first: the newest matches, before the count of all of them.
      const first = await time(() => searchRegisterRows(db, 1, text, hints, limit));
      console.log(JSON.stringify({ bench: "search_rows", driver, transactions: rows, text, limit, medianMs: first }));
    }
  }
}

const dir = tempDir("brackwin-bench-");
const path = `${dir}/register.sqlite3`;
try {
  let t0 = performance.now();
  const builder = startCommandHost(path);
  await build(await openDb(makeDesktopDriver(builder.invoke.bind(builder))));
  await builder.close();
  console.log(JSON.stringify({ bench: "build", transactions: rows, ms: Math.round(performance.now() - t0) }));

  const host = startCommandHost(path);
  await measure("command host", await openDb(makeDesktopDriver(host.invoke.bind(host))));
  await host.close();

  // sql.js opens the bytes in memory, where WAL cannot run: mark the header as a rollback-journal file.
  t0 = performance.now();
  const image = new Uint8Array(readFileSync(path));
  image[18] = 1;
  image[19] = 1;
  const database = new (await nodeSqlJs()).Database(image);
  const db = await openDb(sqljsDriver(database));
  console.log(JSON.stringify({ bench: "sqljs_open", ms: Math.round(performance.now() - t0) }));
  await measure("sql.js", db);
  database.close();
} finally {
  rmSync(dir, { recursive: true, force: true });
}
