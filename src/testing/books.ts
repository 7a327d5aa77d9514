// Helpers of the books suites: a fresh data file through a driver, and the
// invariants that every write must leave: each transfer split and its mirror name
// each other and each other's accounts (with opposite amounts between accounts of
// one currency), every transaction's amount is the sum of its splits, and every
// cached balance is the sum of its account's rows.
import { expect } from "vitest";
import type { Db, DbHandle } from "../core/db/db";
import { openDb } from "../core/schema/open";
import type { DriverKind, TestFile } from "./drivers";
import { openMigrated } from "./migratedBooks";

export interface Books {
  db: Db;
  file: TestFile;
}

/** Opens a new file of empty books at the newest version; `track` collects it for closing after the test. */
export async function openBooks(kind: DriverKind, track: TestFile[]): Promise<Books> {
  const file = await openMigrated(kind);
  track.push(file);
  return { db: await openDb(file.driver), file };
}

export async function closeAll(track: TestFile[]): Promise<void> {
  for (const f of track.splice(0)) await f.close();
}

export async function expectInvariants(db: DbHandle): Promise<void> {
  const badLinks = await db.query(
    `SELECT s.id FROM splits s JOIN transactions t ON t.id = s.txn_id
       LEFT JOIN splits o ON o.id = s.link_split_id LEFT JOIN transactions ot ON ot.id = o.txn_id
       JOIN accounts a ON a.id = t.account_id LEFT JOIN accounts oa ON oa.id = ot.account_id
     WHERE s.link_split_id IS NOT NULL AND (o.id IS NULL OR o.link_split_id != s.id
       OR o.transfer_account_id != t.account_id OR s.transfer_account_id != ot.account_id
       OR s.category_id IS NOT NULL OR (a.currency = oa.currency AND o.amount != -s.amount))`,
  );
  expect(badLinks, "transfer splits that do not mirror each other").toEqual([]);
  const unlinked = await db.query(
    `SELECT s.id FROM splits s JOIN transactions t ON t.id = s.txn_id
     WHERE s.transfer_account_id IS NOT NULL AND s.transfer_account_id != t.account_id AND s.link_split_id IS NULL`,
  );
  expect(unlinked, "transfers without a mirror").toEqual([]);
  const badAmounts = await db.query(
    `SELECT t.id FROM transactions t
     WHERE t.amount != (SELECT COALESCE(SUM(amount), 0) FROM all_splits WHERE txn_id = t.id)
        OR NOT EXISTS (SELECT 1 FROM all_splits WHERE txn_id = t.id)`,
  );
  expect(badAmounts, "transactions whose amount is not the sum of their splits").toEqual([]);
  const badBalances = await db.query(
    `SELECT a.id FROM accounts a
     WHERE a.balance_cached != (SELECT COALESCE(SUM(amount), 0) FROM transactions WHERE account_id = a.id)`,
  );
  expect(badBalances, "accounts whose cached balance is not the sum of their rows").toEqual([]);
}
