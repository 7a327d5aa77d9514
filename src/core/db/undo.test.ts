// The undo journal on both drivers: steps of several tables undone and redone
// leave the content as it was, the newest 101 steps are kept, an import step is
// final, meta keys replay through the typed commands on the desktop, and
// secrets are never logged.
import { afterEach, describe, expect, it } from "vitest";
import { driverKinds, sqljsKind, type DriverKind, type TestFile } from "../../testing/drivers";
import { openMigrated } from "../../testing/migratedBooks";
import { openDb } from "../schema/open";
import { Db, deleteMeta, setMeta, type DbHandle } from "./db";
import {
  installUndoJournal,
  nextRedoLabel,
  nextUndoLabel,
  parseMetaStatement,
  redoStep,
  undoStep,
  undoTables,
} from "./undo";

const open: TestFile[] = [];
afterEach(async () => {
  for (const f of open.splice(0)) await f.close();
});

async function journalled(kind: DriverKind): Promise<{ db: Db; file: TestFile }> {
  const file = await openMigrated(kind);
  open.push(file);
  const db = await openDb(file.driver);
  await db.exec(`INSERT INTO accounts (id, name, type) VALUES (1, 'Checking', 'checking'), (2, 'Savings', 'savings');
    INSERT INTO categories (id, name) VALUES (1, 'Food'), (2, 'Rent');
    INSERT INTO balance_snapshots (account_id, asof, balance) VALUES (1, '2024-01-31', 0), (1, '2024-02-29', 0);`);
  await installUndoJournal(db);
  return { db, file };
}

/** Every row of every table, as text: the content of the file. */
async function content(db: DbHandle): Promise<string> {
  const out: Record<string, unknown> = {};
  for (const table of [...undoTables, "balance_snapshots"]) {
    const order = table === "meta" ? "key" : "rowid";
    out[table] = await db.query(`SELECT * FROM ${table} ORDER BY ${order}`);
  }
  return JSON.stringify(out);
}

// Three steps over several tables: a save, an edit and a delete.
async function threeSteps(db: Db): Promise<void> {
  await db.tx(async (t) => {
    await t.run("INSERT INTO payees (id, name) VALUES (1, 'Grocer')");
    await t.run("INSERT INTO tags (id, name) VALUES (1, 'weekly')");
    await t.run("INSERT INTO transactions (id, account_id, date, payee_id, amount, memo) VALUES (1, 1, '2024-02-03', 1, -4200, 'it''s food; really')");
    await t.run("INSERT INTO splits (id, txn_id, category_id, amount) VALUES (1, 1, 1, -3000), (2, 1, 2, -1200)");
    await t.run("INSERT INTO txn_tags (txn_id, tag_id) VALUES (1, 1)");
    await t.run("INSERT INTO transactions (id, account_id, date, amount) VALUES (2, 2, '2024-01-10', 99)");
    await t.run("INSERT INTO rules (pattern, category_id) VALUES ('GROC', 1)");
  }, "Save");
  await db.tx(async (t) => {
    await t.run("UPDATE transactions SET amount = -5000, date = '2024-01-20', memo = NULL WHERE id = 1");
    await t.run("UPDATE splits SET amount = -3800 WHERE id = 1");
    await t.run("UPDATE categories SET name = 'Groceries' WHERE id = 1");
    await setMeta(t, "base_currency", "EUR");
    await t.run("INSERT INTO budgets (category_id, amount) VALUES (1, 40000)");
  }, "Edit");
  await db.tx(async (t) => {
    await t.run("DELETE FROM transactions WHERE id = 1");
    await t.run("DELETE FROM payees WHERE id = 1");
    await deleteMeta(t, "base_currency");
    await setMeta(t, "reconcile:2", "2024-01-31");
  }, "Delete");
}

describe.each(driverKinds)("undo journal on $name", (kind) => {
  it("undo and redo of a save, an edit and a delete, three times over, leave the content as it was", async () => {
    const { db } = await journalled(kind);
    await setMeta(db, "base_currency", "USD");
    const before = await content(db);
    await threeSteps(db);
    const after = await content(db);
    expect(after).not.toBe(before);
    for (let round = 0; round < 3; round++) {
      expect([await undoStep(db), await undoStep(db), await undoStep(db)]).toEqual(["Delete", "Edit", "Save"]);
      expect(await content(db)).toBe(before);
      expect([await redoStep(db), await redoStep(db), await redoStep(db)]).toEqual(["Save", "Edit", "Delete"]);
      expect(await content(db)).toBe(after);
    }
    const sums = await db.query(
      "SELECT a.balance_cached AS cached, COALESCE((SELECT SUM(amount) FROM transactions t WHERE t.account_id = a.id), 0) AS actual FROM accounts a",
    );
    for (const s of sums) expect(s.cached).toBe(s.actual);
  });

  it("undoes the deletion of a transaction with its splits and tag links under their former ids", async () => {
    const { db } = await journalled(kind);
    await threeSteps(db);
    await undoStep(db);
    expect(await db.query("SELECT id, amount FROM splits WHERE txn_id = 1 ORDER BY id")).toEqual([
      { id: 1, amount: -3800 },
      { id: 2, amount: -1200 },
    ]);
    expect(await db.query("SELECT * FROM txn_tags")).toEqual([{ txn_id: 1, tag_id: 1 }]);
    expect(await db.get("SELECT memo FROM transactions WHERE id = 1")).toEqual({ memo: null });
  });

  it("keeps the newest 101 steps", async () => {
    const { db } = await journalled(kind);
    for (let i = 0; i < 150; i++) await db.tx((t) => t.run("INSERT INTO payees (name) VALUES (?)", [`p${i}`]), `Step ${i}`);
    expect(await db.get("SELECT COUNT(*) AS n FROM undolog WHERE sql IS NULL")).toEqual({ n: 101 });
    const labels: Array<string | null> = [];
    for (let i = 0; i < 102; i++) labels.push(await undoStep(db));
    expect(labels[0]).toBe("Step 149");
    expect(labels[100]).toBe("Step 49");
    expect(labels[101]).toBeNull();
    expect(await db.get("SELECT COUNT(*) AS n FROM payees")).toEqual({ n: 49 });
  });

  it("undoes an import step, which cannot be redone", async () => {
    const { db } = await journalled(kind);
    await db.tx((t) => t.run("INSERT INTO payees (name) VALUES ('before')"), "Before");
    await db.tx(async (t) => {
      await t.exec("UPDATE undo_state SET active = 0");
      await t.exec(`INSERT INTO transactions (account_id, date, amount, import_batch) VALUES (1, '2024-02-01', 10, 'b1'), (1, '2024-02-02', 20, 'b1');
        INSERT INTO payees (name) VALUES ('imported');`);
      await t.exec("UPDATE undo_state SET active = 1");
      await t.run("INSERT INTO undolog(sql) VALUES (?)", [
        "DELETE FROM balance_snapshots; DELETE FROM transactions WHERE import_batch = 'b1'; DELETE FROM payees WHERE name = 'imported'",
      ]);
    }, "Import");
    expect(await db.get("SELECT balance_cached AS b FROM accounts WHERE id = 1")).toEqual({ b: 30 });
    expect(await undoStep(db)).toBe("Import");
    expect(await db.get("SELECT COUNT(*) AS n FROM transactions")).toEqual({ n: 0 });
    expect(await db.query("SELECT * FROM balance_snapshots")).toEqual([]);
    expect(await db.get("SELECT balance_cached AS b FROM accounts WHERE id = 1")).toEqual({ b: 0 });
    expect(await db.get("SELECT active FROM undo_state")).toEqual({ active: 1 });
    expect(await nextRedoLabel(db)).toBeNull();
    expect(await redoStep(db)).toBeNull();
    expect(await nextUndoLabel(db)).toBe("Before");
  });

  it("answers null with an empty log, and before the journal is installed", async () => {
    const file = await openMigrated(kind);
    open.push(file);
    const db = await openDb(file.driver);
    expect(await undoStep(db)).toBeNull();
    await installUndoJournal(db);
    expect(await undoStep(db)).toBeNull();
    expect(await redoStep(db)).toBeNull();
    expect([await nextUndoLabel(db), await nextRedoLabel(db)]).toEqual([null, null]);
  });

  it("a step that changes nothing leaves no marker, and a valid redo stays valid", async () => {
    const { db } = await journalled(kind);
    await db.tx((t) => t.run("INSERT INTO payees (name) VALUES ('a')"), "Add");
    await db.tx((t) => t.run("INSERT INTO payees (name) VALUES ('b')"), "Add b");
    await undoStep(db);
    await db.tx((t) => t.run("UPDATE payees SET name = 'zzz' WHERE 0"), "Nothing");
    expect([await nextUndoLabel(db), await nextRedoLabel(db)]).toEqual(["Add", "Add b"]);
    await db.tx((t) => t.run("INSERT INTO payees (name) VALUES ('c')"), "Add c");
    expect(await nextRedoLabel(db)).toBeNull();
  });

  it("logs meta keys by key and never a secret one", async () => {
    const { db } = await journalled(kind);
    await db.tx(async (t) => {
      await setMeta(t, "secret:alphavantage_key", "hunter2");
      await setMeta(t, "simplefin:last_sync", "2024-01-01");
    }, "Keys");
    const logged = (await db.query<{ sql: string }>("SELECT sql FROM undolog WHERE sql IS NOT NULL")).map((r) => r.sql);
    expect(logged).toEqual(["DELETE FROM meta WHERE key='simplefin:last_sync'"]);
    expect(await undoStep(db)).toBe("Keys");
    expect(await db.query("SELECT key FROM meta ORDER BY key")).toEqual([{ key: "secret:alphavantage_key" }]);
  });

  it("survives a second installation on the same connection (a page reload)", async () => {
    const { db, file } = await journalled(kind);
    await db.tx((t) => t.run("INSERT INTO payees (name) VALUES ('a')"), "Add");
    const again = new Db(file.driver);
    await installUndoJournal(again);
    expect(await nextUndoLabel(again)).toBe("Add");
    expect(await db.get("SELECT COUNT(*) AS n FROM temp.sqlite_master WHERE type = 'trigger'")).toEqual({
      n: undoTables.length * 3,
    });
  });
});

describe("logged meta statements", () => {
  it.each([
    ["DELETE FROM meta WHERE key='a''b'", { kind: "del", key: "a'b" }],
    ["INSERT OR REPLACE INTO meta(key,value) VALUES('k','v; w')", { kind: "set", key: "k", value: "v; w" }],
    ["INSERT OR REPLACE INTO meta(key,value) VALUES('k',NULL)", undefined],
    ["DELETE FROM meta WHERE key='a' OR 1", undefined],
    ["DELETE FROM payees WHERE rowid=1", undefined],
  ])("%s", (sql, want) => {
    expect(parseMetaStatement(sql)).toEqual(want);
  });
});

describe("meta changed by plain SQL (browser mode)", () => {
  it("undoes and redoes an update that renames a key", async () => {
    const file = await openMigrated(sqljsKind);
    open.push(file);
    const db = await openDb(file.driver);
    await installUndoJournal(db);
    await setMeta(db, "a", "1");
    const before = await db.query("SELECT * FROM meta ORDER BY key");
    await db.tx((t) => t.run("UPDATE meta SET key = 'b', value = '2' WHERE key = 'a'"), "Rename");
    const after = await db.query("SELECT * FROM meta ORDER BY key");
    expect(await undoStep(db)).toBe("Rename");
    expect(await db.query("SELECT * FROM meta ORDER BY key")).toEqual(before);
    expect(await redoStep(db)).toBe("Rename");
    expect(await db.query("SELECT * FROM meta ORDER BY key")).toEqual(after);
  });
});
