// The sql.js driver's own rules: rows as objects, run's change count and row id,
// a batch that stops at the first failure without a transaction of its own.
import { describe, expect, it } from "vitest";
import { nodeSqlJs } from "../../testing/drivers";
import { sqljsDriver } from "./sqljsDriver";

async function driver() {
  const SQL = await nodeSqlJs();
  const database = new SQL.Database();
  database.run("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT UNIQUE, data BLOB)");
  return sqljsDriver(database);
}

describe("sql.js driver", () => {
  it("answers rows as objects; of two columns named alike the later wins; booleans bind as 0 and 1", async () => {
    const d = await driver();
    expect(await d.query("SELECT 1 AS a, 2 AS a, ? AS b, ? AS c, x'00ff' AS blob", [true, null])).toEqual([
      { a: 2, b: 1, c: null, blob: new Uint8Array([0, 255]) },
    ]);
  });

  it("run answers the change count and the new row id", async () => {
    const d = await driver();
    expect(await d.run("INSERT INTO t (name) VALUES (?)", ["a"])).toEqual({ changes: 1, lastId: 1 });
    expect(await d.run("UPDATE t SET name = 'b' WHERE 0", [])).toEqual({ changes: 0, lastId: 1 });
  });

  it("a batch stops at its first failure and keeps what ran before it", async () => {
    const d = await driver();
    const insert = "INSERT INTO t (name) VALUES (?)";
    await expect(
      d.batch!([
        { sql: insert, params: ["x"] },
        { sql: insert, params: ["x"] },
        { sql: insert, params: ["y"] },
      ]),
    ).rejects.toThrow(/UNIQUE/);
    expect(await d.query("SELECT name FROM t", [])).toEqual([{ name: "x" }]);
    // The statements were freed: the database still closes and runs new ones.
    await d.batch!([{ sql: insert, params: ["z"] }]);
    expect(await d.query("SELECT COUNT(*) AS n FROM t", [])).toEqual([{ n: 2 }]);
  });

  it("passes the library's errors on unchanged", async () => {
    const d = await driver();
    await expect(d.query("SELECT nope FROM t", [])).rejects.toThrow("no such column: nope");
    await expect(d.exec("CREATE TABLE t (x)")).rejects.toThrow("table t already exists");
  });
});
