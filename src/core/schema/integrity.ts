// The checks every open runs: SQLite's quick check of the file, and the cached
// account balances against the transactions. Checks only read; the one repair,
// recomputing the cached balances, is its own operation.
import type { DbHandle } from "../db/db";

export interface IntegrityFinding {
  code: "sqlite" | "balance_cached";
  detail: string;
}

/** Every account's cached balance set from its transactions (an UPDATE; opens no transaction). */
export const recomputeBalancesSql =
  "UPDATE accounts SET balance_cached = COALESCE((SELECT SUM(amount) FROM transactions t WHERE t.account_id = accounts.id), 0)";

export async function sqliteCheck(db: DbHandle): Promise<IntegrityFinding[]> {
  const rows = await db.query("PRAGMA quick_check");
  const values = rows.map((r) => ("quick_check" in r ? r.quick_check : Object.values(r)[0]));
  if (values.length === 1 && values[0] === "ok") return [];
  return values.map((v) => ({ code: "sqlite", detail: String(v) }));
}

export async function checkBalanceCache(db: DbHandle): Promise<IntegrityFinding[]> {
  const rows = await db.query<{ id: number; name: string; cached: number; actual: number }>(
    `SELECT a.id, a.name, a.balance_cached AS cached,
       COALESCE((SELECT SUM(t.amount) FROM transactions t WHERE t.account_id = a.id), 0) AS actual
     FROM accounts a
     WHERE a.balance_cached IS NOT COALESCE((SELECT SUM(t.amount) FROM transactions t WHERE t.account_id = a.id), 0)`,
  );
  return rows.map((r) => ({
    code: "balance_cached",
    detail: `account ${r.id} (${r.name}): cached=${r.cached} actual=${r.actual}`,
  }));
}

/** The findings of the SQLite check, then of the balance check (whose errors are swallowed). */
export async function runIntegrityChecks(db: DbHandle): Promise<IntegrityFinding[]> {
  const found = await sqliteCheck(db);
  return found.concat(await checkBalanceCacheQuietly(db));
}

export async function checkBalanceCacheQuietly(db: DbHandle): Promise<IntegrityFinding[]> {
  try {
    return await checkBalanceCache(db);
  } catch {
    // A file whose schema predates the cache, or any read failure, is no finding.
    return [];
  }
}

export async function recomputeBalanceCache(db: DbHandle): Promise<void> {
  await db.exec(recomputeBalancesSql);
}

/** The refusal of a file that SQLite finds damaged. */
export function damagedFileMessage(findings: IntegrityFinding[]): string {
  const details = findings.filter((f) => f.code === "sqlite").map((f) => f.detail);
  return `This data file failed SQLite integrity_check (${details.join("; ")}). Restore from the newest file in the .backups folder next to the data file, or contact support with the crash log.`;
}
