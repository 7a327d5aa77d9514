// Writing many dependent rows with few bridge calls: BulkBuffer hands out row ids
// on the page and queues INSERTs for one batch; NameCache turns payee or tag names
// into ids through such a buffer, queueing an insert for each new name. Both are
// used inside one transaction, which keeps the handed-out ids free until the
// batch has run.
import type { DbHandle } from "./db";
import type { SqlParam, Stmt } from "./driver";

/** What a NameCache needs of a buffer (the import engine's own buffer has these too). */
export interface IdBuffer {
  readonly db: DbHandle;
  id(table: string): Promise<number>;
  push(sql: string, params: SqlParam[]): void;
  readonly size: number;
}

/**
 * The id after `last`, the largest of `table`'s ids. A page number holds every whole number only up to
 * 2^53 - 1: past it, ids would round onto each other (or onto the rows already there), so the page numbers
 * no row past it and fails before anything of the batch is written.
 */
export function nextRowId(table: string, last: number): number {
  if (!(last < Number.MAX_SAFE_INTEGER)) {
    throw new Error(
      `The ids of ${table} in this data file are past 9,007,199,254,740,991, the largest id the program numbers new rows up to; nothing was written.`,
    );
  }
  // Below zero the ids number on from 1: an import's undo takes its rows above the largest id and above 0.
  return Math.max(last, 0) + 1;
}

export class BulkBuffer implements IdBuffer {
  private stmts: Stmt[] = [];
  private next = new Map<string, number>();

  constructor(readonly db: DbHandle) {}

  /** The next free id of a table: MAX(rowid) + 1, + 2, … until the next flush. */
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

  push(sql: string, params: SqlParam[]): void {
    this.stmts.push({ sql, params });
  }

  get size(): number {
    return this.stmts.length;
  }

  /** Sends the queue as one batch (nothing for an empty queue). */
  async flush(): Promise<void> {
    const taken = this.stmts;
    this.stmts = [];
    this.next.clear();
    await this.db.batch(taken);
  }
}

export class NameCache {
  private map: Map<string, number> | null = null;

  constructor(
    private readonly bulk: IdBuffer,
    private readonly table: "payees" | "tags" = "payees",
  ) {}

  /** The id of a name (queueing an insert for a new one), or null for a missing or blank name. */
  async get(name: string | null | undefined): Promise<number | null> {
    const trimmed = name?.trim();
    if (!trimmed) return null;
    if (!this.map) {
      const rows = await this.bulk.db.query<{ id: number; name: string }>(`SELECT id, name FROM ${this.table}`);
      this.map = new Map(rows.map((r) => [String(r.name).toLowerCase(), Number(r.id)]));
    }
    const key = trimmed.toLowerCase();
    const known = this.map.get(key);
    if (known !== undefined) return known;
    const id = await this.bulk.id(this.table);
    this.bulk.push(`INSERT INTO ${this.table} (id, name) VALUES (?, ?)`, [id, trimmed]);
    this.map.set(key, id);
    return id;
  }

  /** The ids of the names, each once, in first-seen order. */
  async all(names: Array<string | null | undefined> | null | undefined): Promise<number[]> {
    const out: number[] = [];
    for (const name of names ?? []) {
      const id = await this.get(name);
      if (id !== null && !out.includes(id)) out.push(id);
    }
    return out;
  }
}
