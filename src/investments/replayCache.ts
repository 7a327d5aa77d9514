// What replays read and produce, kept per connection and brought up to date
// from a log of changes instead of being read again. Temporary triggers write a
// line for every change of an investment row (with its account and id), and a
// bare line for changes of lot picks, prices, securities and the accounts'
// type, currency and cost basis. Before a kept value is used, the lines written
// since are read: changed rows are fetched again by id, and what was derived
// from them (replays, holdings, prices) is dropped. Edits elsewhere in the
// books (the register, budgets) write no line, so holdings stay kept.
//
// Only the Db itself reads and fills the cache. Inside a transaction the log
// can lose lines on ROLLBACK along with the changes they describe, so work
// through a transaction's handle always reads afresh; outside one, every line
// read belongs to a committed change and the log only grows.
import { Db, type DbHandle } from "../core/db/db";
import type { DbDriver } from "../core/db/driver";
import type { LotPickInput } from "./actions";
import type { LotRow } from "./lots";

const rowColumns = "id, account_id, date, action, security_id, qty, price, amount";

const bare = (table: string, op: string, tag: string) =>
  `CREATE TEMP TRIGGER IF NOT EXISTS invlog_${table}_${tag} AFTER ${op} ON main.${table} ` +
  `BEGIN INSERT INTO inv_log (kind) VALUES ('${table}'); END;`;

const installSql = [
  "CREATE TEMP TABLE IF NOT EXISTS inv_log (seq INTEGER PRIMARY KEY, kind TEXT NOT NULL, account_id INTEGER, row_id INTEGER);",
  "CREATE TEMP TRIGGER IF NOT EXISTS invlog_inv_txns_i AFTER INSERT ON main.inv_txns BEGIN " +
    "INSERT INTO inv_log (kind, account_id, row_id) VALUES ('row', new.account_id, new.id); END;",
  "CREATE TEMP TRIGGER IF NOT EXISTS invlog_inv_txns_u AFTER UPDATE ON main.inv_txns BEGIN " +
    "INSERT INTO inv_log (kind, account_id, row_id) VALUES ('row', old.account_id, old.id), ('row', new.account_id, new.id); END;",
  "CREATE TEMP TRIGGER IF NOT EXISTS invlog_inv_txns_d AFTER DELETE ON main.inv_txns BEGIN " +
    "INSERT INTO inv_log (kind, account_id, row_id) VALUES ('row', old.account_id, old.id); END;",
  ...["lot_picks", "prices", "securities"].flatMap((t) => [bare(t, "INSERT", "i"), bare(t, "UPDATE", "u"), bare(t, "DELETE", "d")]),
  bare("accounts", "INSERT", "i"),
  bare("accounts", "UPDATE OF type, currency, cost_basis", "u"),
  bare("accounts", "DELETE", "d"),
].join("\n");

// Past this many lines since the last look (a large import, say), everything is read afresh.
const patchLimit = 2000;

interface AccountInputs {
  rows: Map<number, LotRow>;
  list: LotRow[] | null;
  picks: Map<number, LotPickInput[]> | null;
  method: string | null;
}

interface State {
  seq: number;
  accounts: Map<number, AccountInputs>;
  /** Values derived from the inputs; keys "acct:{id}:…" depend on one account only. */
  derived: Map<string, Promise<unknown>>;
  /** Serialises refreshes and loads, which change the maps. */
  chain: Promise<unknown>;
}

const states = new WeakMap<DbDriver, State>();

function newState(seq: number): State {
  return { seq, accounts: new Map(), derived: new Map(), chain: Promise.resolve() };
}

function serialised<T>(state: State, job: () => Promise<T>): Promise<T> {
  const run = state.chain.then(job, job);
  state.chain = run.catch(() => undefined);
  return run;
}

interface LogLine {
  seq: number;
  kind: string;
  account_id: number | null;
  row_id: number | null;
}

async function maxSeq(db: Db): Promise<number> {
  return (await db.get<{ m: number | null }>("SELECT MAX(seq) AS m FROM temp.inv_log"))?.m ?? 0;
}

async function refresh(db: Db, state: State): Promise<void> {
  const lines = await db.query<LogLine>(
    "SELECT seq, kind, account_id, row_id FROM temp.inv_log WHERE seq > ? ORDER BY seq LIMIT ?",
    [state.seq, patchLimit + 1],
  );
  if (lines.length === 0) return;
  if (lines.length > patchLimit) {
    state.seq = await maxSeq(db);
    state.accounts.clear();
    state.derived.clear();
    return;
  }
  const touched = new Set<number>();
  const ids = new Set<number>();
  for (const l of lines) {
    if (l.kind === "row") {
      ids.add(l.row_id!);
      touched.add(l.account_id!);
    } else if (l.kind === "lot_picks" || l.kind === "accounts") {
      for (const [id, a] of state.accounts) {
        touched.add(id);
        if (l.kind === "lot_picks") a.picks = null;
        else a.method = null;
      }
    }
  }
  const loaded = [...touched].filter((id) => state.accounts.has(id));
  if (ids.size > 0 && loaded.length > 0) {
    const fresh = await db.query<LotRow & { account_id: number }>(
      `SELECT ${rowColumns} FROM inv_txns WHERE id IN (SELECT value FROM json_each(?))`,
      [JSON.stringify([...ids])],
    );
    for (const a of state.accounts.values()) for (const id of ids) a.rows.delete(id);
    for (const r of fresh) state.accounts.get(r.account_id)?.rows.set(r.id, r);
  }
  for (const id of touched) {
    const a = state.accounts.get(id);
    if (a) a.list = null;
  }
  for (const key of [...state.derived.keys()]) {
    const m = /^acct:(\d+):/.exec(key);
    if (!m || touched.has(Number(m[1]))) state.derived.delete(key);
  }
  state.seq = lines[lines.length - 1]!.seq;
}

/** The connection's cache, up to date with every committed change; null inside a transaction or without a log. */
async function currentState(db: DbHandle): Promise<State | null> {
  if (!(db instanceof Db)) return null;
  let state = states.get(db.driver);
  if (!state) {
    try {
      await db.exec(installSql);
      state = states.get(db.driver) ?? newState(await maxSeq(db));
      states.set(db.driver, state);
    } catch {
      return null;
    }
  }
  const s = state;
  try {
    await serialised(s, () => refresh(db, s));
  } catch {
    // A connection opened again has lost its temporary log: start over.
    states.delete(db.driver);
    return null;
  }
  return s;
}

/** `compute()`, or its kept result while nothing it depends on has changed. */
export async function cachedReplay<T>(db: DbHandle, key: string, compute: () => Promise<T>): Promise<T> {
  const state = await currentState(db);
  if (!state) return compute();
  const known = state.derived.get(key);
  if (known) return known as Promise<T>;
  const pending = compute();
  state.derived.set(key, pending);
  pending.catch(() => {
    if (state.derived.get(key) === pending) state.derived.delete(key);
  });
  return pending;
}

export interface RawLotInputs {
  txns: LotRow[];
  picks: Map<number, LotPickInput[]>;
  method: string;
}

async function readRows(db: DbHandle, accountId: number): Promise<LotRow[]> {
  return db.query<LotRow>(`SELECT ${rowColumns} FROM inv_txns WHERE account_id = ?`, [accountId]);
}

async function readPicks(db: DbHandle, accountId: number): Promise<Map<number, LotPickInput[]>> {
  const rows = await db.query<{ sell_id: number; lot_id: number; qty: number }>(
    "SELECT p.* FROM lot_picks p JOIN inv_txns t ON t.id = p.sell_id WHERE t.account_id = ?",
    [accountId],
  );
  const picks = new Map<number, LotPickInput[]>();
  for (const r of rows) {
    const list = picks.get(r.sell_id);
    const pick = { lotId: r.lot_id, qty: r.qty };
    if (list) list.push(pick);
    else picks.set(r.sell_id, [pick]);
  }
  return picks;
}

async function readMethod(db: DbHandle, accountId: number): Promise<string> {
  const acct = await db.get<{ cost_basis: string | null }>("SELECT cost_basis FROM accounts WHERE id = ?", [accountId]);
  return acct?.cost_basis ?? "fifo";
}

/** One account's rows, picks and method: from the cache when it is up to date, else read. */
export async function cachedLotInputs(db: DbHandle, accountId: number): Promise<RawLotInputs> {
  const state = await currentState(db);
  if (!state) return { txns: await readRows(db, accountId), picks: await readPicks(db, accountId), method: await readMethod(db, accountId) };
  return serialised(state, async () => {
    let a = state.accounts.get(accountId);
    if (!a) {
      const rows = await readRows(db, accountId);
      a = { rows: new Map(rows.map((r) => [r.id, r])), list: rows, picks: null, method: null };
      state.accounts.set(accountId, a);
    }
    a.picks ??= await readPicks(db, accountId);
    a.method ??= await readMethod(db, accountId);
    a.list ??= [...a.rows.values()];
    return { txns: a.list, picks: a.picks, method: a.method };
  });
}
