// The Db object on both drivers: queued transactions that never merge, nesting
// through the handle, rollback with the step's own error, and the short-hands.
import { afterEach, describe, expect, it } from "vitest";
import { driverKinds, type DriverKind, type TestFile } from "../../testing/drivers";
import { openMigrated } from "../../testing/migratedBooks";
import { openDb } from "../schema/open";
import { Db, deleteMeta, setMeta, type DbHandle, type RollbackFailure } from "./db";
import { queryAll, type DbDriver } from "./driver";
import { installUndoJournal } from "./undo";

const open: TestFile[] = [];
afterEach(async () => {
  for (const f of open.splice(0)) await f.close();
});

// The real driver, with every statement it was sent written down in order.
function recording(driver: DbDriver, log: string[]): DbDriver {
  const out: DbDriver = {
    query: (sql, params) => (log.push(sql), driver.query(sql, params)),
    run: (sql, params) => (log.push(sql), driver.run(sql, params)),
    exec: async (sql) => {
      log.push(sql);
      await driver.exec(sql);
      log.push(`${sql} done`);
    },
  };
  if (driver.batch) out.batch = (stmts) => (log.push("batch"), driver.batch!(stmts));
  if (driver.metaSet) out.metaSet = (k, v) => (log.push(`metaSet ${k}`), driver.metaSet!(k, v));
  if (driver.metaDel) out.metaDel = (k) => (log.push(`metaDel ${k}`), driver.metaDel!(k));
  return out;
}

async function books(kind: DriverKind, log: string[] = []): Promise<{ db: Db; file: TestFile }> {
  const file = await openMigrated(kind);
  open.push(file);
  await openDb(file.driver);
  const db = new Db(recording(file.driver, log));
  await db.exec("PRAGMA foreign_keys = ON");
  await db.exec("INSERT INTO accounts (id, name, type) VALUES (1, 'A', 'checking')");
  return { db, file };
}

const payees = async (db: DbHandle) => (await db.query("SELECT name FROM payees ORDER BY id")).map((r) => r.name);
const gate = () => {
  let open!: () => void;
  const wait = new Promise<void>((r) => (open = r));
  return { wait, open };
};

describe.each(driverKinds)("Db on $name", (kind) => {
  it("answers statements read together as each alone, a running transaction's own writes included", async () => {
    const { db } = await books(kind);
    await db.run("INSERT INTO payees (name) VALUES ('before')");
    const count = { sql: "SELECT COUNT(*) AS n FROM payees", params: [] };
    const named = { sql: "SELECT name FROM payees WHERE name = ?", params: ["inside"] };
    expect(await db.call((d) => queryAll(d, [count, named, count]))).toEqual([[{ n: 1 }], [], [{ n: 1 }]]);
    await db.tx(async (t) => {
      await t.run("INSERT INTO payees (name) VALUES ('inside')");
      expect(await t.call((d) => queryAll(d, [count, named, count]))).toEqual([[{ n: 2 }], [{ name: "inside" }], [{ n: 2 }]]);
    });
  });

  it("runs two transactions made back to back one after the other", async () => {
    const log: string[] = [];
    const { db } = await books(kind, log);
    log.length = 0;
    await Promise.all([
      db.tx((t) => t.run("INSERT INTO payees (name) VALUES ('one')")),
      db.tx((t) => t.run("INSERT INTO payees (name) VALUES ('two')")),
    ]);
    expect(log).toEqual([
      "BEGIN", "BEGIN done", "INSERT INTO payees (name) VALUES ('one')", "COMMIT", "COMMIT done",
      "BEGIN", "BEGIN done", "INSERT INTO payees (name) VALUES ('two')", "COMMIT", "COMMIT done",
    ]);
  });

  it.each([
    ["the first", 0],
    ["the second", 1],
  ])("of two unrelated transactions started together, %s fails alone", async (_which, failing) => {
    const { db } = await books(kind);
    const work = (name: string, fail: boolean) => async (t: DbHandle) => {
      await t.run("INSERT INTO payees (name) VALUES (?)", [name]);
      if (fail) await t.run("INSERT INTO payees (name) VALUES (?)", [name]); // unique name: fails
    };
    const results = await Promise.allSettled([db.tx(work("first", failing === 0)), db.tx(work("second", failing === 1))]);
    expect(results.map((r) => r.status)).toEqual(failing === 0 ? ["rejected", "fulfilled"] : ["fulfilled", "rejected"]);
    expect(await payees(db)).toEqual([failing === 0 ? "second" : "first"]);
  });

  it("never merges a call made while a transaction runs: it waits, and survives that transaction's rollback", async () => {
    const { db } = await books(kind);
    const g = gate();
    const failing = db.tx(async (t) => {
      await t.run("INSERT INTO payees (name) VALUES ('inside')");
      await g.wait;
      throw new Error("later failure");
    });
    const saved = db.run("INSERT INTO payees (name) VALUES ('outside')");
    const nested = db.tx((t) => t.run("INSERT INTO payees (name) VALUES ('queued')"));
    g.open();
    await expect(failing).rejects.toThrow("later failure");
    await saved;
    await nested;
    expect(await payees(db)).toEqual(["outside", "queued"]);
  });

  it("composes through the handle: one BEGIN, one marker with the outer label, one COMMIT", async () => {
    const log: string[] = [];
    const { db } = await books(kind, log);
    await installUndoJournal(db);
    log.length = 0;
    const save = (h: DbHandle, name: string) => h.tx((t) => t.run("INSERT INTO payees (name) VALUES (?)", [name]), "Inner");
    await db.tx(async (t) => {
      await save(t, "a");
      await save(t, "b");
    }, "Outer");
    expect(log.filter((s) => s === "BEGIN" || s === "COMMIT")).toEqual(["BEGIN", "COMMIT"]);
    expect(await db.query("SELECT label FROM undolog WHERE sql IS NULL")).toEqual([{ label: "Outer" }]);
  });

  it("rolls back everything, marker included, when a nested failure passes through", async () => {
    const { db } = await books(kind);
    await installUndoJournal(db);
    const failure = db.tx(async (t) => {
      await t.run("INSERT INTO payees (name) VALUES ('first')");
      await t.tx(async (inner) => {
        await inner.run("INSERT INTO payees (name) VALUES ('second')");
        throw new Error("nested failure");
      });
    }, "Outer");
    await expect(failure).rejects.toThrow("nested failure");
    expect(await payees(db)).toEqual([]);
    expect(await db.query("SELECT * FROM undolog")).toEqual([]);
  });

  it("rejects with the step's own error when ROLLBACK fails too", async () => {
    const { db } = await books(kind);
    const stepError = new Error("database or disk is full");
    const failure = db.tx(async (t) => {
      await t.run("INSERT INTO payees (name) VALUES ('kept')");
      await t.exec("COMMIT"); // as if SQLite had ended the transaction itself
      throw stepError;
    });
    await expect(failure).rejects.toBe(stepError);
    expect(String((stepError as RollbackFailure).rollbackError)).toMatch(/no transaction is active/);
    await db.tx((t) => t.run("INSERT INTO payees (name) VALUES ('next')"));
    expect(await payees(db)).toEqual(["kept", "next"]);
  });

  it("rejects with BEGIN's error and sends nothing else when BEGIN fails", async () => {
    const log: string[] = [];
    const { db, file } = await books(kind, log);
    await file.driver.exec("BEGIN"); // a transaction opened behind the Db's back
    log.length = 0;
    await expect(db.tx(async () => 1)).rejects.toSatisfy((e) => /within a transaction/.test(String(e)));
    expect(log).toEqual(["BEGIN"]);
    await file.driver.exec("ROLLBACK");
  });

  it("refuses the Db itself from inside a transaction's function, and a handle used after its end", async () => {
    const { db } = await books(kind);
    await expect(db.tx(() => db.run("INSERT INTO payees (name) VALUES ('x')"))).rejects.toThrow(/use the handle/);
    let kept: DbHandle | null = null;
    await db.tx(async (t) => {
      kept = t;
    });
    await expect(kept!.run("INSERT INTO payees (name) VALUES ('late')")).rejects.toThrow(/already ended/);
    expect(await payees(db)).toEqual([]);
  });

  it("writes no marker and trims nothing for a transaction labelled null", async () => {
    const { db } = await books(kind);
    await installUndoJournal(db);
    await db.tx((t) => t.run("INSERT INTO payees (name) VALUES ('x')"), null);
    expect(await db.query("SELECT label FROM undolog WHERE sql IS NULL")).toEqual([]);
    expect(await db.get("SELECT COUNT(*) AS n FROM undolog")).toEqual({ n: 1 });
  });

  it("short-hands: empty batch sends nothing, get without rows, insert without a row", async () => {
    const log: string[] = [];
    const { db } = await books(kind, log);
    log.length = 0;
    await db.batch([]);
    expect(log).toEqual([]);
    expect(await db.get("SELECT 1 AS x WHERE 0")).toBeUndefined();
    const id = await db.insert("INSERT INTO payees (name) VALUES ('p')");
    expect(await db.insert("INSERT INTO payees (name) SELECT 'q' WHERE 0")).toBe(id);
    await db.batch([
      { sql: "INSERT INTO payees (name) VALUES (?)", params: ["b1"] },
      { sql: "INSERT INTO payees (name) VALUES (?)", params: ["b2"] },
    ]);
    expect(await payees(db)).toEqual(["p", "b1", "b2"]);
  });

  it("setMeta and deleteMeta take the typed commands where the driver has them", async () => {
    const log: string[] = [];
    const { db, file } = await books(kind, log);
    log.length = 0;
    await setMeta(db, "base_currency", "EUR");
    expect(await db.get("SELECT value FROM meta WHERE key = 'base_currency'")).toEqual({ value: "EUR" });
    await deleteMeta(db, "base_currency");
    expect(await db.get("SELECT value FROM meta WHERE key = 'base_currency'")).toBeUndefined();
    const typed = file.driver.metaSet !== undefined;
    expect(log.filter((s) => !s.startsWith("SELECT"))).toEqual(
      typed
        ? ["metaSet base_currency", "metaDel base_currency"]
        : ["INSERT OR REPLACE INTO meta (key, value) VALUES (?, ?)", "DELETE FROM meta WHERE key = ?"],
    );
  });
});
