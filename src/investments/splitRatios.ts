// Share splits as they bear on a price per share: a price quoted before a split
// is worth price / ratio once the split has happened, so a holding keeps its
// value across a split that brings no new price. A trade's price follows the
// splits that its own account records for the security; a stored price belongs
// to the security, so it follows the security's splits, one per date however
// many accounts record that split. A ratio not above 0 is ignored, as the
// replay ignores it.

export interface SplitRow {
  account_id: number;
  security_id: number;
  date: string;
  /** The ratio, new shares per old share. */
  qty: number;
}

interface Series {
  dates: string[];
  ratios: number[];
}

function add(map: Map<string | number, Series>, key: string | number, row: SplitRow): void {
  let s = map.get(key);
  if (!s) {
    s = { dates: [], ratios: [] };
    map.set(key, s);
  }
  s.dates.push(row.date);
  s.ratios.push(row.qty);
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
  private readonly byAccount = new Map<string | number, Series>();
  private readonly bySecurity = new Map<string | number, Series>();

  constructor(rows: readonly SplitRow[]) {
    const usable = rows
      .filter((r) => r.qty > 0 && Number.isFinite(r.qty))
      .sort((a, b) => (a.date < b.date ? -1 : a.date > b.date ? 1 : a.account_id - b.account_id));
    for (const r of usable) {
      add(this.byAccount, `${r.account_id}:${r.security_id}`, r);
      const s = this.bySecurity.get(r.security_id);
      if (!s || s.dates[s.dates.length - 1] !== r.date) add(this.bySecurity, r.security_id, r);
    }
  }

  /**
   * What a price of `securityId` dated `from` is divided by on `to`: the product of the
   * ratios dated after `from` and on or before `to`; those of `accountId` for a trade's
   * price, the security's own for a stored price (`accountId` null).
   */
  ratio(securityId: number, accountId: number | null, from: string, to: string): number {
    const s = accountId === null ? this.bySecurity.get(securityId) : this.byAccount.get(`${accountId}:${securityId}`);
    if (!s || to <= from) return 1;
    let r = 1;
    for (let i = after(s.dates, from); i < s.dates.length && s.dates[i]! <= to; i++) r *= s.ratios[i]!;
    return r;
  }
}
