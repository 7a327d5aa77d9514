// The back end's bulk commit rebuilds the balance snapshots by its own code;
// the page's rebuild must give the same balances on the same file. One
// generated QIF file goes through the real back end (stage and commit on the
// command host), then the page rebuilds the same file's snapshots from nothing
// and the two are compared: row for row on a fresh file, and balance for
// balance at every month end on a file that already had rows and snapshots.
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterEach, expect, it } from "vitest";
import { saveTransaction } from "../books/transactions";
import type { Db } from "../core/db/db";
import type { CommandHost } from "../testing/commandHost";
import { startDesktopHost, type DesktopHost } from "../testing/desktopHost";
import { intIn, pick, seeded } from "../testing/random";
import { monthPoints, rebuildBalanceSnapshots, snapshotBalancesAt } from "./snapshots";

const today = "2024-06-15";
const seed = Number(process.env.SNAPSHOT_SEED ?? 10112);

// A generated import through the command host takes a while on a busy machine.
const randomBooksTimeout = 120_000;
const cleanup: (() => Promise<void>)[] = [];
afterEach(async () => {
  for (const done of cleanup.splice(0)) await done();
});

async function open(): Promise<DesktopHost> {
  const books = await startDesktopHost();
  cleanup.push(() => books.close());
  return books;
}

// Three accounts with transfers among them, dated from late 2022 to after `today`.
function generatedQif(): string {
  console.log(`snapshot agreement seed ${seed}`);
  const rand = seeded(seed);
  const accounts: Array<[string, string]> = [["Checking", "Bank"], ["Visa", "CCard"], ["Savings", "Bank"]];
  const lines: string[] = [];
  for (const [name, type] of accounts) {
    lines.push("!Account", `N${name}`, `T${type}`, "^", `!Type:${type}`);
    for (let i = 0; i < 700; i++) {
      const year = pick(rand, [2022, 2023, 2023, 2024, 2024]);
      const month = year === 2022 ? intIn(rand, 10, 12) : intIn(rand, 1, 12);
      const cents = intIn(rand, -250000, 90000);
      const amount = `${cents < 0 ? "-" : ""}${Math.floor(Math.abs(cents) / 100)}.${String(Math.abs(cents) % 100).padStart(2, "0")}`;
      lines.push(`D${month}/${intIn(rand, 1, 28)}/${year}`, `T${amount}`, `PPayee ${i % 30}`);
      const other = accounts.filter(([n]) => n !== name);
      lines.push(rand() < 0.1 ? `L[${pick(rand, other)[0]}]` : `LCat ${i % 9}`, "^");
    }
  }
  return lines.join("\n") + "\n";
}

async function importThroughBackEnd(host: CommandHost, dir: string): Promise<void> {
  const path = join(dir, "generated.qif");
  writeFileSync(path, generatedQif());
  await host.invoke("import_stage_file", { path });
  await host.invoke("import_commit", { today });
}

type SnapRow = { account_id: number; asof: string; balance: number };
const allRows = (db: Db) => db.query<SnapRow>("SELECT account_id, asof, balance FROM balance_snapshots ORDER BY account_id, asof");

/** The page's rows for the same file, written from nothing. */
async function pageRows(db: Db): Promise<SnapRow[]> {
  await db.exec("DELETE FROM balance_snapshots");
  await rebuildBalanceSnapshots(db, today);
  return allRows(db);
}

it("writes the same rows as the back end's bulk commit on a fresh file", async () => {
  const { db, host, dir } = await open();
  await importThroughBackEnd(host, dir);
  const backEnd = await allRows(db);
  expect(backEnd.length).toBeGreaterThan(3 * 20);
  expect(await pageRows(db)).toEqual(backEnd);
}, randomBooksTimeout);

it("gives the same balance at every month end after an import into books with snapshots", async () => {
  const { db, host, dir } = await open();
  await db.exec(`INSERT INTO accounts (id, name, type) VALUES (1, 'Checking', 'checking'), (2, 'Untouched', 'savings')`);
  for (const [account, date, amount] of [[1, "2023-03-05", 1000], [2, "2023-03-09", 250000], [1, "2023-05-02", -70], [2, "2024-01-20", -999]] as const)
    await saveTransaction(db, { accountId: account, date, splits: [{ amount }] });
  // Rows to a mid-month date, as a report of an earlier day leaves them.
  await rebuildBalanceSnapshots(db, "2023-05-10");
  await importThroughBackEnd(host, dir);
  const backEnd = await allRows(db);
  const dates = monthPoints("2022-10-01", today);
  const backEndAt = await snapshotBalancesAt(db, dates);
  const fresh = await pageRows(db);
  const pageAt = await snapshotBalancesAt(db, dates);
  const accounts = (await db.query<{ id: number }>("SELECT id FROM accounts")).map((a) => a.id);
  const table = (at: Map<number, number>[]) => dates.map((d, k) => [d, accounts.map((a) => at[k]!.get(a) ?? 0)]);
  expect(table(backEndAt)).toEqual(table(pageAt));
  // Where both wrote a row, it holds the same balance.
  const pageByKey = new Map(fresh.map((r) => [`${r.account_id}|${r.asof}`, r.balance]));
  const shared = backEnd.filter((r) => pageByKey.has(`${r.account_id}|${r.asof}`));
  expect(shared.length).toBeGreaterThan(40);
  for (const r of shared) expect([r.account_id, r.asof, r.balance]).toEqual([r.account_id, r.asof, pageByKey.get(`${r.account_id}|${r.asof}`)]);
}, randomBooksTimeout);
