// The two drivers the page runs on, as test subjects: SQLite in WebAssembly
// (sql.js) in this process, and the real back end through its command host on a
// real file. Suites run the same cases on both with `describe.each(driverKinds)`.
import { rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import initSqlJs, { type Database, type SqlJsStatic } from "sql.js";
import { makeDesktopDriver } from "../core/db/desktopDriver";
import type { DbDriver } from "../core/db/driver";
import { sqljsDriver } from "../core/db/sqljsDriver";
import { startCommandHost, tempDir, type CommandHost } from "./commandHost";

let sqlJs: Promise<SqlJsStatic> | null = null;
export function nodeSqlJs(): Promise<SqlJsStatic> {
  sqlJs ??= initSqlJs();
  return sqlJs;
}

/** One data file opened through one driver. */
export interface TestFile {
  driver: DbDriver;
  /** Bridge calls (desktop) or driver calls (sql.js) made so far. */
  calls(): number;
  /** Closes the connection and opens the same file again (temporary tables are gone). */
  reopen(): Promise<void>;
  /** The whole database as file bytes (sql.js only). */
  bytes?(): Uint8Array;
  close(): Promise<void>;
}

export interface DriverKind {
  name: string;
  /** A new file, empty or with the given bytes. */
  open(bytes?: Uint8Array): Promise<TestFile>;
}

function counting(driver: DbDriver, counter: { n: number }): DbDriver {
  const out: DbDriver = {
    query: (sql, params) => (counter.n++, driver.query(sql, params)),
    run: (sql, params) => (counter.n++, driver.run(sql, params)),
    exec: (sql) => (counter.n++, driver.exec(sql)),
  };
  if (driver.batch) {
    const batch = driver.batch.bind(driver);
    out.batch = (stmts) => (counter.n++, batch(stmts));
  }
  if (driver.queryAll) {
    const queryAll = driver.queryAll.bind(driver);
    out.queryAll = (stmts) => (counter.n++, queryAll(stmts));
  }
  if (driver.importRows) {
    const importRows = driver.importRows.bind(driver);
    out.importRows = (payload) => (counter.n++, importRows(payload));
  }
  return out;
}

export const sqljsKind: DriverKind = {
  name: "sql.js",
  async open(bytes?: Uint8Array): Promise<TestFile> {
    const SQL = await nodeSqlJs();
    let database: Database = new SQL.Database(bytes);
    const counter = { n: 0 };
    const file: TestFile = {
      driver: counting(sqljsDriver(database), counter),
      calls: () => counter.n,
      async reopen() {
        const saved = database.export();
        database.close();
        database = new SQL.Database(saved);
        file.driver = counting(sqljsDriver(database), counter);
      },
      bytes: () => database.export(),
      async close() {
        database.close();
      },
    };
    return file;
  },
};

export const hostKind: DriverKind = {
  name: "command host",
  async open(bytes?: Uint8Array): Promise<TestFile> {
    const dir = tempDir();
    const path = join(dir, "books.sqlite3");
    if (bytes) writeFileSync(path, bytes);
    let host: CommandHost = startCommandHost(path);
    let before = 0;
    const file: TestFile = {
      driver: makeDesktopDriver(host.invoke.bind(host)),
      calls: () => before + host.calls,
      async reopen() {
        before += host.calls;
        await host.close();
        host = startCommandHost(path);
        file.driver = makeDesktopDriver(host.invoke.bind(host));
      },
      async close() {
        await host.close();
        rmSync(dir, { recursive: true, force: true });
      },
    };
    return file;
  },
};

export const driverKinds: DriverKind[] = [sqljsKind, hostKind];
