// Month-end balance snapshots and the net-worth series built on them. A row of
// balance_snapshots is an account's balance at the end of day `asof`; the
// schema's triggers keep existing rows right, and the rebuild here only
// extends them forward: a row at the end of every month that holds the
// account's transactions, and one at the rebuild date. The back end's bulk
// commit writes the same rows by the same rule after an import.
import type { DbHandle } from "../core/db/db";
import type { Stmt } from "../core/db/driver";
import { earliestTxnDateSql } from "../core/schema/migrations";
import { loadFx, type FxConverter } from "../books/fx";
import { investmentValuesByDate } from "../investments/holdings";
import { addMonths, monthEnd } from "../money/dates";

export interface NetWorthPoint {
  date: string;
  assets: number;
  /** Debt as a positive number. */
  liabilities: number;
  net: number;
}

export const liabilityTypes: readonly string[] = ["credit", "loan", "liability"];

/** The month ends of a range, from the end of `from`'s month; the last one is `to` when that is earlier. */
export function monthPoints(from: string, to: string): string[] {
  const out: string[] = [];
  for (let m = `${from.slice(0, 7)}-01`; m <= to; m = addMonths(m, 1)) {
    const end = monthEnd(m);
    out.push(end < to ? end : to);
  }
  return out;
}

/**
 * Extends every account's snapshot rows up to `upTo`; one query per account, one batch of rows. An account gets a
 * row at the end of each month that holds its transactions and one at `upTo`, so a reader taking the latest row
 * at or before a month end finds the balance at that month end, and the rows (and the work) grow with the months
 * that hold transactions, not with the years between the first one and today.
 */
export async function rebuildBalanceSnapshots(db: DbHandle, upTo: string): Promise<void> {
  const accounts = await db.query<{ id: number }>("SELECT id FROM accounts");
  if (accounts.length === 0) return;
  const latest = await db.query<{ account_id: number; asof: string }>(
    "SELECT account_id, MAX(asof) AS asof FROM balance_snapshots GROUP BY account_id",
  );
  const lastOf = new Map(latest.map((r) => [r.account_id, r.asof]));
  const first = (await db.get<{ d: string | null }>(earliestTxnDateSql))?.d ?? null;
  if (first === null || first > upTo) return;
  const rows: Stmt[] = [];
  const write = (id: number, asof: string, balance: number) =>
    rows.push({ sql: "INSERT OR REPLACE INTO balance_snapshots (account_id, asof, balance) VALUES (?,?,?)", params: [id, asof, balance] });
  for (const { id } of accounts) {
    const last = lastOf.get(id);
    if (last !== undefined && last >= upTo) continue;
    const balanceRow =
      last === undefined
        ? undefined
        : await db.get<{ b: number }>("SELECT balance AS b FROM balance_snapshots WHERE account_id = ? AND asof = ?", [
            id, last,
          ]);
    let balance = balanceRow?.b ?? 0;
    const sums = await db.query<{ m: string; s: number }>(
      "SELECT substr(date, 1, 7) AS m, SUM(amount) AS s FROM transactions " +
        "WHERE account_id = ? AND date > ? AND date <= ? GROUP BY m ORDER BY m",
      [id, last ?? "", upTo],
    );
    for (const { m, s } of sums) {
      balance += s;
      const end = monthEnd(m);
      write(id, end < upTo ? end : upTo, balance);
    }
    // The row at `upTo` marks how far the rows reach: the triggers add a month's row below it when a
    // transaction comes into a month that had none.
    write(id, upTo, balance);
  }
  if (rows.length > 0) await db.batch(rows);
}

/** Per date (ascending), each account's balance at its latest row on or before that date. */
export async function snapshotBalancesAt(db: DbHandle, dates: readonly string[]): Promise<Map<number, number>[]> {
  if (dates.length === 0) return [];
  const rows = await db.query<{ account_id: number; asof: string; balance: number }>(
    "SELECT account_id, asof, balance FROM balance_snapshots WHERE asof <= ? ORDER BY account_id, asof",
    [dates[dates.length - 1]!],
  );
  const out = dates.map(() => new Map<number, number>());
  for (const [start, end] of accountRuns(rows)) {
    let i = start - 1;
    dates.forEach((date, k) => {
      while (i + 1 < end && rows[i + 1]!.asof <= date) i++;
      if (i >= start) out[k]!.set(rows[i]!.account_id, rows[i]!.balance);
    });
  }
  return out;
}

/** [start, end) index runs of rows sorted by account. */
function accountRuns(rows: readonly { account_id: number }[]): [number, number][] {
  const runs: [number, number][] = [];
  for (let i = 0; i < rows.length; ) {
    let j = i + 1;
    while (j < rows.length && rows[j]!.account_id === rows[i]!.account_id) j++;
    runs.push([i, j]);
    i = j;
  }
  return runs;
}

/**
 * The balance of every account at the end of `date`: the snapshot row the date
 * would take plus the transactions after that row up to the date. A range that
 * ends mid-month in the past finds the rows beyond it; without this its last
 * point would show the previous month end.
 */
async function exactBalancesAt(
  db: DbHandle,
  date: string,
  atRows: Map<number, number>,
  accountIds: readonly number[],
): Promise<Map<number, number>> {
  const rows = await db.query<{ account_id: number; asof: string }>(
    "SELECT account_id, MAX(asof) AS asof FROM balance_snapshots WHERE asof <= ? GROUP BY account_id",
    [date],
  );
  const rowDate = new Map(rows.map((r) => [r.account_id, r.asof]));
  const out = new Map(atRows);
  const behind = new Map<string, number[]>();
  for (const id of accountIds) {
    // No row at or before the date: every transaction up to it is still to add.
    const r = { account_id: id, asof: rowDate.get(id) ?? "" };
    if (r.asof === date) continue;
    const list = behind.get(r.asof);
    if (list) list.push(r.account_id);
    else behind.set(r.asof, [r.account_id]);
  }
  for (const [asof, ids] of behind) {
    const sums = await db.query<{ account_id: number; s: number }>(
      "SELECT account_id, SUM(amount) AS s FROM transactions WHERE account_id IN (SELECT value FROM json_each(?)) " +
        "AND date > ? AND date <= ? GROUP BY account_id",
      [JSON.stringify(ids), asof, date],
    );
    for (const s of sums) out.set(s.account_id, (out.get(s.account_id) ?? 0) + s.s);
  }
  return out;
}

/**
 * Assets, liabilities and net worth in the base currency at each month end of
 * the range (the last point at `to`), holdings at market value included.
 * Extends the snapshots first, so it writes. A given converter collects the
 * currencies without rates for the caller.
 */
export async function netWorthByMonth(db: DbHandle, from: string, to: string, fx?: FxConverter): Promise<NetWorthPoint[]> {
  const points = monthPoints(from, to);
  const converter = fx ?? (await loadFx(db));
  const accounts = await db.query<{ id: number; type: string; currency: string }>(
    "SELECT id, type, currency FROM accounts",
  );
  if (points.length === 0) return [];
  await rebuildBalanceSnapshots(db, to);
  const invested = await investmentValuesByDate(db, points);
  const balances = await snapshotBalancesAt(db, points);
  const lastIndex = points.length - 1;
  balances[lastIndex] = await exactBalancesAt(
    db, points[lastIndex]!, balances[lastIndex]!, accounts.map((a) => a.id),
  );
  return points.map((date, k) => {
    let assets = 0;
    let liabilities = 0;
    for (const a of accounts) {
      const value = (balances[k]!.get(a.id) ?? 0) + (invested.get(a.id)?.[k] ?? 0);
      const inBase = converter.toBase(value, a.currency, date);
      if (liabilityTypes.includes(a.type) && inBase < 0) liabilities -= inBase;
      else assets += inBase;
    }
    return { date, assets, liabilities, net: assets - liabilities };
  });
}
