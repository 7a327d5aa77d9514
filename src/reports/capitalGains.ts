// The capital-gains report of a period: the lot engine's realized rows per lot
// or per sale, short and long term, proceeds converted at the sale date's rate
// and cost at the acquisition date's, an estimate of losses disallowed as wash
// sales, totals and a summary per security; and its CSV in the columns of the
// tax form. The estimate looks at purchases of the same security within 30 days
// either side of a loss sale in every account of the file, counted in shares of
// the sale's day by the splits each purchase's own account records; shares that
// replaced one loss are used up and replace no later one.
import type { DbHandle } from "../core/db/db";
import { loadFx } from "../books/fx";
import { csvAmount, toCsv } from "../books/csv";
import { realizedGains, type AccountGain } from "../investments/holdings";
import { listSecurities } from "../investments/securities";
import { SplitRatios, splitRowsSql, type SplitRow } from "../investments/splitRatios";
import { roundShares, shareEpsilon } from "../investments/actions";
import { roundHalfUp } from "../money/currency";
import { addDays } from "../money/dates";

export type GainGroup = "lot" | "sale";
export type GainTerm = "short" | "long";

export interface GainRow {
  accountId: number;
  account: string;
  securityId: number;
  symbol: string | null;
  name: string;
  description: string;
  acquired: string;
  sold: string;
  qty: number;
  proceeds: number;
  cost: number;
  gain: number;
  term: GainTerm;
  currency: string;
  proceedsBase: number;
  costBase: number;
  gainBase: number;
  code: "W" | "";
  adjustment: number;
  adjustmentBase: number;
  reportableBase: number;
  note: string | null;
}

export interface GainTotals {
  proceeds: number;
  cost: number;
  gain: number;
  count: number;
  adjustment: number;
  reportable: number;
  washSales: number;
}

export interface SecurityGains {
  securityId: number;
  symbol: string | null;
  name: string;
  short: number;
  long: number;
  total: number;
}

export interface CapitalGainsReport {
  from: string;
  to: string;
  base: string;
  group: GainGroup;
  rows: GainRow[];
  short: GainTotals;
  long: GainTotals;
  total: GainTotals;
  bySecurity: SecurityGains[];
  /** Currencies without any exchange rate, sorted; their amounts were taken 1:1. */
  missingFx: string[];
}

export const washSaleNote = "Possible wash sale: replacement shares bought within 30 days";
/** Days either side of a loss sale in which a purchase counts as a replacement. */
export const washWindowDays = 30;

/** Shares rounded to 6 decimals in their shortest decimal form: 10, 2.5, 0.333333. */
export function shareText(x: number): string {
  return String(roundShares(x) + 0);
}

/** "YYYY-MM-DD" as "MM/DD/YYYY"; any other text unchanged. */
export function usDate(text: string): string {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text);
  return m ? `${m[2]}/${m[3]}/${m[1]}` : text;
}

function describe(qty: number, symbol: string | null, name: string): string {
  const what = symbol ? (name !== symbol ? `${symbol} (${name})` : symbol) : name;
  return `${shareText(qty)} sh ${what}`;
}

function totalsOf(rows: readonly GainRow[]): GainTotals {
  const t: GainTotals = { proceeds: 0, cost: 0, gain: 0, count: rows.length, adjustment: 0, reportable: 0, washSales: 0 };
  for (const r of rows) {
    t.proceeds += r.proceedsBase;
    t.cost += r.costBase;
    t.gain += r.gainBase;
    t.adjustment += r.adjustmentBase;
    t.reportable += r.reportableBase;
    if (r.code === "W") t.washSales++;
  }
  return t;
}

interface Purchase {
  id: number;
  accountId: number;
  date: string;
  /** Shares as bought, before any later split. */
  left: number;
}

/** A realized gain with the part of its loss a wash sale disallows. */
interface Realized extends AccountGain {
  disallowed: number;
}

export async function capitalGains(
  db: DbHandle,
  from: string,
  to: string,
  options: { group?: GainGroup; accountId?: number | null } = {},
): Promise<CapitalGainsReport> {
  const group = options.group ?? "lot";
  const fx = await loadFx(db);
  const securities = new Map((await listSecurities(db)).map((s) => [s.id, s]));
  const accounts = new Map(
    (await db.query<{ id: number; name: string; currency: string }>("SELECT id, name, currency FROM accounts")).map((a) => [a.id, a]),
  );
  const realized: Realized[] = (await realizedGains(db, from, to, options.accountId || null))
    .map((r) => ({ ...r, disallowed: 0 }))
    .sort((a, b) => (a.date < b.date ? -1 : a.date > b.date ? 1 : 0));

  // 1. Replacement purchases of every account, read only when there is a loss to test.
  const purchases = new Map<number, Purchase[]>();
  let splits = new SplitRatios([]);
  if (realized.some((r) => r.gain < 0)) {
    const rows = await db.query<{ id: number; account_id: number; security_id: number; date: string; qty: number }>(
      "SELECT id, account_id, security_id, date, qty FROM inv_txns WHERE action IN ('buy','reinv') AND qty > 0 AND date >= ? AND date <= ? ORDER BY date, id",
      [addDays(from, -washWindowDays), addDays(to, washWindowDays)],
    );
    for (const r of rows) {
      const list = purchases.get(r.security_id) ?? [];
      list.push({ id: r.id, accountId: r.account_id, date: r.date, left: r.qty });
      purchases.set(r.security_id, list);
    }
    splits = new SplitRatios(await db.query<SplitRow>(splitRowsSql));
  }
  // What one share of a purchase is in shares of the sale's day, by the splits the purchase's account records
  // between the two: a sale after a split sells new shares, and a purchase before it bought old ones.
  const sharesOnSaleDay = (p: Purchase, securityId: number, sold: string): number =>
    p.date < sold ? splits.ratio(securityId, p.accountId, p.date, sold) : 1 / splits.ratio(securityId, p.accountId, sold, p.date);
  // 2. A sale's own lots never replace its loss.
  const lotsOfSale = new Map<number, Set<number | null>>();
  for (const r of realized) {
    const set = lotsOfSale.get(r.sellId) ?? new Set<number | null>();
    set.add(r.lotId);
    lotsOfSale.set(r.sellId, set);
  }
  // 3. The estimate, loss rows in sale-date order, purchases oldest first and used up.
  for (const r of realized) {
    if (r.gain >= 0 || !(r.qty > shareEpsilon)) continue;
    const start = addDays(r.date, -washWindowDays);
    const end = addDays(r.date, washWindowDays);
    const own = lotsOfSale.get(r.sellId)!;
    let need = r.qty;
    let replaced = 0;
    for (const p of purchases.get(r.securityId) ?? []) {
      if (need <= shareEpsilon) break;
      if (p.date < start || p.date > end || p.left <= shareEpsilon || own.has(p.id)) continue;
      const per = sharesOnSaleDay(p, r.securityId, r.date);
      const take = Math.min(need, p.left * per);
      p.left -= take / per;
      need -= take;
      replaced += take;
    }
    if (replaced > shareEpsilon) {
      r.disallowed = roundHalfUp((-r.gain * replaced) / r.qty);
      r.note = r.note ? `${r.note}; ${washSaleNote}` : washSaleNote;
    }
  }

  // 4. Base amounts per lot row.
  const lotRows: GainRow[] = realized.map((r) => {
    const account = accounts.get(r.accountId);
    const currency = account?.currency || "USD";
    const security = securities.get(r.securityId);
    const symbol = security?.symbol ?? null;
    const name = security?.name ?? "?";
    const proceedsBase = fx.toBase(r.proceeds, currency, r.date);
    const costBase = fx.toBase(r.cost, currency, r.acquired);
    const baseLoss = Math.max(0, costBase - proceedsBase);
    const adjustmentBase =
      r.disallowed !== 0 && r.gain < 0 ? Math.min(baseLoss, roundHalfUp((baseLoss * r.disallowed) / -r.gain)) : 0;
    return {
      accountId: r.accountId, account: account?.name ?? "?", securityId: r.securityId, symbol, name,
      description: describe(r.qty, symbol, name), acquired: r.acquired, sold: r.date, qty: r.qty,
      proceeds: r.proceeds, cost: r.cost, gain: r.gain, term: r.longTerm ? "long" : "short", currency,
      proceedsBase, costBase, gainBase: proceedsBase - costBase, code: r.disallowed > 0 ? "W" : "",
      adjustment: r.disallowed, adjustmentBase, reportableBase: proceedsBase - costBase + adjustmentBase,
      note: r.note ?? null,
    };
  });

  // 5. Grouping by sale and term, in order of first appearance.
  let rows = lotRows;
  if (group === "sale") {
    const groups = new Map<string, GainRow[]>();
    lotRows.forEach((row, i) => {
      const key = `${realized[i]!.sellId}|${row.term}`;
      const list = groups.get(key) ?? [];
      list.push(row);
      groups.set(key, list);
    });
    rows = [...groups.values()].map((list) => {
      const first = list[0]!;
      const sum = (f: (r: GainRow) => number) => list.reduce((s, r) => s + f(r), 0);
      const qty = sum((r) => r.qty);
      const proceedsBase = sum((r) => r.proceedsBase);
      const costBase = sum((r) => r.costBase);
      const adjustment = sum((r) => r.adjustment);
      const adjustmentBase = sum((r) => r.adjustmentBase);
      const notes = [...new Set(list.map((r) => r.note).filter((n): n is string => !!n))];
      return {
        ...first,
        description: describe(qty, first.symbol, first.name),
        acquired: list.every((r) => r.acquired === first.acquired) ? first.acquired : "VARIOUS",
        qty, proceeds: sum((r) => r.proceeds), cost: sum((r) => r.cost), gain: sum((r) => r.gain),
        proceedsBase, costBase, gainBase: proceedsBase - costBase, adjustment, adjustmentBase,
        code: adjustment > 0 ? "W" : "", reportableBase: proceedsBase - costBase + adjustmentBase,
        note: notes.length > 0 ? notes.join("; ") : null,
      };
    });
  }

  // 6. Short before long, then sale date, symbol (or name), acquired.
  const label = (r: GainRow) => r.symbol ?? r.name;
  rows = [...rows].sort(
    (a, b) =>
      (a.term === b.term ? 0 : a.term === "short" ? -1 : 1) ||
      (a.sold < b.sold ? -1 : a.sold > b.sold ? 1 : 0) ||
      label(a).localeCompare(label(b)) ||
      (a.acquired < b.acquired ? -1 : a.acquired > b.acquired ? 1 : 0),
  );

  // 7. Totals and the per-security sums.
  const bySecurity = new Map<number, SecurityGains>();
  for (const r of rows) {
    const s = bySecurity.get(r.securityId) ?? { securityId: r.securityId, symbol: r.symbol, name: r.name, short: 0, long: 0, total: 0 };
    s[r.term] += r.reportableBase;
    s.total += r.reportableBase;
    bySecurity.set(r.securityId, s);
  }
  return {
    from, to, base: fx.base, group, rows,
    short: totalsOf(rows.filter((r) => r.term === "short")),
    long: totalsOf(rows.filter((r) => r.term === "long")),
    total: totalsOf(rows),
    bySecurity: [...bySecurity.values()].sort((a, b) => (a.symbol ?? a.name).localeCompare(b.symbol ?? b.name)),
    missingFx: [...fx.missing].sort(),
  };
}

/** The report in the columns of the tax form, with total lines per term and overall. */
export function form8949Csv(report: CapitalGainsReport): string {
  const base = report.base;
  const line = (r: GainRow) => [
    r.term === "short" ? "I" : "II", r.term === "short" ? "Short-term" : "Long-term", r.description, usDate(r.acquired),
    usDate(r.sold), csvAmount(r.proceedsBase, base), csvAmount(r.costBase, base), r.code,
    r.adjustment !== 0 ? csvAmount(r.adjustmentBase, base) : "", csvAmount(r.reportableBase, base), r.account,
    r.symbol ?? "", shareText(r.qty), r.currency, csvAmount(r.proceeds, r.currency), csvAmount(r.cost, r.currency),
    csvAmount(r.gain, r.currency), r.note ?? "",
  ];
  const total = (label: string, t: GainTotals) => [
    "", label, "", "", "", csvAmount(t.proceeds, base), csvAmount(t.cost, base), "",
    t.adjustment !== 0 ? csvAmount(t.adjustment, base) : "", csvAmount(t.reportable, base), "", "", "", "", "", "", "", "",
  ];
  return toCsv(
    [
      "Part", "Term", "(a) Description of property", "(b) Date acquired", "(c) Date sold or disposed of",
      `(d) Proceeds (${base})`, `(e) Cost or other basis (${base})`, "(f) Code", "(g) Adjustment",
      `(h) Gain or (loss) (${base})`, "Account", "Symbol", "Shares", "Currency", "Proceeds (native)", "Cost (native)",
      "Gain (native)", "Note",
    ],
    [
      ...report.rows.filter((r) => r.term === "short").map(line),
      total("Total short-term", report.short),
      ...report.rows.filter((r) => r.term === "long").map(line),
      total("Total long-term", report.long),
      total("Net capital gain (loss)", report.total),
    ],
  );
}
