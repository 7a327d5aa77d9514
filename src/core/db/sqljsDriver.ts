// The browser driver: operations run directly on an in-memory SQLite database of
// sql.js. It has no migrate or meta commands; callers fall back to plain SQL.
// Closing the database is its owner's business.
import type { Database, SqlValue as SqlJsValue, Statement } from "sql.js";
import type { DbDriver, Row, RunResult, SqlParam, Stmt } from "./driver";

type Bindable = Exclude<SqlJsValue, undefined>;

function bindable(params: SqlParam[]): Bindable[] {
  // sql.js has no boolean binding; SQLite stores booleans as 0 and 1 anyway.
  return params.map((p) => (typeof p === "boolean" ? (p ? 1 : 0) : p));
}

export function sqljsDriver(database: Database): DbDriver {
  return {
    async query(sql: string, params: SqlParam[]): Promise<Row[]> {
      const stmt = database.prepare(sql);
      try {
        stmt.bind(bindable(params));
        const rows: Row[] = [];
        while (stmt.step()) rows.push(stmt.getAsObject() as Row);
        return rows;
      } finally {
        stmt.free();
      }
    },
    async run(sql: string, params: SqlParam[]): Promise<RunResult> {
      database.run(sql, bindable(params));
      const changes = database.getRowsModified();
      const last = database.exec("SELECT last_insert_rowid()")[0]?.values[0]?.[0];
      return { changes, lastId: Number(last ?? 0) };
    },
    async exec(sql: string): Promise<void> {
      database.exec(sql);
    },
    async batch(stmts: Stmt[]): Promise<void> {
      const prepared = new Map<string, Statement>();
      try {
        for (const { sql, params } of stmts) {
          let stmt = prepared.get(sql);
          if (!stmt) {
            stmt = database.prepare(sql);
            prepared.set(sql, stmt);
          }
          stmt.bind(bindable(params));
          stmt.step();
          stmt.reset();
        }
      } finally {
        for (const stmt of prepared.values()) stmt.free();
      }
    },
  };
}
