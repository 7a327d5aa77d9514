// Share splits as they bear on a price per share: a price quoted before a split
// is worth price / ratio once the split has happened, so a holding keeps its
// value across a split that brings no new price. A holding is priced by the
// splits its own account records, as its shares are replayed by them: brokers
// each report a split on their own day (the record, ex or pay date) and in
// their own form of the ratio (2, 1/3 as a file stores it, 0.333333 as typed),
// so one account's record never divides another account's price or moves its
// shares. Every record counts, a second one too, as the replay counts it. A
// ratio not above 0 is ignored, as the replay ignores it.

export interface SplitRow {
  account_id: number;
  security_id: number;
  date: string;
  /** The ratio, new shares per old share. */
  qty: number;
}

/** Every split record of the books, for `new SplitRatios(...)`. */
export const splitRowsSql = "SELECT account_id, security_id, date, qty FROM inv_txns WHERE action = 'split'";

interface Series {
  dates: string[];
  ratios: number[];
}

/** The index of the first date after `date`. */
function after(dates: readonly string[], date: string): number {
  let lo = 0;
  let hi = dates.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (dates[mid]! <= date) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

export class SplitRatios {
  private readonly byHolding = new Map<string, Series>();

  constructor(rows: readonly SplitRow[]) {
    const usable = rows
      .filter((r) => r.qty > 0 && Number.isFinite(r.qty))
      .sort((a, b) => (a.date < b.date ? -1 : a.date > b.date ? 1 : 0));
    for (const r of usable) {
      const key = `${r.account_id}:${r.security_id}`;
      let s = this.byHolding.get(key);
      if (!s) {
        s = { dates: [], ratios: [] };
        this.byHolding.set(key, s);
      }
      s.dates.push(r.date);
      s.ratios.push(r.qty);
    }
  }

  /**
   * What a price of `securityId` dated `from` is divided by on `to` in account `accountId`: the product of the
   * ratios of the account's records of the security's splits dated after `from` and on or before `to`. A split
   * comes first on its day, so a price of the split's own day is already one of the new shares.
   */
  ratio(securityId: number, accountId: number, from: string, to: string): number {
    const s = this.byHolding.get(`${accountId}:${securityId}`);
    if (!s || to <= from) return 1;
    let r = 1;
    for (let i = after(s.dates, from); i < s.dates.length && s.dates[i]! <= to; i++) r *= s.ratios[i]!;
    return r;
  }
}
