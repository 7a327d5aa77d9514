// What the database object needs of a database: the driver interface, with the
// value, row and statement shapes that cross it. Both drivers (the desktop
// back end's commands, SQLite in WebAssembly) implement it.

/** A value bound to a `?` placeholder. */
export type SqlParam = null | number | string | boolean;
/** A value read from a result column (a BLOB arrives as bytes only through sql.js). */
export type SqlValue = null | number | string | Uint8Array;
export type Row = Record<string, SqlValue>;

export interface Stmt {
  sql: string;
  params: SqlParam[];
}

export interface RunResult {
  changes: number;
  lastId: number;
}

export interface DbDriver {
  query(sql: string, params: SqlParam[]): Promise<Row[]>;
  run(sql: string, params: SqlParam[]): Promise<RunResult>;
  /** A script of one or more statements, without parameters. */
  exec(sql: string): Promise<void>;
  batch?(stmts: Stmt[]): Promise<void>;
  /** Read-only statements that do not depend on one another, run at once where the back end can. */
  queryAll?(stmts: Stmt[]): Promise<Row[][]>;
  /** Runs a migration script and sets the user version, all in one transaction of its own. */
  migrate?(sql: string, version: number): Promise<void>;
  metaSet?(key: string, value: string): Promise<void>;
  metaDel?(key: string): Promise<void>;
  /**
   * Runs an import's stored undo script as the back end's own work (no statement budget, progress
   * events "undo-progress"), inside the open transaction. Without it the script runs through `exec`.
   */
  importUndo?(sql: string): Promise<void>;
  /** The bulk row command of an import: rows of six tables, ids already chosen, in one call. */
  importRows?(payload: object): Promise<void>;
  /** The back end ran SQLite's quick check when it opened the file, before any command could reach it. */
  checkedAtOpen?: boolean;
}

const ownWork = new WeakMap<DbDriver, number>();

/**
 * Counts a change the back end made to the file as its own work (an import's undo), with the page's temporary
 * triggers set aside: what the page keeps from those triggers' logs must be read afresh.
 */
export function noteOwnWork(driver: DbDriver): void {
  ownWork.set(driver, (ownWork.get(driver) ?? 0) + 1);
}

/** How many changes the back end has made on this driver as its own work, unseen by temporary triggers. */
export function ownWorkCount(driver: DbDriver): number {
  return ownWork.get(driver) ?? 0;
}

/** The rows of each of `stmts` (which only read), at once where the driver can, else in turn. */
export async function queryAll(driver: DbDriver, stmts: Stmt[]): Promise<Row[][]> {
  if (driver.queryAll) return driver.queryAll(stmts);
  const out: Row[][] = [];
  for (const s of stmts) out.push(await driver.query(s.sql, s.params));
  return out;
}
