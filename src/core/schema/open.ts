// Opening a data file: foreign keys on, SQLite's quick check before anything is
// written (a damaged file is refused untouched), the migrations the file has not
// seen, each committed with its version, then the cached balances checked and
// repaired. Migration 6 carries the one-time move of stored amounts from
// hundredths to the minor units of each account's currency, in the same script,
// so the version and the amounts can never disagree after a crash.
import { Db, type DbHandle } from "../db/db";
import type { DbDriver } from "../db/driver";
import { currencyDigits } from "../../money/currency";
import { migrations, rescaleMigration } from "./migrations";
import { checkBalanceCacheQuietly, damagedFileMessage, recomputeBalanceCache, sqliteCheck } from "./integrity";

export class DamagedFileError extends Error {}

export async function userVersion(db: DbHandle): Promise<number> {
  const row = await db.get<{ user_version: number }>("PRAGMA user_version");
  return Number(row?.user_version ?? 0);
}

/** A text as an SQL string literal. */
function sqlText(s: string): string {
  return `'${s.replaceAll("'", "''")}'`;
}

/** The factor literal of a scale change by 10^r: "0.01", "10"… */
function factorLiteral(r: number): string {
  return r < 0 ? (10 ** r).toFixed(-r) : String(10 ** r);
}

// SQLite's ROUND: halves away from zero. Amounts inside recurring.splits are
// rounded like the column amounts beside them, so a one-line split still equals
// its schedule's amount after the move.
function sqliteRound(x: number): number {
  return (Math.sign(x) * Math.trunc(Math.abs(x) + 0.5)) + 0;
}

interface SplitJson {
  amount?: unknown;
  transferAccountId?: unknown;
  transferAmount?: unknown;
}

function rescaleSplits(
  text: string,
  ownScale: number,
  scaleOf: (accountId: unknown) => number | undefined,
): string | null {
  let list: unknown;
  try {
    list = JSON.parse(text);
  } catch {
    return null; // not ours to repair
  }
  if (!Array.isArray(list)) return null;
  let changed = false;
  const out = list.map((item: unknown) => {
    if (typeof item !== "object" || item === null) return item;
    const split = { ...(item as SplitJson) };
    if (typeof split.amount === "number" && ownScale !== 0) {
      split.amount = sqliteRound(split.amount * 10 ** ownScale);
      changed = true;
    }
    // A mirror amount is in the other account's minor units.
    const other = scaleOf(split.transferAccountId);
    if (typeof split.transferAmount === "number" && other !== undefined && other !== 0) {
      split.transferAmount = sqliteRound(split.transferAmount * 10 ** other);
      changed = true;
    }
    return split;
  });
  return changed ? JSON.stringify(out) : null;
}

/**
 * The statements that move every stored amount from hundredths to the minor
 * units of its account's currency; empty when every account has 2 digits.
 * Parameterless, so they can travel inside a migration script.
 */
export async function amountRescaleSql(db: DbHandle): Promise<string> {
  const accounts = await db.query<{ id: number; currency: string | null }>("SELECT id, currency FROM accounts");
  const scale = new Map<number, number>(accounts.map((a) => [a.id, currencyDigits(a.currency) - 2]));
  const out: string[] = [];
  for (const a of accounts) {
    const r = scale.get(a.id) ?? 0;
    if (r === 0) continue;
    const f = factorLiteral(r);
    const id = Number(a.id);
    out.push(
      `UPDATE transactions SET amount = ROUND(amount * ${f}) WHERE account_id = ${id};`,
      `UPDATE splits SET amount = ROUND(amount * ${f}) WHERE txn_id IN (SELECT id FROM transactions WHERE account_id = ${id});`,
      `UPDATE inv_txns SET amount = ROUND(amount * ${f}), fee = ROUND(fee * ${f}) WHERE account_id = ${id};`,
      `UPDATE recurring SET amount = ROUND(amount * ${f}) WHERE account_id = ${id};`,
    );
  }
  const schedules = await db.query<{ id: number; account_id: number; splits: string }>(
    "SELECT id, account_id, splits FROM recurring WHERE splits IS NOT NULL",
  );
  for (const s of schedules) {
    const next = rescaleSplits(String(s.splits), scale.get(s.account_id) ?? 0, (other) =>
      typeof other === "number" ? scale.get(other) : undefined,
    );
    if (next !== null) out.push(`UPDATE recurring SET splits = ${sqlText(next)} WHERE id = ${Number(s.id)};`);
  }
  return out.join("\n");
}

/** Converts stored amounts inside a transaction that the caller opened. */
export async function migrateAmountsToMinorUnits(t: DbHandle): Promise<void> {
  const sql = await amountRescaleSql(t);
  if (sql) await t.exec(sql);
}

/** The script that brings a file from version n - 1 to n (migration 6 with its amount move). */
export async function migrationScript(db: DbHandle, n: number): Promise<string> {
  const base = migrations[n - 1];
  if (base === undefined) throw new Error(`no migration ${n}`);
  if (n !== rescaleMigration) return base;
  const rescale = await amountRescaleSql(db);
  // The script's own comment runs to the end of its line.
  return rescale ? `${base}\n${rescale}` : base;
}

/** Runs migrations above the file's version up to `target`, each committed with its version. */
export async function migrate(db: Db, target: number = migrations.length): Promise<void> {
  const from = await userVersion(db);
  for (let n = from + 1; n <= target; n++) {
    const script = await migrationScript(db, n);
    const driver = db.driver;
    if (driver.migrate) {
      await db.call(() => driver.migrate!(script, n));
    } else {
      await db.tx(async (t) => {
        await t.exec(script);
        await t.exec(`PRAGMA user_version = ${n}`);
      }, null);
    }
  }
}

export interface OpenOptions {
  /**
   * Leaves the check of the cached balances to the caller (`repairCachedBalances`
   * after the first screen is painted): it reads every transaction.
   */
  balancesLater?: boolean;
}

/** The page's Db over a driver: checked, migrated to the newest version, cached balances repaired. */
export async function openDb(driver: DbDriver, options: OpenOptions = {}): Promise<Db> {
  const db = new Db(driver);
  await db.exec("PRAGMA foreign_keys = ON");
  // The whole file is read by the check: a file the back end checks itself is not read twice.
  if (!driver.checkedAtOpen) {
    const damage = await sqliteCheck(db);
    if (damage.length > 0) throw new DamagedFileError(damagedFileMessage(damage));
  }
  await migrate(db);
  if (!options.balancesLater) await repairCachedBalances(db);
  return db;
}

/**
 * Checks the cached balances and repairs them when they are off; true when it
 * repaired. The repair is no step to undo: the journal is paused around it.
 */
export async function repairCachedBalances(db: Db): Promise<boolean> {
  const stale = await checkBalanceCacheQuietly(db);
  if (stale.length === 0) return false;
  await db.tx(async (t) => {
    if (t.undo) await t.run("UPDATE undo_state SET active = 0");
    await recomputeBalanceCache(t);
    if (t.undo) await t.run("UPDATE undo_state SET active = 1");
  }, null);
  return true;
}
