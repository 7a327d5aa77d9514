// Results of replays and price loads, kept per connection until an investment
// table changes. Temporary triggers count every change to securities, prices,
// investment rows, lot picks and to the accounts' type, currency and cost
// basis; a result is reused only while that count stands, so edits elsewhere
// (the register, budgets) leave holdings cached.
//
// Only the Db itself reads and fills the cache: inside a transaction the count
// can fall back on ROLLBACK while the data it counted is undone, so work
// through a transaction's handle always reads afresh.
import { Db, type DbHandle } from "../core/db/db";
import type { DbDriver } from "../core/db/driver";

const watched: ReadonlyArray<[table: string, update: string]> = [
  ["securities", "UPDATE"],
  ["prices", "UPDATE"],
  ["inv_txns", "UPDATE"],
  ["lot_picks", "UPDATE"],
  ["accounts", "UPDATE OF type, currency, cost_basis"],
];

const installSql = [
  "CREATE TEMP TABLE IF NOT EXISTS inv_gen (n INTEGER NOT NULL);",
  "INSERT INTO inv_gen SELECT 0 WHERE NOT EXISTS (SELECT 1 FROM inv_gen);",
  ...watched.flatMap(([table, update]) =>
    (["INSERT", update, "DELETE"] as const).map(
      (op, i) =>
        `CREATE TEMP TRIGGER IF NOT EXISTS invgen_${table}_${"iud"[i]} AFTER ${op} ON main.${table} ` +
        "BEGIN UPDATE inv_gen SET n = n + 1; END;",
    ),
  ),
].join("\n");

interface Entry {
  gen: number;
  values: Map<string, Promise<unknown>>;
}

const caches = new WeakMap<DbDriver, Entry>();

async function generation(db: Db): Promise<number | null> {
  const read = async () => (await db.get<{ n: number }>("SELECT n FROM temp.inv_gen"))?.n ?? null;
  try {
    return await read();
  } catch {
    // A new connection has no counter yet: install it; no cache if that fails.
    try {
      await db.exec(installSql);
      caches.delete(db.driver);
      return await read();
    } catch {
      return null;
    }
  }
}

/** `compute()`, or its kept result while no investment table has changed since. */
export async function cachedReplay<T>(db: DbHandle, key: string, compute: () => Promise<T>): Promise<T> {
  if (!(db instanceof Db)) return compute();
  const gen = await generation(db);
  if (gen === null) return compute();
  let found = caches.get(db.driver);
  if (!found || found.gen !== gen) {
    found = { gen, values: new Map() };
    caches.set(db.driver, found);
  }
  const entry = found;
  const known = entry.values.get(key);
  if (known) return known as Promise<T>;
  const pending = compute();
  entry.values.set(key, pending);
  // A failed load is not kept.
  pending.catch(() => entry.values.delete(key));
  return pending;
}
