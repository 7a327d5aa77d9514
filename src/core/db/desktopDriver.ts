// The desktop driver: every operation is one call of a back-end SQL command, so
// every statement reaches the one shared connection and passes the SQL guard.
// Loaded on demand by the desktop boot only.
import { invokeCommand, refusalSeen, type CommandName } from "../bridge";
import type { DbDriver, Row, RunResult, SqlParam, Stmt } from "./driver";

/** Calls a back-end command by name; rejects with the command's error text. */
export type Invoke = <T = unknown>(cmd: CommandName, args: Record<string, unknown>) => Promise<T>;

/** The driver over any invoke path: the window's bridge, or the command host in tests and benchmarks. */
export function makeDesktopDriver(given: Invoke): DbDriver {
  // A refusal may be the data file let go (another file put at its path): the shell asks and says so.
  const invoke: Invoke = <T,>(cmd: CommandName, args: Record<string, unknown>) =>
    given<T>(cmd, args).catch((e: unknown) => {
      refusalSeen();
      throw e;
    });
  return {
    query: (sql: string, params: SqlParam[]) => invoke<Row[]>("db_query", { sql, params }),
    run: (sql: string, params: SqlParam[]) => invoke<RunResult>("db_run", { sql, params }),
    exec: async (sql: string) => {
      await invoke("db_exec", { sql });
    },
    batch: async (stmts: Stmt[]) => {
      await invoke("db_batch", { stmts });
    },
    queryAll: (stmts: Stmt[]) => invoke<Row[][]>("db_query_all", { stmts }),
    checkedAtOpen: true,
    migrate: async (sql: string, version: number) => {
      await invoke("db_migrate", { sql, version });
    },
    metaSet: async (key: string, value: string) => {
      await invoke("meta_set", { key, value });
    },
    metaDel: async (key: string) => {
      await invoke("meta_del", { key });
    },
    importUndo: async (sql: string) => {
      await invoke("undo_import", { sql });
    },
    importRows: async (payload: object) => {
      await invoke("import_rows", { payload });
    },
  };
}

export const desktopDriver: DbDriver = makeDesktopDriver(invokeCommand);

/** The path of the open data file. */
export function dbPath(): Promise<string> {
  return invokeCommand<string>("db_path");
}
