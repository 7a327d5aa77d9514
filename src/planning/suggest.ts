// Schedules suggested from the last 400 days of history: payees paid at least
// three times at a steady weekly to yearly rhythm with amounts that stay within
// a fifth of the last one, and whose series is not stale. A transfer counts once,
// from the side recorded first. No React.
import type { DbHandle } from "../core/db/db";
import { addDays, daysBetween, todayIso } from "../money/dates";
import { nextOccurrence, type Frequency } from "./schedules";

export interface ScheduleSuggestion {
  account_id: number;
  payee: string;
  category_id: number | null;
  transfer_account_id: number | null;
  amount: number;
  memo: null;
  freq: Frequency;
  next_date: string;
}

interface HistoryRow {
  account_id: number;
  payee: string;
  date: string;
  amount: number;
  category_id: number | null;
  transfer_account_id: number | null;
}

const historySql = [
  "SELECT t.account_id, p.name AS payee, t.date, t.amount, MIN(CASE WHEN t.inl THEN t.category_id ELSE s.category_id END) AS category_id, MIN(s.transfer_account_id) AS transfer_account_id",
  "FROM transactions t JOIN payees p ON p.id = t.payee_id LEFT JOIN splits s ON s.txn_id = t.id",
  "WHERE t.account_id IN (SELECT id FROM accounts) AND t.date >= ? AND t.inv_id IS NULL AND p.name <> 'Opening Balance'",
  "AND NOT EXISTS (SELECT 1 FROM recurring r WHERE r.payee = p.name COLLATE NOCASE)",
  "AND NOT EXISTS (SELECT 1 FROM splits s2 JOIN transactions t2 ON t2.id = s2.txn_id",
  "WHERE s2.id = s.link_split_id AND t2.id < t.id)",
  "GROUP BY t.id HAVING t.inl OR COUNT(s.id) > 0 ORDER BY t.date",
].join(" ");

// Median gaps in days (bounds inclusive) and the frequency each stands for.
const rhythms: ReadonlyArray<[number, number, Frequency]> = [
  [6, 8, "weekly"],
  [13, 15, "biweekly"],
  [27, 32, "monthly"],
  [88, 93, "quarterly"],
  [360, 370, "yearly"],
];

/** How far before today a series' next occurrence may lie before it counts as stale. */
const staleDays = 45;

export async function suggestSchedules(db: DbHandle, today: string = todayIso()): Promise<ScheduleSuggestion[]> {
  const rows = await db.query<HistoryRow>(historySql, [addDays(today, -400)]);
  // Map keeps the groups in the order of their first row.
  const groups = new Map<string, HistoryRow[]>();
  for (const r of rows) {
    const key = `${r.account_id}\u0000${r.payee.toLowerCase()}`;
    const g = groups.get(key);
    if (g) g.push(r);
    else groups.set(key, [r]);
  }
  const out: ScheduleSuggestion[] = [];
  for (const g of groups.values()) {
    if (g.length < 3) continue;
    const gaps = g
      .slice(1)
      .map((r, i) => daysBetween(g[i]!.date, r.date))
      .sort((a, b) => a - b);
    const median = gaps[Math.floor(gaps.length / 2)]!;
    const freq = rhythms.find(([lo, hi]) => median >= lo && median <= hi)?.[2];
    if (!freq) continue;
    const last = g[g.length - 1]!;
    const amounts = g.map((r) => r.amount);
    if (Math.max(...amounts) - Math.min(...amounts) > 0.2 * Math.abs(last.amount)) continue;
    let next = nextOccurrence(last.date, freq);
    if (next < addDays(today, -staleDays)) continue;
    while (next < today) next = nextOccurrence(next, freq);
    out.push({
      account_id: last.account_id,
      payee: last.payee,
      category_id: last.category_id,
      transfer_account_id: last.transfer_account_id,
      amount: last.amount,
      memo: null,
      freq,
      next_date: next,
    });
  }
  return out;
}
