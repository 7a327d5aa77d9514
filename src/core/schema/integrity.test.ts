// The integrity checks on both drivers.
import { afterEach, describe, expect, it } from "vitest";
import { Db } from "../db/db";
import { driverKinds, type TestFile } from "../../testing/drivers";
import { openMigrated } from "../../testing/migratedBooks";
import { checkBalanceCache, recomputeBalanceCache, runIntegrityChecks, sqliteCheck } from "./integrity";
import { migrate, openDb, repairCachedBalances } from "./open";
import { installUndoJournal, nextUndoLabel, undoStep } from "../db/undo";

const open: TestFile[] = [];
afterEach(async () => {
  for (const f of open.splice(0)) await f.close();
});

describe.each(driverKinds)("integrity checks on $name", (kind) => {
  it("a healthy file has no findings", async () => {
    const file = await openMigrated(kind);
    open.push(file);
    const db = await openDb(file.driver);
    expect(await sqliteCheck(db)).toEqual([]);
    expect(await runIntegrityChecks(db)).toEqual([]);
  });

  it("reports each account whose cached balance is off, and the repair sets them right", async () => {
    const file = await openMigrated(kind);
    open.push(file);
    const db = await openDb(file.driver);
    await db.exec(`INSERT INTO accounts (id, name, type) VALUES (3, 'Checking', 'checking'), (4, 'Empty', 'cash'), (5, 'Fine', 'cash');
      INSERT INTO transactions (account_id, date, amount) VALUES (3, '2024-01-01', 200), (3, '2024-01-02', 50);
      UPDATE accounts SET balance_cached = 100 WHERE id = 3; UPDATE accounts SET balance_cached = 5 WHERE id = 4;`);
    expect(await runIntegrityChecks(db)).toEqual([
      { code: "balance_cached", detail: "account 3 (Checking): cached=100 actual=250" },
      { code: "balance_cached", detail: "account 4 (Empty): cached=5 actual=0" },
    ]);
    await recomputeBalanceCache(db);
    expect(await checkBalanceCache(db)).toEqual([]);
  });

  it("repairs the cached balances after the boot without an undo step, and leaves the user's last step in place", async () => {
    const file = await openMigrated(kind);
    open.push(file);
    const db = await openDb(file.driver);
    await db.exec(`INSERT INTO accounts (id, name, type) VALUES (3, 'Checking', 'checking');
      INSERT INTO transactions (account_id, date, amount) VALUES (3, '2024-01-01', 200);
      UPDATE accounts SET balance_cached = 100 WHERE id = 3;`);
    await installUndoJournal(db);
    await db.tx((t) => t.run("INSERT INTO payees (name) VALUES ('Grocer')"), "Add payee");
    expect(await repairCachedBalances(db)).toBe(true);
    expect(await checkBalanceCache(db)).toEqual([]);
    expect(await repairCachedBalances(db)).toBe(false);
    // Undo takes back the user's step, not the repair.
    expect(await nextUndoLabel(db)).toBe("Add payee");
    await undoStep(db);
    expect(await db.query("SELECT name FROM payees")).toEqual([]);
    expect(await db.query("SELECT balance_cached AS b FROM accounts")).toEqual([{ b: 200 }]);
    expect(await nextUndoLabel(db)).toBeNull();
  });

  it("swallows a balance check that cannot run (a file from before the cached balance)", async () => {
    const file = await kind.open();
    open.push(file);
    const db = new Db(file.driver);
    await migrate(db, 6);
    await expect(checkBalanceCache(db)).rejects.toBeDefined();
    expect(await runIntegrityChecks(db)).toEqual([]);
  });
});
