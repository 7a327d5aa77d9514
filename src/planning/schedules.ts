// Scheduled transactions (bills and deposits): occurrence dates, storing and
// listing them, which are due, and entering or skipping an occurrence. A
// monthly, quarterly or yearly schedule keeps the day of the month it returns
// to after a short month (`day`), so the 31st comes back after February. A split
// schedule that pays a loan is re-split from the loan's balance when entered.
// No React.
import type { DbHandle } from "../core/db/db";
import { saveTransaction } from "../books/transactions";
import type { SplitInput } from "../books/types";
import { addDays, addMonths, daysBetween, monthEnd, todayIso } from "../money/dates";
import { loanPaymentState, resplitLoanPayment } from "./loans";
import type { Frequency, ScheduleInput } from "./scheduleTypes";

export { scheduleFrequencies, type Frequency, type ScheduleInput } from "./scheduleTypes";

/** A `recurring` row; `splits` is still JSON text. */
export interface ScheduleRecord {
  id: number;
  account_id: number;
  payee: string;
  category_id: number | null;
  transfer_account_id: number | null;
  amount: number;
  memo: string | null;
  freq: Frequency;
  next_date: string;
  remind_days: number;
  splits: string | null;
  every: number;
  day: number | null;
}

export type DueSchedule = ScheduleRecord & { daysUntil: number };

export const repeatEveryError = "Repeat every 1 to 12 periods";

const units: Record<Frequency, { count: number; unit: string; days?: number; months?: number }> = {
  weekly: { count: 1, unit: "week", days: 7 },
  biweekly: { count: 2, unit: "week", days: 14 },
  monthly: { count: 1, unit: "month", months: 1 },
  quarterly: { count: 3, unit: "month", months: 3 },
  yearly: { count: 1, unit: "year", months: 12 },
};

/** The occurrence after `date`; a stored `day` is the day of the month returned to after a short month. */
export function nextOccurrence(date: string, freq: Frequency, every = 1, day: number | null = null): string {
  const n = Number.isFinite(every) ? Math.max(1, Math.floor(every)) : 1;
  const step = units[freq];
  if (!step) throw new Error(`Unknown frequency ${String(freq)}`);
  if (step.days !== undefined) return addDays(date, step.days * n);
  const month = addMonths(`${date.slice(0, 7)}-01`, step.months! * n);
  const d = day ?? Number(date.slice(8, 10));
  const last = Number(monthEnd(month).slice(8, 10));
  return `${month.slice(0, 8)}${String(Math.min(d, last)).padStart(2, "0")}`;
}

export function nextDueDate(record: Pick<ScheduleRecord, "next_date" | "freq" | "every" | "day">): string {
  return nextOccurrence(record.next_date, record.freq, record.every ?? 1, record.day ?? null);
}

/** "monthly", or "every 6 weeks" when a schedule repeats every few periods. */
export function describeFrequency(freq: Frequency, every = 1): string {
  if (every <= 1) return freq;
  const { count, unit } = units[freq];
  return `every ${count * every} ${unit}s`;
}

export function listSchedules(db: DbHandle): Promise<ScheduleRecord[]> {
  return db.query<ScheduleRecord>("SELECT * FROM recurring ORDER BY next_date, payee");
}

const dayOf = (date: string) => Number(date.slice(8, 10));

/** Inserts (no id) or updates a schedule; runs inside the caller's transaction. Returns its id. */
export async function saveSchedule(db: DbHandle, record: ScheduleInput): Promise<number> {
  const splits = Array.isArray(record.splits) && record.splits.length > 0 ? record.splits : null;
  const amount = splits ? splits.reduce((s, x) => s + x.amount, 0) : record.amount;
  const every = record.every ?? 1;
  if (!Number.isInteger(every) || every < 1 || every > 12) throw new Error(repeatEveryError);
  const d = dayOf(record.next_date);
  const values = [
    record.account_id, record.payee, record.category_id ?? null, record.transfer_account_id ?? null, amount,
    record.memo ?? null, record.freq, record.next_date, record.remind_days ?? 7, splits ? JSON.stringify(splits) : null,
    every,
  ];
  if (record.id === undefined)
    return db.insert(
      "INSERT INTO recurring (account_id, payee, category_id, transfer_account_id, amount, memo, freq, next_date, remind_days, splits, every, day) VALUES (?,?,?,?,?,?,?,?,?,?,?,?)",
      [...values, d],
    );
  const old = await db.get<{ next_date: string; day: number | null }>("SELECT next_date, day FROM recurring WHERE id = ?", [
    record.id,
  ]);
  // Moving a 31st schedule onto the 28th of February keeps its 31st.
  const keep = old?.day != null && old.day > d && record.next_date === monthEnd(record.next_date);
  await db.run(
    "UPDATE recurring SET account_id=?, payee=?, category_id=?, transfer_account_id=?, amount=?, memo=?, freq=?, next_date=?, remind_days=?, splits=?, every=?, day=? WHERE id=?",
    [...values, keep ? old.day : d, record.id],
  );
  return record.id;
}

export async function deleteSchedule(db: DbHandle, id: number): Promise<void> {
  await db.run("DELETE FROM recurring WHERE id = ?", [id]);
}

/**
 * Schedules within their reminder window on `today`, overdue ones included, with the days until each. The bill of a
 * loan that owes nothing has nothing to pay and is never due.
 */
export async function dueSchedules(db: DbHandle, today: string = todayIso()): Promise<DueSchedule[]> {
  const out: DueSchedule[] = [];
  const paid = await paidLoanBills(db);
  for (const s of await listSchedules(db)) {
    const daysUntil = daysBetween(today, s.next_date);
    if (daysUntil <= s.remind_days && !paid.has(s.id)) out.push({ ...s, daysUntil });
  }
  return out;
}

/** The ids of the bills of loans that owe nothing (paid off by hand): entering one ends it and pays nothing. */
export async function paidLoanBills(db: DbHandle): Promise<Set<number>> {
  const out = new Set<number>();
  for (const s of await db.query<Pick<ScheduleRecord, "id" | "splits">>("SELECT id, splits FROM recurring WHERE splits IS NOT NULL")) {
    const splits = scheduleSplits(s);
    const loan = splits ? await loanPaymentState(db, splits) : null;
    if (loan && loan.owed <= 0) out.add(s.id);
  }
  return out;
}

async function readSchedule(db: DbHandle, id: number): Promise<ScheduleRecord> {
  const s = await db.get<ScheduleRecord>("SELECT * FROM recurring WHERE id = ?", [id]);
  if (!s) throw new Error(`No schedule ${id}`);
  return s;
}

/** The stored splits of a split schedule, or null for a one-line schedule. */
export function scheduleSplits(s: Pick<ScheduleRecord, "splits">): SplitInput[] | null {
  if (s.splits === null || s.splits === "") return null;
  const parsed: unknown = JSON.parse(s.splits);
  return Array.isArray(parsed) && parsed.length > 0 ? (parsed as SplitInput[]) : null;
}

/**
 * A split bill's lines with any category that no longer exists made uncategorised, as deleting a category leaves
 * its transactions: a file whose category went while its bill still named it would else never enter the bill.
 */
async function withoutDeletedCategories(db: DbHandle, splits: SplitInput[] | null): Promise<SplitInput[] | null> {
  if (!splits?.some((x) => x.categoryId != null)) return splits;
  const named = JSON.stringify(splits.flatMap((x) => (x.categoryId != null ? [x.categoryId] : [])));
  const live = new Set((await db.query<{ id: number }>(
    "SELECT id FROM categories WHERE id IN (SELECT value FROM json_each(?))", [named],
  )).map((r) => r.id));
  return splits.map((x) => (x.categoryId != null && !live.has(x.categoryId) ? { ...x, categoryId: null } : x));
}

/**
 * Enters the next occurrence as a transaction and advances the schedule; answers the transaction's id. The bill of
 * a loan that owes nothing (paid off by hand) pays nothing: it ends, and the answer is null.
 */
export function enterSchedule(db: DbHandle, id: number): Promise<number | null> {
  return db.tx(async (t) => {
    const s = await readSchedule(t, id);
    const stored = await withoutDeletedCategories(t, scheduleSplits(s));
    const paid = stored ? await loanPaymentState(t, stored) : null;
    if (paid && paid.owed <= 0) {
      await t.run("DELETE FROM recurring WHERE id = ?", [id]);
      return null;
    }
    let splits: SplitInput[] = stored ?? [
      { categoryId: s.category_id, transferAccountId: s.transfer_account_id, amount: s.amount },
    ];
    // The interest of a loan payment follows the loan's balance on the day it is entered.
    if (stored) splits = (await resplitLoanPayment(t, splits, s.next_date)) ?? splits;
    const txnId = await saveTransaction(t, { accountId: s.account_id, date: s.next_date, payee: s.payee, memo: s.memo, splits });
    const next = nextDueDate(s);
    await t.run("UPDATE recurring SET next_date = ? WHERE id = ?", [next, id]);
    if (stored) {
      // Now that the payment lowered the loan's balance, the next occurrence's split follows it.
      const again = await resplitLoanPayment(t, splits, next);
      // Once the loan owes nothing its bill has nothing left to pay: it ends.
      const loan = again ? null : await loanPaymentState(t, splits);
      if (loan && loan.owed <= 0) await t.run("DELETE FROM recurring WHERE id = ?", [id]);
      else if (again)
        await t.run("UPDATE recurring SET splits = ?, amount = ? WHERE id = ?", [
          JSON.stringify(again), again.reduce((sum, x) => sum + x.amount, 0), id,
        ]);
    }
    return txnId;
  });
}

/** Moves the schedule to its next occurrence without entering anything; runs inside the caller's transaction. */
export async function skipSchedule(db: DbHandle, id: number): Promise<void> {
  const s = await readSchedule(db, id);
  await db.run("UPDATE recurring SET next_date = ? WHERE id = ?", [nextDueDate(s), id]);
}
