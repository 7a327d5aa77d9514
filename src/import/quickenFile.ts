// The two ways into the Quicken for Mac reader. On the desktop the back end
// makes a private copy of the file (Quicken only keeps it readable while it has
// it open), the page attaches that copy read-only as `qm`, reads it and lets the
// copy go whatever happens. In browser mode the file's bytes open in sql.js.
import type { Database, SqlJsStatic } from "sql.js";
import { loadSqlJs } from "../core/bridge";
import type { DbHandle } from "../core/db/db";
import type { Row } from "../core/db/driver";
import { invokeCommand } from "../core/bridge";
import { errorText } from "../core/desktop";
import type { ParsedImport } from "./model";
import { readQuickenMac } from "./quickenMac";
import { QuickenFileError, quickenEncryptedText, quickenNotQuickenText } from "./quickenValues";

/** Reads the Quicken file or document folder at `path` through the data file's connection; runs outside any transaction. */
export async function importQuickenMacFile(db: DbHandle, path: string): Promise<ParsedImport> {
  let copy: string;
  try {
    copy = await invokeCommand<string>("qm_snapshot", { path });
  } catch (e) {
    const text = errorText(e);
    if (text.startsWith("encrypted")) throw new QuickenFileError(quickenEncryptedText);
    throw new Error(text, { cause: e });
  }
  try {
    await db.run("ATTACH DATABASE ? AS qm", [copy]);
    let read: ParsedImport;
    try {
      read = await readQuickenMac((sql) => db.query(sql), "qm.");
    } catch (e) {
      await db.run("DETACH DATABASE qm").catch(() => undefined);
      throw e;
    }
    await db.run("DETACH DATABASE qm");
    return read;
  } finally {
    await invokeCommand("discard_temp", { path: copy }).catch(() => undefined);
  }
}

// Rows as objects, the column names taken once per statement: sql.js's per-row
// object reader asks for them again on every row, which is most of the time a
// file of 100,000 transactions takes to read.
function rowsOf(database: Database, sql: string): Row[] {
  const stmt = database.prepare(sql);
  try {
    const names = stmt.getColumnNames();
    const rows: Row[] = [];
    while (stmt.step()) {
      const values = stmt.get();
      const row: Row = {};
      for (let i = 0; i < names.length; i++) row[names[i]!] = (values[i] ?? null) as Row[string];
      rows.push(row);
    }
    return rows;
  } finally {
    stmt.free();
  }
}

/** Reads a Quicken data file from its bytes (browser mode); `load` gives sql.js (Node's own in tests). */
export async function readQuickenMacBytes(bytes: Uint8Array, load: () => Promise<SqlJsStatic> = loadSqlJs): Promise<ParsedImport> {
  const SQL = await load();
  let database: Database;
  try {
    database = new SQL.Database(bytes);
  } catch {
    throw new QuickenFileError(quickenNotQuickenText);
  }
  try {
    return await readQuickenMac(async (sql) => rowsOf(database, sql));
  } finally {
    database.close();
  }
}
