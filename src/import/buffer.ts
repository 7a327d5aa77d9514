// The row buffer of a page import. The statement builders of manual entry
// (writeTransaction, writeInvestmentTxn, NameCache) push INSERT statements;
// the adapter files each one as a row of the bulk command's payload, and a
// flush sends every queued row in one `import_rows` call on the desktop, or as
// batches of plain INSERTs on sql.js. Ids are chosen in memory after one MAX
// query per table and stay unique across flushes.
//
// A commit may send its rows behind it (`sendBehind`): each send goes on its
// way while the page makes the next rows, so the page's work and the back
// end's inserts overlap instead of taking turns. Everything else the commit
// reads or writes then goes through `rowsFirst`, which waits for the rows on
// their way, so no statement overtakes rows it may depend on.
import type { DbHandle } from "../core/db/db";
import { nextRowId, type IdBuffer } from "../core/db/bulk";
import type { DbDriver, Row as DbRow, SqlParam, Stmt } from "../core/db/driver";

type Row = Record<string, SqlParam>;

export interface ImportPayload {
  payees: Row[];
  tags: Row[];
  transactions: Row[];
  splits: Row[];
  txn_tags: Row[];
  inv_txns: Row[];
}

const tableColumns: Record<keyof ImportPayload, readonly string[]> = {
  payees: ["id", "name"],
  tags: ["id", "name"],
  transactions: ["id", "account_id", "date", "num", "payee_id", "memo", "amount", "status", "fitid", "inv_id", "import_fp", "import_batch"],
  splits: ["id", "txn_id", "category_id", "transfer_account_id", "link_split_id", "memo", "amount"],
  txn_tags: ["txn_id", "tag_id"],
  inv_txns: ["id", "account_id", "date", "action", "security_id", "qty", "price", "amount", "fee", "category_id", "memo", "fitid", "import_fp", "import_batch"],
};
const tableOrder = Object.keys(tableColumns) as Array<keyof ImportPayload>;
const sliceSize = 4000;

function insertSql(table: keyof ImportPayload): string {
  const cols = tableColumns[table];
  return `INSERT INTO ${table} (${cols.join(", ")}) VALUES (${cols.map(() => "?").join(",")})`;
}

// The columns the bulk command reads as NULL when a row leaves them out. Queued rows leave out those that are
// NULL: they are most of a split row's text, and every byte of a 100,000-row import crosses the bridge as JSON.
const optionalColumns: Record<keyof ImportPayload, ReadonlySet<string>> = {
  payees: new Set(),
  tags: new Set(),
  transactions: new Set(["num", "payee_id", "memo", "fitid", "inv_id", "import_fp", "import_batch"]),
  splits: new Set(["category_id", "transfer_account_id", "link_split_id", "memo"]),
  txn_tags: new Set(),
  inv_txns: new Set(["category_id", "memo", "fitid", "import_fp", "import_batch"]),
};

/** A row of the table from the given columns by position, keyed in column order; optional NULL columns left out. */
function rowOf(table: keyof ImportPayload, values: readonly SqlParam[], columns = tableColumns[table]): Row {
  const all = tableColumns[table];
  const optional = optionalColumns[table];
  const row: Row = {};
  for (let i = 0; i < all.length; i++) {
    const c = all[i]!;
    const at = columns === all ? i : columns.indexOf(c);
    const value = at < 0 ? null : (values[at] ?? null);
    if (value !== null || !optional.has(c)) row[c] = value;
  }
  return row;
}

/** The row with every column present, NULL where it was left out. */
function fullRow(table: keyof ImportPayload, row: Row): Row {
  return Object.fromEntries(tableColumns[table].map((c) => [c, row[c] ?? null]));
}

const emptyRows = (): ImportPayload => ({ payees: [], tags: [], transactions: [], splits: [], txn_tags: [], inv_txns: [] });

export class ImportBuffer {
  private next = new Map<string, number>();
  private rows = emptyRows();
  private extras: Stmt[] = [];
  private sending: Promise<void> | null = null;

  constructor(
    readonly db: DbHandle,
    readonly batchId: string,
  ) {}

  async id(table: string): Promise<number> {
    let last = this.next.get(table);
    if (last === undefined) {
      const row = await this.db.get<{ m: number }>(`SELECT COALESCE(MAX(rowid), 0) AS m FROM ${table}`);
      last = Number(row?.m ?? 0);
    }
    const id = nextRowId(table, last);
    this.next.set(table, id);
    return id;
  }

  get size(): number {
    return tableOrder.reduce((n, t) => n + this.rows[t].length, 0) + this.extras.length;
  }

  pushExtra(sql: string, params: SqlParam[]): void {
    this.extras.push({ sql, params });
  }

  /** Queues a row of one of the six tables. */
  add(table: keyof ImportPayload, row: Row): void {
    if ((table === "transactions" || table === "inv_txns") && row.import_batch == null) row.import_batch = this.batchId;
    this.rows[table].push(row);
  }

  /** The queued rows, every column present (NULL where a row leaves it out). */
  get payload(): ImportPayload {
    const full = (t: keyof ImportPayload) => this.rows[t].map((r) => fullRow(t, r));
    return {
      payees: full("payees"), tags: full("tags"), transactions: full("transactions"), splits: full("splits"),
      txn_tags: full("txn_tags"), inv_txns: full("inv_txns"),
    };
  }

  /** Sends everything queued and waits for it, and for any rows still on their way. */
  async flush(): Promise<void> {
    await this.settled();
    await this.write(this.rows, this.extras);
    this.extras = [];
    this.rows = emptyRows();
  }

  /**
   * Sends everything queued without waiting for the answer, so the next rows are made while these are written.
   * A send first waits for the one before it; `settled`, `flush` and every call through `rowsFirst` wait for the
   * rows on their way and fail with their failure.
   */
  async sendBehind(): Promise<void> {
    await this.settled();
    const sending = this.write(this.rows, this.extras);
    this.extras = [];
    this.rows = emptyRows();
    // Seen by whoever settles it next; until then its failure must not count as unhandled.
    sending.catch(() => undefined);
    this.sending = sending;
  }

  /** Waits for the rows still on their way (rejects with their failure). */
  async settled(): Promise<void> {
    const sending = this.sending;
    this.sending = null;
    await sending;
  }

  private async write(rows: ImportPayload, extras: Stmt[]): Promise<void> {
    if (tableOrder.some((t) => rows[t].length > 0)) {
      const send = this.db.driver.importRows;
      if (send) await this.db.call(() => send(rows));
      else {
        const stmts: Stmt[] = [];
        for (const t of tableOrder) {
          const sql = insertSql(t);
          for (const r of rows[t]) stmts.push({ sql, params: tableColumns[t].map((c) => r[c] ?? null) });
        }
        for (let i = 0; i < stmts.length; i += sliceSize) await this.db.batch(stmts.slice(i, i + sliceSize));
      }
    }
    // After the rows: lot picks refer to the investment rows just written.
    if (extras.length > 0) await this.db.batch(extras);
  }

  /**
   * The handle for everything else a commit reads and writes while rows may be on their way: each call first
   * waits for them, so no statement overtakes rows it may depend on, and a failed send fails the next call.
   */
  rowsFirst(): DbHandle {
    const db = this.db;
    const after = async <T>(job: () => Promise<T>): Promise<T> => {
      await this.settled();
      return job();
    };
    const handle: DbHandle = {
      driver: db.driver,
      get undo() {
        return db.undo;
      },
      query: <T extends object = DbRow>(sql: string, params?: SqlParam[]) => after(() => db.query<T>(sql, params)),
      get: <T extends object = DbRow>(sql: string, params?: SqlParam[]) => after(() => db.get<T>(sql, params)),
      insert: (sql: string, params?: SqlParam[]) => after(() => db.insert(sql, params)),
      run: (sql: string, params?: SqlParam[]) => after(() => db.run(sql, params)),
      exec: (sql: string) => after(() => db.exec(sql)),
      batch: (stmts: Stmt[]) => after(() => db.batch(stmts)),
      call: <T>(job: (driver: DbDriver) => Promise<T>) => after(() => db.call(job)),
      // A nested transaction joins the running one: its work goes through this handle too.
      tx: <T>(fn: (t: DbHandle) => Promise<T>) => after(() => db.tx(() => fn(handle))),
    };
    return handle;
  }
}

/** The bulk-buffer face of an ImportBuffer: files each pushed statement as a payload row. */
export class ImportStatementAdapter implements IdBuffer {
  constructor(readonly buffer: ImportBuffer) {}

  get db(): DbHandle {
    return this.buffer.db;
  }
  get size(): number {
    return this.buffer.size;
  }
  id(table: string): Promise<number> {
    return this.buffer.id(table);
  }
  flush(): Promise<void> {
    return this.buffer.flush();
  }

  // The builders push a handful of texts, each thousands of times: each is collapsed once.
  private collapsed = new Map<string, string>();

  push(sql: string, params: SqlParam[]): void {
    let s = this.collapsed.get(sql);
    if (s === undefined) this.collapsed.set(sql, (s = sql.replace(/\s+/g, " ").trim()));
    const b = this.buffer;
    const n = params.length;
    if (s.startsWith("INSERT INTO payees") && n === 2) b.add("payees", rowOf("payees", params));
    else if (s.startsWith("INSERT INTO tags") && !s.includes("txn_tags") && n === 2) b.add("tags", rowOf("tags", params));
    else if (s.startsWith("INSERT INTO transactions") && n >= 12) b.add("transactions", rowOf("transactions", params));
    else if (s.startsWith("INSERT INTO transactions"))
      b.add("transactions", rowOf("transactions", params, ["id", "account_id", "date", "payee_id", "memo", "amount", "status", "import_batch"]));
    else if (s.startsWith("INSERT INTO splits") && n >= 7) b.add("splits", rowOf("splits", params));
    else if (s.startsWith("INSERT INTO splits"))
      b.add("splits", rowOf("splits", params, ["id", "txn_id", "transfer_account_id", "link_split_id", "memo", "amount"]));
    else if (s.startsWith("INSERT INTO txn_tags") && n === 2) b.add("txn_tags", rowOf("txn_tags", params));
    else if (s.startsWith("INSERT INTO inv_txns") && n === 14) b.add("inv_txns", rowOf("inv_txns", params));
    else b.pushExtra(sql, params);
  }
}
