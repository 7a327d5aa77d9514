// What replays read and produce, kept per connection and brought up to date
// from a log of changes instead of being read again. Temporary triggers write a
// line for every change of an investment row (with its account and id), and a
// bare line for changes of lot picks, prices, securities and the accounts'
// type, currency and cost basis; a split or a side of a move also writes a bare
// line, as another account's replay reads it (the new shares a move brings are
// not split again by a later record). Before a kept value is used, the lines written
// since are read: changed rows are fetched again by id, and what was derived
// from them (replays, holdings, prices) is dropped. An account's replay is kept
// per security, since no row touches another security's lots: a change replays
// only the securities of the rows it changed (a sale's picks count as a change
// of the sale). Edits elsewhere in the books (the register, budgets) write no
// line, so holdings stay kept. An import's undo on the desktop runs as the back
// end's own work, past the triggers, so the cache then starts over.
//
// Only the Db itself reads and fills the cache. Inside a transaction the log
// can lose lines on ROLLBACK along with the changes they describe, so work
// through a transaction's handle always reads afresh; outside one, every line
// read belongs to a committed change and the log only grows.
import { Db, type DbHandle } from "../core/db/db";
import { ownWorkCount, type DbDriver } from "../core/db/driver";
import type { LotPickInput } from "./actions";
import { byDateThenId, runLots, type LotResult, type LotRow, type UnsplitLots } from "./lots";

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
  ...(["i", "u", "d"] as const).map((tag) => {
    const op = { i: "INSERT", u: "UPDATE", d: "DELETE" }[tag];
    const moves = (ref: string) => `${ref}.action IN ('split', 'shrsin', 'shrsout')`;
    const when = tag === "i" ? moves("new") : tag === "d" ? moves("old") : `${moves("old")} OR ${moves("new")}`;
    return `CREATE TEMP TRIGGER IF NOT EXISTS invlog_moves_${tag} AFTER ${op} ON main.inv_txns WHEN ${when} BEGIN ` +
      "INSERT INTO inv_log (kind) VALUES ('moves'); END;";
  }),
  // A pick is logged as a change of its sale. When a deleted sale takes its picks with it, the sale's own line
  // stands for them.
  ...(["i", "u", "d"] as const).map((tag) => {
    const sale = (ref: string) => `SELECT 'row', account_id, id FROM main.inv_txns WHERE id = ${ref}.sell_id`;
    const op = { i: "INSERT", u: "UPDATE", d: "DELETE" }[tag];
    const rows = tag === "i" ? sale("new") : tag === "d" ? sale("old") : `${sale("old")} UNION ALL ${sale("new")}`;
    return `CREATE TEMP TRIGGER IF NOT EXISTS invlog_lot_picks_${tag} AFTER ${op} ON main.lot_picks BEGIN ` +
      `INSERT INTO inv_log (kind, account_id, row_id) ${rows}; END;`;
  }),
  ...["prices", "securities"].flatMap((t) => [bare(t, "INSERT", "i"), bare(t, "UPDATE", "u"), bare(t, "DELETE", "d")]),
  bare("accounts", "INSERT", "i"),
  bare("accounts", "UPDATE OF type, currency, cost_basis", "u"),
  bare("accounts", "DELETE", "d"),
].join("\n");

// Past this many lines since the last look (a large import, say), everything is read afresh.
const patchLimit = 2000;

interface AccountInputs {
  rows: Map<number, LotRow>;
  list: LotRow[] | null;
  /** The rows by security, in the order of their first row by date, then id. */
  bySecurity: Map<number, LotRow[]> | null;
  /** Replays of one security, by the date they are as of, then the security. */
  replays: Map<string, Map<number, LotResult>>;
  picks: Map<number, LotPickInput[]> | null;
  method: string | null;
}

interface State {
  seq: number;
  /** The back end's own work on the driver when the state began (see ownWorkCount). */
  ownWork: number;
  accounts: Map<number, AccountInputs>;
  /** Values derived from the inputs; keys "acct:{id}:…" depend on one account only, "stored:…" on stored prices only. */
  derived: Map<string, Promise<unknown>>;
  /** Serialises refreshes and loads, which change the maps. */
  chain: Promise<unknown>;
}

const states = new WeakMap<DbDriver, State>();

function newState(seq: number, ownWork: number): State {
  return { seq, ownWork, accounts: new Map(), derived: new Map(), chain: Promise.resolve() };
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
  /**
   * Accounts whose every replay is stale: their picks (from an older log) or their method changed, or a split or move
   * in any account may change which lots a split leaves alone.
   */
  const whole = new Set<number>();
  let accountsChanged = false;
  for (const l of lines) {
    if (l.kind === "row") {
      ids.add(l.row_id!);
      touched.add(l.account_id!);
    } else if (l.kind === "lot_picks" || l.kind === "accounts" || l.kind === "moves") {
      accountsChanged ||= l.kind === "accounts";
      for (const id of state.accounts.keys()) {
        touched.add(id);
        whole.add(id);
      }
    }
  }
  // The securities whose replays a changed row alters: where it was and where it is now.
  const securities = new Map<number, Set<number>>();
  const alter = (accountId: number, securityId: number) => {
    const set = securities.get(accountId);
    if (set) set.add(securityId);
    else securities.set(accountId, new Set([securityId]));
  };
  const loaded = [...touched].filter((id) => state.accounts.has(id));
  if (ids.size > 0 && loaded.length > 0) {
    const fresh = await db.query<LotRow & { account_id: number }>(
      `SELECT ${rowColumns} FROM inv_txns WHERE id IN (SELECT value FROM json_each(?))`,
      [JSON.stringify([...ids])],
    );
    for (const [accountId, a] of state.accounts)
      for (const id of ids) {
        const old = a.rows.get(id);
        if (old) alter(accountId, old.security_id);
        a.rows.delete(id);
      }
    for (const r of fresh) {
      const a = state.accounts.get(r.account_id);
      if (!a) continue;
      a.rows.set(r.id, r);
      alter(r.account_id, r.security_id);
    }
  }
  for (const id of touched) {
    const a = state.accounts.get(id);
    if (!a) continue;
    a.list = null;
    a.bySecurity = null;
    // Picks are read again after any change of the account's rows: a sale deleted with its picks may give its id
    // to a new sale.
    a.picks = null;
    if (accountsChanged) a.method = null;
    if (whole.has(id)) a.replays.clear();
    else for (const kept of a.replays.values()) for (const sec of securities.get(id) ?? []) kept.delete(sec);
  }
  const pricesChanged = lines.some((l) => l.kind === "prices" || l.kind === "securities");
  for (const key of [...state.derived.keys()]) {
    const m = /^acct:(\d+):/.exec(key);
    const keep = m ? !touched.has(Number(m[1])) : key.startsWith("stored:") && !pricesChanged;
    if (!keep) state.derived.delete(key);
  }
  state.seq = lines[lines.length - 1]!.seq;
}

/** The connection's cache, up to date with every committed change; null inside a transaction or without a log. */
async function currentState(db: DbHandle): Promise<State | null> {
  if (!(db instanceof Db)) return null;
  let state = states.get(db.driver);
  // The back end's own work (an import's undo) changes rows with the log's triggers set aside: start over.
  if (state && state.ownWork !== ownWorkCount(db.driver)) {
    states.delete(db.driver);
    state = undefined;
  }
  if (!state) {
    try {
      await db.exec(installSql);
      const ownWork = ownWorkCount(db.driver);
      state = states.get(db.driver) ?? newState(await maxSeq(db), ownWork);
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

// Called only inside `serialised`, on a state brought up to date.
async function accountInputs(db: Db, state: State, accountId: number): Promise<{ a: AccountInputs; inputs: RawLotInputs }> {
  let a = state.accounts.get(accountId);
  if (!a) {
    const rows = await readRows(db, accountId);
    a = { rows: new Map(rows.map((r) => [r.id, r])), list: rows, bySecurity: null, replays: new Map(), picks: null, method: null };
    state.accounts.set(accountId, a);
  }
  a.picks ??= await readPicks(db, accountId);
  a.method ??= await readMethod(db, accountId);
  a.list ??= [...a.rows.values()];
  return { a, inputs: { txns: a.list, picks: a.picks, method: a.method } };
}

/** One account's rows, picks and method: from the cache when it is up to date, else read. */
export async function cachedLotInputs(db: DbHandle, accountId: number): Promise<RawLotInputs> {
  const state = await currentState(db);
  if (!state) return { txns: await readRows(db, accountId), picks: await readPicks(db, accountId), method: await readMethod(db, accountId) };
  return serialised(state, async () => (await accountInputs(db as Db, state, accountId)).inputs);
}

function groupBySecurity(rows: readonly LotRow[]): Map<number, LotRow[]> {
  const out = new Map<number, LotRow[]>();
  for (const r of [...rows].sort(byDateThenId)) {
    const list = out.get(r.security_id);
    if (list) list.push(r);
    else out.set(r.security_id, [r]);
  }
  return out;
}

/**
 * One account's replay as of a date, one result per security in the order of the
 * securities' first rows; a security is replayed again only when its rows, the
 * account's method or a whole-account change asks for it. Null where nothing is
 * kept (inside a transaction): the caller replays the whole account then.
 */
export async function cachedSecurityReplays(
  db: DbHandle,
  accountId: number,
  asOf: string,
  unsplit: UnsplitLots = new Map(),
): Promise<LotResult[] | null> {
  const state = await currentState(db);
  if (!state) return null;
  return serialised(state, async () => {
    const { a, inputs } = await accountInputs(db as Db, state, accountId);
    a.bySecurity ??= groupBySecurity(inputs.txns);
    let kept = a.replays.get(asOf);
    if (!kept) {
      kept = new Map();
      a.replays.set(asOf, kept);
    }
    const out: LotResult[] = [];
    for (const [security, rows] of a.bySecurity) {
      let result = kept.get(security);
      if (!result) {
        result = runLots(rows, inputs.picks, asOf, inputs.method, unsplit);
        kept.set(security, result);
      }
      out.push(result);
    }
    return out;
  });
}
