// Share splits as they bear on a price per share: a price quoted before a split
// is worth price / ratio once the split has happened, so a holding keeps its
// value across a split that brings no new price. A holding's shares come from
// its own account's records, and so does the split its price is adjusted by:
// one account's record never divides another account's price or moves its
// shares. Every record counts, a second one too, as the replay counts it. A
// ratio not above 0 is ignored, as the replay ignores it.
//
// Brokers each report a split on their own day (the record, ex or pay date) and
// in their own form of the ratio (2, 1/3 as a file stores it, 0.333333 as
// typed). So whether a stored price is one of the old shares or the new is told
// by the first record of the split in any account of the books: a price dated on
// or after it is already one of the new shares, even in an account whose broker
// records the split days later. A trade's price is one of the shares its own
// account's records hold that day: a broker that records the split late trades
// old shares until it does. Records of the same security and ratio in other
// accounts within `sameSplitDays` of each other are one split; a split of the
// same ratio months or years later is another.
import { daysBetween } from "../money/dates";

export interface SplitRow {
  account_id: number;
  security_id: number;
  date: string;
  /** The ratio, new shares per old share. */
  qty: number;
}

/** Every split record of the books, for `new SplitRatios(...)`. */
export const splitRowsSql = "SELECT account_id, security_id, date, qty FROM inv_txns WHERE action = 'split'";

/** How many days apart two brokers may record one split. */
export const sameSplitDays = 31;

/** Whether two ratios are one ratio written two ways (1/3 stored in full, 0.333333 or 0.333 typed). */
function sameRatio(a: number, b: number): boolean {
  return Math.abs(a - b) <= 1e-3 * Math.max(a, b);
}

interface SplitRecord {
  account: number;
  date: string;
  ratio: number;
  /** The first record of this split in any account: from then on a stored price is one of the new shares. */
  since: string;
  /** Each other account's record of this split, by account. */
  peers: Map<number, string>;
}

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

/**
 * Each record's records of the same split in other accounts (for each other account, its nearest record of the
 * same ratio when it lies within `sameSplitDays`), and the day the split began: the earliest of them all. The
 * nearest one only, so an account's record of one split is never read as a record of another split of the same
 * ratio a few weeks away.
 */
function firstRecords(records: SplitRecord[]): void {
  for (const r of records) {
    const nearest = new Map<number, { days: number; date: string }>();
    for (const o of records) {
      if (o.account === r.account || !sameRatio(o.ratio, r.ratio)) continue;
      const days = Math.abs(daysBetween(r.date, o.date));
      const best = nearest.get(o.account);
      if (days <= sameSplitDays && (!best || days < best.days || (days === best.days && o.date < best.date)))
        nearest.set(o.account, { days, date: o.date });
    }
    for (const [account, { date }] of nearest) {
      r.peers.set(account, date);
      if (date < r.since) r.since = date;
    }
  }
}

export class SplitRatios {
  private readonly byHolding = new Map<string, Series>();
  private readonly recordsByHolding = new Map<string, SplitRecord[]>();

  constructor(rows: readonly SplitRow[]) {
    const usable = rows
      .filter((r) => r.qty > 0 && Number.isFinite(r.qty))
      .sort((a, b) => (a.date < b.date ? -1 : a.date > b.date ? 1 : 0));
    const bySecurity = new Map<number, SplitRecord[]>();
    for (const r of usable) {
      const key = `${r.account_id}:${r.security_id}`;
      let s = this.byHolding.get(key);
      if (!s) {
        s = { dates: [], ratios: [] };
        this.byHolding.set(key, s);
      }
      s.dates.push(r.date);
      s.ratios.push(r.qty);
      const record = { account: r.account_id, date: r.date, ratio: r.qty, since: r.date, peers: new Map<number, string>() };
      const ofSecurity = bySecurity.get(r.security_id);
      if (ofSecurity) ofSecurity.push(record);
      else bySecurity.set(r.security_id, [record]);
      const own = this.recordsByHolding.get(key);
      if (own) own.push(record);
      else this.recordsByHolding.set(key, [record]);
    }
    for (const records of bySecurity.values()) firstRecords(records);
  }

  /**
   * What one share of `accountId`'s records of `securityId` on `from` is in shares of its records on `to`: the
   * product of the ratios of the account's records dated after `from` and on or before `to`. A split comes first on
   * its day.
   */
  ratio(securityId: number, accountId: number, from: string, to: string): number {
    const s = this.byHolding.get(`${accountId}:${securityId}`);
    if (!s || to <= from) return 1;
    let r = 1;
    for (let i = after(s.dates, from); i < s.dates.length && s.dates[i]! <= to; i++) r *= s.ratios[i]!;
    return r;
  }

  /**
   * What a price of `securityId` dated `priceDate` is divided by to value a share of `accountId`'s records on `to`
   * (on or after the price's date); `tradedIn` is the account of a trade's price, null for a stored price. Per
   * record of the account: its ratio when the account holds the new shares on `to` (the record is dated on or
   * before it) and the price is one of the old; one over its ratio when the price is one of the new shares and the
   * account has not yet recorded the split on `to`; else 1. A stored price is one of the new shares from the first
   * record of the split in any account; a trade's price from its own account's record of the split, or, in an
   * account that records none (it bought after the split), from the first record. A split comes first on its day,
   * so a price of a record's own day is already one of the new shares.
   */
  priceRatio(securityId: number, accountId: number, priceDate: string, to: string, tradedIn: number | null = null): number {
    let r = 1;
    for (const record of this.recordsByHolding.get(`${accountId}:${securityId}`) ?? []) {
      const newShares = record.date <= to;
      const quotedNew =
        tradedIn === null ? record.since : tradedIn === accountId ? record.date : (record.peers.get(tradedIn) ?? record.since);
      const newPrice = quotedNew <= priceDate;
      if (newShares && !newPrice) r *= record.ratio;
      else if (!newShares && newPrice) r /= record.ratio;
    }
    return r;
  }
}
