// BulkBuffer and NameCache on both drivers: ids handed out ahead of one batch,
// names matched without regard to case.
import { afterEach, describe, expect, it } from "vitest";
import { driverKinds, type DriverKind, type TestFile } from "../../testing/drivers";
import { openMigrated } from "../../testing/migratedBooks";
import { openDb } from "../schema/open";
import { BulkBuffer, NameCache } from "./bulk";
import type { Db } from "./db";

const open: TestFile[] = [];
afterEach(async () => {
  for (const f of open.splice(0)) await f.close();
});

async function books(kind: DriverKind): Promise<{ db: Db; file: TestFile }> {
  const file = await openMigrated(kind);
  open.push(file);
  return { db: await openDb(file.driver), file };
}

describe.each(driverKinds)("bulk writes on $name", (kind) => {
  it("hands out MAX(rowid) + 1, + 2 …, and reads the table again after a flush", async () => {
    const { db } = await books(kind);
    await db.tx(async (t) => {
      const bulk = new BulkBuffer(t);
      const [a, b] = [await bulk.id("payees"), await bulk.id("payees")];
      expect([a, b]).toEqual([1, 2]);
      bulk.push("INSERT INTO payees (id, name) VALUES (?, ?)", [a, "A"]);
      bulk.push("INSERT INTO payees (id, name) VALUES (?, ?)", [b, "B"]);
      expect(bulk.size).toBe(2);
      await bulk.flush();
      expect(bulk.size).toBe(0);
      expect(await bulk.id("payees")).toBe(3);
    });
    expect(await db.query("SELECT id, name FROM payees ORDER BY id")).toEqual([
      { id: 1, name: "A" },
      { id: 2, name: "B" },
    ]);
  });

  it("sends one batch for a flush and nothing for an empty one", async () => {
    const { db, file } = await books(kind);
    const bulk = new BulkBuffer(db);
    const before = file.calls();
    await bulk.flush();
    expect(file.calls()).toBe(before);
    for (let i = 1; i <= 3; i++) bulk.push("INSERT INTO tags (id, name) VALUES (?, ?)", [i, `t${i}`]);
    await bulk.flush();
    expect(file.calls()).toBe(before + 1);
    expect(await db.get("SELECT COUNT(*) AS n FROM tags")).toEqual({ n: 3 });
  });

  it("matches names without regard to case and queues each new name once", async () => {
    const { db } = await books(kind);
    await db.run("INSERT INTO payees (id, name) VALUES (7, 'acme')");
    await db.tx(async (t) => {
      const bulk = new BulkBuffer(t);
      const names = new NameCache(bulk, "payees");
      expect(await names.get("  ACME ")).toBe(7);
      expect(bulk.size).toBe(0);
      expect(await names.get("Grocer")).toBe(8);
      expect(await names.get("GROCER")).toBe(8);
      expect(bulk.size).toBe(1);
      expect([await names.get(""), await names.get("   "), await names.get(null)]).toEqual([null, null, null]);
      await bulk.flush();
    });
    expect(await db.query("SELECT id, name FROM payees ORDER BY id")).toEqual([
      { id: 7, name: "acme" },
      { id: 8, name: "Grocer" },
    ]);
  });

  it("all: each id once, in first-seen order, blanks dropped", async () => {
    const { db } = await books(kind);
    await db.tx(async (t) => {
      const bulk = new BulkBuffer(t);
      const tags = new NameCache(bulk, "tags");
      expect(await tags.all(["work", " ", "travel", "work", "TRAVEL", "Home"])).toEqual([1, 2, 3]);
      expect(await tags.all(null)).toEqual([]);
      await bulk.flush();
    });
    expect((await db.query("SELECT name FROM tags ORDER BY id")).map((r) => r.name)).toEqual(["work", "travel", "Home"]);
  });

  it("a failing batch rolls the enclosing transaction back", async () => {
    const { db } = await books(kind);
    const failure = db.tx(async (t) => {
      const bulk = new BulkBuffer(t);
      bulk.push("INSERT INTO payees (id, name) VALUES (?, ?)", [1, "A"]);
      bulk.push("INSERT INTO payees (id, name) VALUES (?, ?)", [2, "a"]);
      await bulk.flush();
    });
    await expect(failure).rejects.toSatisfy((e) => /UNIQUE constraint failed/.test(String(e)));
    expect(await db.get("SELECT COUNT(*) AS n FROM payees")).toEqual({ n: 0 });
  });
});
