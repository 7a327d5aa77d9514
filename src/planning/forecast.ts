// The cash-flow forecast: the everyday accounts' balances over the coming days,
// from scheduled transactions and transactions already entered with a future
// date, and nothing else. Overdue occurrences are assumed paid on the start
// date. The daily total is the sum of each account's balance converted at the
// start date's rates, so rounding never accumulates over the events. No React.
import type { DbHandle } from "../core/db/db";
import { loadFx } from "../books/fx";
import { opposite } from "../books/types";
import { addDays, daysBetween, todayIso } from "../money/dates";
import { loanPaymentState, resplitLoanPayment } from "./loans";
import { listSchedules, nextOccurrence, scheduleSplits } from "./schedules";

export const forecastAccountTypes: readonly string[] = ["checking", "savings", "cash", "credit"];
/** Occurrences of one schedule, overdue ones included, taken into one forecast. */
export const maxForecastOccurrences = 2000;
export const forecastHorizons: readonly number[] = [30, 60, 90, 180, 365];
export const defaultForecastDays = 90;
const maxForecastDays = 731;

export interface ForecastEvent {
  date: string;
  accountId: number;
  payee: string;
  amount: number;
  kind: "entered" | "scheduled";
  overdue: boolean;
  recurringId: number | null;
  balance: number;
}

export interface ForecastAccount {
  accountId: number;
  name: string;
  currency: string;
  start: number;
  end: number;
  low: number;
  lowDate: string;
  firstNegative: string | null;
}

export interface ForecastResult {
  from: string;
  to: string;
  base: string;
  events: ForecastEvent[];
  daily: Array<{ date: string; total: number }>;
  totalStart: number;
  totalEnd: number;
  totalLow: number;
  totalLowDate: string;
  accounts: ForecastAccount[];
}

export interface ForecastOptions {
  asOf?: string;
  days?: number;
  accountIds?: readonly number[] | null;
}

interface AccountRow {
  id: number;
  name: string;
  type: string;
  currency: string;
  closed: number;
  balance: number;
}

/** The horizon in days: absent is the default; 0 and below give one day; at most two years. */
export function forecastHorizon(days: number | undefined): number {
  if (days === undefined || Number.isNaN(days)) return defaultForecastDays;
  return Math.min(maxForecastDays, Math.max(1, Math.floor(days)));
}

const collator = new Intl.Collator();

export async function cashFlowForecast(db: DbHandle, options: ForecastOptions = {}): Promise<ForecastResult> {
  // 1. The range and the rates.
  const from = options.asOf ?? todayIso();
  const horizon = forecastHorizon(options.days);
  const to = addDays(from, horizon);
  const fx = await loadFx(db);

  // 2. The accounts forecast: the ones asked for, else the open everyday ones.
  const all = await db.query<AccountRow>(
    "SELECT id, name, type, currency, closed, balance_cached AS balance FROM accounts ORDER BY name",
  );
  const byId = new Map(all.map((a) => [a.id, a]));
  const wanted = options.accountIds ? new Set(options.accountIds) : null;
  const forecast = all.filter((a) => (wanted ? wanted.has(a.id) : !a.closed && forecastAccountTypes.includes(a.type)));
  const inForecast = new Set(forecast.map((a) => a.id));

  // 3. The balance on the start date, and what is already entered after it.
  const start = new Map<number, number>();
  // Events go straight into their day, so only a day's few events are ever sorted.
  const byDay: ForecastEvent[][] = Array.from({ length: horizon + 1 }, () => []);
  const add = (e: ForecastEvent) => byDay[daysBetween(from, e.date)]!.push(e);
  for (const a of forecast) {
    const rows = await db.query<{ date: string; amount: number; payee: string | null }>(
      "SELECT t.date, t.amount, p.name AS payee FROM transactions t LEFT JOIN payees p ON p.id = t.payee_id " +
        "WHERE t.account_id = ? AND t.date > ? ORDER BY t.date, t.id",
      [a.id, from],
    );
    start.set(a.id, rows.reduce((s, r) => s - r.amount, a.balance));
    for (const r of rows) {
      if (r.date > to) break;
      add({
        date: r.date, accountId: a.id, payee: r.payee ?? "", amount: r.amount, kind: "entered", overdue: false,
        recurringId: null, balance: 0,
      });
    }
  }

  // 4-5. Each schedule's legs on forecast accounts, occurrence by occurrence.
  const currencyOf = (id: number) => byId.get(id)?.currency ?? fx.base;
  for (const s of await listSchedules(db)) {
    const legs: Array<{ accountId: number; amount: number }> = [{ accountId: s.account_id, amount: s.amount }];
    const splits = scheduleSplits(s) ?? [{ transferAccountId: s.transfer_account_id, amount: s.amount }];
    for (const sp of splits) {
      const other = sp.transferAccountId;
      if (other === undefined || other === null || other === s.account_id) continue;
      const amount =
        sp.transferAmount ?? fx.convert(opposite(sp.amount), currencyOf(s.account_id), currencyOf(other), from);
      legs.push({ accountId: other, amount });
    }
    const shown = legs.filter((l) => inForecast.has(l.accountId));
    if (shown.length === 0) continue;
    // A loan's bill pays until the loan is paid, and nothing once nothing is owed. Each payment is split as
    // entering it would split it, on what the payments before it leave owed, so a loan paid down ahead of its
    // schedule ends sooner, and the payment that clears it is shown on whatever day the bill falls.
    const loan = scheduleSplits(s) ? await loanPaymentState(db, splits) : null;
    if (loan && loan.owed <= 0) continue;
    let owed = loan?.owed ?? 0;
    let payment = splits;
    let date = s.next_date;
    for (let taken = 0; date <= to && taken < maxForecastOccurrences; taken++) {
      let amounts = shown;
      if (loan) {
        if (owed <= 0) break;
        const split = await resplitLoanPayment(db, payment, date, owed);
        if (split) {
          const total = split.reduce((sum, x) => sum + x.amount, 0);
          payment = split;
          amounts = shown.map((l) => (l.accountId === s.account_id ? { ...l, amount: total } : l));
        }
        owed -= Math.abs(payment.find((x) => x.transferAccountId === loan.loanId)?.amount ?? 0);
      }
      const overdue = date < from;
      for (const l of amounts)
        add({
          date: overdue ? from : date, accountId: l.accountId, payee: s.payee, amount: l.amount, kind: "scheduled",
          overdue, recurringId: s.id, balance: 0,
        });
      date = nextOccurrence(date, s.freq, s.every, s.day);
    }
  }

  // 6. By date; on a day money in before money out, then by payee.
  for (const day of byDay) if (day.length > 1) day.sort((a, b) => b.amount - a.amount || collator.compare(a.payee, b.payee));
  const events = byDay.flat();

  // 7. Running balances, each account's low point and first day below zero.
  const state = new Map(
    forecast.map((a) => {
      const b = start.get(a.id)!;
      const firstNegative = a.type !== "credit" && b < 0 ? from : null;
      return [a.id, { balance: b, low: b, lowDate: from, firstNegative }];
    }),
  );
  for (const e of events) {
    const st = state.get(e.accountId)!;
    st.balance += e.amount;
    e.balance = st.balance;
    if (st.balance < st.low) {
      st.low = st.balance;
      st.lowDate = e.date;
    }
    if (st.firstNegative === null && st.balance < 0 && byId.get(e.accountId)!.type !== "credit") st.firstNegative = e.date;
  }

  // 8. Daily totals in the base currency.
  const converted = new Map(forecast.map((a) => [a.id, fx.toBase(start.get(a.id)!, a.currency, from)]));
  const totalStart = [...converted.values()].reduce((s, v) => s + v, 0);
  let total = totalStart;
  let totalLow = totalStart;
  let totalLowDate = from;
  const daily: ForecastResult["daily"] = [];
  let i = 0;
  for (let day = from; day <= to; day = addDays(day, 1)) {
    for (; i < events.length && events[i]!.date === day; i++) {
      const e = events[i]!;
      const now = fx.toBase(e.balance, currencyOf(e.accountId), from);
      total += now - converted.get(e.accountId)!;
      converted.set(e.accountId, now);
    }
    daily.push({ date: day, total });
    if (total < totalLow) {
      totalLow = total;
      totalLowDate = day;
    }
  }

  // 9. Per account, in name order.
  const accounts = forecast.map((a) => {
    const st = state.get(a.id)!;
    return {
      accountId: a.id, name: a.name, currency: a.currency, start: start.get(a.id)!, end: st.balance, low: st.low,
      lowDate: st.lowDate, firstNegative: st.firstNegative,
    };
  });
  return {
    from, to, base: fx.base, events, daily, totalStart, totalEnd: daily[daily.length - 1]!.total, totalLow,
    totalLowDate, accounts,
  };
}
