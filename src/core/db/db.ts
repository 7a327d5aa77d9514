// The page's one database object. It adds short-hands, a batch that works with
// any driver, and `tx`: a function run as one transaction, serialised with every
// other transaction and direct call of the page, and recorded as one labelled
// undo step once the undo journal is installed.
//
// Transactions never merge: a top-level `tx` made while another one runs waits
// its turn, and so does any direct call on the `Db`, so an unrelated change can
// never be rolled back with someone else's failure. Inside `fn`, work goes
// through the handle that `tx` passes to it; functions that take a `DbHandle`
// therefore compose inside a running transaction (their `tx` runs inline).
// Using the `Db` itself from inside `fn` would wait for `fn` to end: that is
// refused outright when it happens before fn's first await.
import type { DbDriver, Row, RunResult, SqlParam, Stmt } from "./driver";

/** What page code reads and writes through: the `Db`, or the handle of a running transaction. */
export interface DbHandle {
  readonly driver: DbDriver;
  /** True once the undo journal is installed on this database. */
  readonly undo: boolean;
  query<T extends object = Row>(sql: string, params?: SqlParam[]): Promise<T[]>;
  get<T extends object = Row>(sql: string, params?: SqlParam[]): Promise<T | undefined>;
  insert(sql: string, params?: SqlParam[]): Promise<number>;
  run(sql: string, params?: SqlParam[]): Promise<RunResult>;
  exec(sql: string): Promise<void>;
  batch(stmts: Stmt[]): Promise<void>;
  tx<T>(fn: (t: DbHandle) => Promise<T>, label?: string | null): Promise<T>;
  /** Runs a driver operation in this handle's turn: queued on the Db, at once inside a transaction. */
  call<T>(job: (driver: DbDriver) => Promise<T>): Promise<T>;
}

/** The error a transaction rejects with keeps the ROLLBACK failure here when there was one. */
export interface RollbackFailure {
  rollbackError?: unknown;
}

// The statement-level operations, shared by the Db (through its queue) and the handles.
async function batchThrough(driver: DbDriver, stmts: Stmt[]): Promise<void> {
  if (stmts.length === 0) return;
  if (driver.batch) {
    await driver.batch(stmts);
    return;
  }
  for (const s of stmts) await driver.run(s.sql, s.params);
}

class TxHandle implements DbHandle {
  private open = true;

  constructor(private readonly owner: Db) {}

  get driver(): DbDriver {
    return this.owner.driver;
  }
  get undo(): boolean {
    return this.owner.undo;
  }

  close(): void {
    this.open = false;
  }

  private live(): DbDriver {
    // A handle kept past its transaction would write outside any transaction.
    if (!this.open) throw new Error("this transaction has already ended");
    return this.owner.driver;
  }

  async query<T extends object = Row>(sql: string, params: SqlParam[] = []): Promise<T[]> {
    return (await this.live().query(sql, params)) as T[];
  }
  async get<T extends object = Row>(sql: string, params: SqlParam[] = []): Promise<T | undefined> {
    return (await this.query<T>(sql, params))[0];
  }
  async insert(sql: string, params: SqlParam[] = []): Promise<number> {
    return (await this.live().run(sql, params)).lastId;
  }
  async run(sql: string, params: SqlParam[] = []): Promise<RunResult> {
    return this.live().run(sql, params);
  }
  async exec(sql: string): Promise<void> {
    return this.live().exec(sql);
  }
  async batch(stmts: Stmt[]): Promise<void> {
    return batchThrough(this.live(), stmts);
  }
  async call<T>(job: (driver: DbDriver) => Promise<T>): Promise<T> {
    return job(this.live());
  }
  async tx<T>(fn: (t: DbHandle) => Promise<T>, _label?: string | null): Promise<T> {
    this.live();
    // Composes: the work joins the running transaction; the label is the outer one's.
    return fn(this);
  }
}

/** Set by the undo journal: trims the log inside each labelled transaction before COMMIT. */
export type Trimmer = (t: DbHandle) => Promise<void>;

export class Db implements DbHandle {
  readonly driver: DbDriver;
  private chain: Promise<unknown> = Promise.resolve();
  private depth = 0;
  undo = false;
  /** The undo journal's trim, installed together with `undo`. */
  trim: Trimmer | null = null;
  private inFnSync = false;

  constructor(driver: DbDriver) {
    this.driver = driver;
  }

  /** 1 while a transaction runs, else 0. */
  get running(): number {
    return this.depth;
  }

  // Every job waits for the one before it, whether that succeeded or failed.
  private enqueue<T>(job: () => Promise<T>): Promise<T> {
    if (this.inFnSync)
      return Promise.reject(
        new Error("inside a transaction, use the handle passed to the transaction's function, not the Db"),
      );
    const run = this.chain.then(job, job);
    this.chain = run.catch(() => undefined);
    return run;
  }

  query<T extends object = Row>(sql: string, params: SqlParam[] = []): Promise<T[]> {
    return this.enqueue(async () => (await this.driver.query(sql, params)) as T[]);
  }
  async get<T extends object = Row>(sql: string, params: SqlParam[] = []): Promise<T | undefined> {
    return (await this.query<T>(sql, params))[0];
  }
  async insert(sql: string, params: SqlParam[] = []): Promise<number> {
    return (await this.run(sql, params)).lastId;
  }
  run(sql: string, params: SqlParam[] = []): Promise<RunResult> {
    return this.enqueue(() => this.driver.run(sql, params));
  }
  exec(sql: string): Promise<void> {
    return this.enqueue(() => this.driver.exec(sql));
  }
  batch(stmts: Stmt[]): Promise<void> {
    if (stmts.length === 0) return Promise.resolve();
    return this.enqueue(() => batchThrough(this.driver, stmts));
  }

  call<T>(job: (driver: DbDriver) => Promise<T>): Promise<T> {
    return this.enqueue(() => job(this.driver));
  }

  tx<T>(fn: (t: DbHandle) => Promise<T>, label: string | null = "Change"): Promise<T> {
    return this.enqueue(() => this.runTx(fn, label));
  }

  private async runTx<T>(fn: (t: DbHandle) => Promise<T>, label: string | null): Promise<T> {
    const driver = this.driver;
    this.depth = 1;
    try {
      await driver.exec("BEGIN");
    } catch (e) {
      this.depth = 0;
      throw e;
    }
    const handle = new TxHandle(this);
    try {
      const journal = this.undo && label !== null;
      if (journal) await driver.run("INSERT INTO undolog(sql, label) VALUES (NULL, ?)", [label]);
      let pending: Promise<T>;
      this.inFnSync = true;
      try {
        pending = fn(handle);
      } finally {
        this.inFnSync = false;
      }
      const result = await pending;
      if (journal && this.trim) await this.trim(handle);
      await driver.exec("COMMIT");
      return result;
    } catch (e) {
      try {
        await driver.exec("ROLLBACK");
      } catch (rollbackError) {
        // The step's own error says what went wrong (a full disk, say); keep it.
        if (typeof e === "object" && e !== null) (e as RollbackFailure).rollbackError = rollbackError;
      }
      throw e;
    } finally {
      handle.close();
      this.depth = 0;
    }
  }
}

/** Sets a meta key: the driver's typed command when it has one, else plain SQL. */
export async function setMeta(db: DbHandle, key: string, value: string): Promise<void> {
  await db.call(async (d) => {
    if (d.metaSet) await d.metaSet(key, value);
    else await d.run("INSERT OR REPLACE INTO meta (key, value) VALUES (?, ?)", [key, value]);
  });
}

/** Deletes a meta key: the driver's typed command when it has one, else plain SQL. */
export async function deleteMeta(db: DbHandle, key: string): Promise<void> {
  await db.call(async (d) => {
    if (d.metaDel) await d.metaDel(key);
    else await d.run("DELETE FROM meta WHERE key = ?", [key]);
  });
}

// The back end's own long work (an import's undo) runs with the page's temporary triggers set aside, so what
// they log (for caches kept beside the connection) misses its changes: whoever keeps such a cache asks to be told.
const ownWorkWatchers = new Set<(driver: DbDriver) => void>();

/** Calls `forget` with the driver each time the back end's own work on it returns. */
export function watchOwnWork(forget: (driver: DbDriver) => void): void {
  ownWorkWatchers.add(forget);
}

/** Says that the back end's own work on `driver` has returned. */
export function ownWorkDone(driver: DbDriver): void {
  for (const forget of ownWorkWatchers) forget(driver);
}
