// Reconciliation: the cleared and reconciled sums of an account, the last
// statement it was reconciled to (meta "reconcile:{id}"), and comparing an
// account with a bank's stated balance.
import { setMeta, type DbHandle } from "../core/db/db";
import { setTxnStatus } from "./splits";
import { saveTransaction } from "./transactions";

export interface ReconcileRecord {
  date: string;
  balance: number;
}

const key = (accountId: number) => `reconcile:${accountId}`;

async function scalar(db: DbHandle, sql: string, params: number[]): Promise<number> {
  const row = await db.get<{ v: number }>(sql, params);
  return Number(row?.v ?? 0);
}

export function reconciledBalance(db: DbHandle, accountId: number): Promise<number> {
  return scalar(db, "SELECT COALESCE(SUM(amount), 0) AS v FROM transactions WHERE account_id = ? AND status = 'R'", [
    accountId,
  ]);
}

export function clearedBalance(db: DbHandle, accountId: number): Promise<number> {
  return scalar(db, "SELECT COALESCE(SUM(amount), 0) AS v FROM transactions WHERE account_id = ? AND status != ''", [
    accountId,
  ]);
}

export function countTransactions(db: DbHandle, accountId: number): Promise<number> {
  return scalar(db, "SELECT COUNT(*) AS v FROM transactions WHERE account_id = ?", [accountId]);
}

/** The account's number of transactions, but at most `limit`: it reads no more index entries than that. */
export function countTransactionsUpTo(db: DbHandle, accountId: number, limit: number): Promise<number> {
  return scalar(db, "SELECT COUNT(*) AS v FROM (SELECT 1 FROM transactions WHERE account_id = ? LIMIT ?)", [accountId, limit]);
}

/** Marks the rows reconciled and remembers the statement, in one transaction. */
export function finishReconcile(
  db: DbHandle,
  accountId: number,
  ids: readonly number[],
  date: string,
  balance: number,
): Promise<void> {
  return db.tx(async (t) => {
    await setTxnStatus(t, ids, "R");
    const record: ReconcileRecord = { date, balance };
    await setMeta(t, key(accountId), JSON.stringify(record));
  });
}

export async function lastReconcile(db: DbHandle, accountId: number): Promise<ReconcileRecord | undefined> {
  const row = await db.get<{ value: string | null }>("SELECT value FROM meta WHERE key = ?", [key(accountId)]);
  return row?.value ? (JSON.parse(row.value) as ReconcileRecord) : undefined;
}

/** The stated balance minus the account's balance at the end of the stated date. */
export async function statementDifference(
  db: DbHandle,
  accountId: number,
  statement: { date: string; amount: number },
): Promise<number> {
  const own = await db.get<{ s: number }>(
    "SELECT COALESCE(SUM(amount), 0) AS s FROM transactions WHERE account_id = ? AND date <= ?",
    [accountId, statement.date],
  );
  return statement.amount - Number(own?.s ?? 0);
}

export function addBalanceAdjustment(db: DbHandle, accountId: number, amount: number, date: string): Promise<number> {
  return saveTransaction(db, {
    accountId,
    date,
    payee: "Balance adjustment",
    memo: "Added to match the bank balance",
    status: "",
    splits: [{ amount }],
  });
}
