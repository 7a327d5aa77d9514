// Helpers of the component tests: a real migrated database on sql.js with the
// undo journal, and the shell rendered on it in a DOM.
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { configure, render } from "@testing-library/react";
import initSqlJs from "sql.js";
import type { Db } from "../core/db/db";
import { installUndoJournal } from "../core/db/undo";
import { sqljsDriver } from "../core/db/sqljsDriver";
import { openDb } from "../core/schema/open";
import { App } from "../ui/shell/App";
import { sqljsKind } from "./drivers";
import { migratedBytes } from "./migratedBooks";

const require = createRequire(import.meta.url);

// The findBy queries wait for the real database; on a loaded machine that takes
// longer than Testing Library's one second.
configure({ asyncUtilTimeout: 15_000 });

/** Empty books at the newest version on sql.js (a copy of the run's migrated file), with the undo journal. */
export async function openUiDb(): Promise<Db> {
  // The wasm file is handed over directly: under a DOM, sql.js would fetch it.
  const wasmBinary = readFileSync(require.resolve("sql.js/dist/sql-wasm.wasm"));
  const SQL = await initSqlJs({ wasmBinary: wasmBinary.buffer.slice(wasmBinary.byteOffset, wasmBinary.byteOffset + wasmBinary.byteLength) as ArrayBuffer });
  const db = await openDb(sqljsDriver(new SQL.Database(await migratedBytes(sqljsKind))));
  await installUndoJournal(db);
  return db;
}

export function renderShell(db: Db, path = "/tmp/books.varnel") {
  return render(<App db={db} dbPath={path} />);
}
