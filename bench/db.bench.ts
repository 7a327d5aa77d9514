// The page database benchmark (a program, not a test): bridge calls and time per
// saved transaction through Db.tx with the undo journal on both drivers, and
// openDb on a file of 1,000,000 transactions. Run it with scripts/bench db.
import { readFileSync, rmSync, statSync } from "node:fs";
import { performance } from "node:perf_hooks";
import { BulkBuffer, NameCache } from "../src/core/db/bulk";
import type { Db } from "../src/core/db/db";
import { makeDesktopDriver } from "../src/core/db/desktopDriver";
import { installUndoJournal } from "../src/core/db/undo";
import { openDb } from "../src/core/schema/open";
import { startCommandHost, tempDir } from "../src/testing/commandHost";
import { driverKinds, nodeSqlJs, type TestFile } from "../src/testing/drivers";
import { sqljsDriver } from "../src/core/db/sqljsDriver";

const saves = Number(process.env.BENCH_SAVES ?? 2000);
const bigRows = Number(process.env.BENCH_ROWS ?? 1_000_000);

// One register entry: a payee looked up by name, a transaction with two splits and a tag, one batch.
async function saveOne(db: Db, i: number): Promise<void> {
  await db.tx(async (t) => {
    const bulk = new BulkBuffer(t);
    const payee = await new NameCache(bulk, "payees").get(`Payee ${i % 50}`);
    const [tag] = await new NameCache(bulk, "tags").all(["weekly"]);
    const id = await bulk.id("transactions");
    bulk.push("INSERT INTO transactions (id, account_id, date, payee_id, amount) VALUES (?, ?, ?, ?, ?)", [
      id, 1, `2024-${String((i % 12) + 1).padStart(2, "0")}-15`, payee, -3000,
    ]);
    for (const [cat, amount] of [[1, -2000], [2, -1000]] as const) {
      bulk.push("INSERT INTO splits (id, txn_id, category_id, amount) VALUES (?, ?, ?, ?)", [
        await bulk.id("splits"), id, cat, amount,
      ]);
    }
    bulk.push("INSERT INTO txn_tags (txn_id, tag_id) VALUES (?, ?)", [id, tag!]);
    await bulk.flush();
  }, "Save");
}

async function benchSaves(): Promise<void> {
  for (const kind of driverKinds) {
    const file: TestFile = await kind.open();
    const db = await openDb(file.driver);
    await db.exec(`INSERT INTO accounts (id, name, type) VALUES (1, 'Checking', 'checking');
      INSERT INTO categories (id, name) VALUES (1, 'Food'), (2, 'Home');`);
    await installUndoJournal(db);
    for (let i = 0; i < 50; i++) await saveOne(db, i); // warm: every payee exists afterwards
    const calls0 = file.calls();
    const t0 = performance.now();
    for (let i = 0; i < saves; i++) await saveOne(db, i);
    const ms = performance.now() - t0;
    const calls = (file.calls() - calls0) / saves;
    console.log(
      JSON.stringify({ bench: "save_transaction", driver: kind.name, saves, callsPerSave: calls, msPerSave: +(ms / saves).toFixed(3) }),
    );
    await file.close();
  }
}

async function benchOpenBig(): Promise<void> {
  const dir = tempDir("brackwin-bench-");
  const path = `${dir}/big.sqlite3`;
  let t0 = performance.now();
  const host = startCommandHost(path);
  const db = await openDb(makeDesktopDriver(host.invoke.bind(host)));
  await db.exec(`INSERT INTO accounts (id, name, type) VALUES (1, 'Checking', 'checking'), (2, 'Savings', 'savings'),
    (3, 'Card', 'credit'), (4, 'Cash', 'cash')`);
  await db.run(
    `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?)
     INSERT INTO transactions (account_id, date, amount, memo)
     SELECT 1 + i % 4, date('2000-01-01', '+' || (i % 9000) || ' days'), (i % 20000) - 10000, 'row ' || i FROM n`,
    [bigRows],
  );
  await host.close();
  const buildMs = performance.now() - t0;
  const bytes = statSync(path).size;

  // The back end's own open (lock, settings, its quick check) comes before the page's openDb.
  t0 = performance.now();
  const again = startCommandHost(path);
  await again.invoke("db_path", {});
  const hostStartMs = performance.now() - t0;
  t0 = performance.now();
  const before = again.calls;
  await openDb(makeDesktopDriver(again.invoke.bind(again)));
  const desktopMs = performance.now() - t0;
  const openCalls = again.calls - before;
  await again.close();

  // sql.js opens the bytes in memory, where WAL cannot run: mark the header as a rollback-journal file.
  t0 = performance.now();
  const image = new Uint8Array(readFileSync(path));
  image[18] = 1;
  image[19] = 1;
  const SQL = await nodeSqlJs();
  const database = new SQL.Database(image);
  await openDb(sqljsDriver(database));
  const sqljsMs = performance.now() - t0;
  database.close();
  rmSync(dir, { recursive: true, force: true });

  console.log(
    JSON.stringify({
      bench: "open_db",
      transactions: bigRows,
      fileMB: +(bytes / 1e6).toFixed(1),
      buildMs: Math.round(buildMs),
      hostStartMs: Math.round(hostStartMs),
      desktopOpenMs: Math.round(desktopMs),
      desktopOpenCalls: openCalls,
      sqljsOpenMs: Math.round(sqljsMs),
    }),
  );
}

await benchSaves();
await benchOpenBig();
