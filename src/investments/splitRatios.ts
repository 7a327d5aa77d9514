// Share splits as they bear on a price per share: a price quoted before a split
// is worth price / ratio once the split has happened, so a holding keeps its
// value across a split that brings no new price. A holding's shares come from
// its own account's records: one account's record never moves another
// account's shares. Every record counts, a second one too, as the replay counts
// it. A ratio not above 0 is ignored, as the replay ignores it.
//
// Brokers each report a split on their own day (the record, ex or pay date),
// some of them weeks late, and in their own form of the ratio (2, 1/3 as a file
// stores it, 0.333333 as typed). So the records of one security and ratio in
// different accounts within `sameSplitDays` of the first are one split, however
// many brokers record it, and whether a price is one of the old shares or the
// new is told by that first record: a stored price dated on or after it is one
// of the new shares, even in an account whose broker records the split later. A
// trade's price is one of the shares its own account's records hold that day: a
// broker that records the split late trades old shares until it does. Shares
// that came into an account after the first record are new shares, whether or
// not that account ever records the split. A split of the same ratio months or
// years later is another.
//
// Shares moved from a broker that has recorded a split into one that records it
// later are new shares there: the shares-out and shares-in of one security
// and count (as the screens show it) in two accounts are one move, and
// what the shares-in brings are the shares the other side gave. The later
// record splits the shares its account held, not those, and until it comes they
// are priced as the new shares they are. The two sides may be dated days apart.
import { daysBetween } from "../money/dates";
import { sameAsShown, shareEpsilon } from "./actions";

export interface SplitRow {
  /** The row's id; left out, the row is known by no lot. */
  id?: number;
  /** "split", or a side of a move ("shrsin", "shrsout"); left out, a split. */
  action?: string;
  account_id: number;
  security_id: number;
  date: string;
  /** The ratio, new shares per old share. */
  qty: number;
}

/** Every split record of the books and every side of a move, for `new SplitRatios(...)`. */
export const splitRowsSql =
  "SELECT id, action, account_id, security_id, date, qty FROM inv_txns WHERE action IN ('split', 'shrsin', 'shrsout')";

/**
 * How many days after a split's first record another broker's record of it may come and still be that split: a
 * broker, or the user typing its record by hand, can be weeks late, and two splits of one security within two
 * months are rare.
 */
export const sameSplitDays = 60;

/** How many days shares moved to another broker may take to arrive, for telling the two sides of one move. */
export const moveDays = 14;

/** Whether two ratios are one ratio written two ways (1/3 stored in full, 0.333333 or 0.333 typed). */
function sameRatio(a: number, b: number): boolean {
  return Math.abs(a - b) <= 1e-3 * Math.max(a, b);
}

/** One split of a security, as every account that records it records it. */
interface BookSplit {
  /** The first record's ratio. */
  ratio: number;
  /** The first record in any account: from then on a stored price is one of the new shares. */
  since: string;
  /** Each recording account's record: its date and ratio. */
  records: Map<number, SplitRecord>;
  /** By account: the shares-in, by row id, that brought it new shares before its own record. */
  movedNew: Map<number, Set<number>>;
}

interface SplitRecord {
  date: string;
  ratio: number;
  id: number | undefined;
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
 * The splits of one security from its records in date order: a record is the split begun latest of the same ratio
 * within `sameSplitDays` that its account has not recorded yet, else a split of its own. However many brokers record
 * a split, and however far apart within the window, it is one split; an account recording the same ratio twice
 * records two splits.
 */
function bookSplits(records: ReadonlyArray<{ account: number; date: string; ratio: number; id: number | undefined }>): BookSplit[] {
  const out: BookSplit[] = [];
  for (const r of records) {
    let joined: BookSplit | undefined;
    for (let i = out.length - 1; i >= 0 && !joined; i--) {
      const s = out[i]!;
      if (daysBetween(s.since, r.date) > sameSplitDays) break;
      if (!s.records.has(r.account) && sameRatio(s.ratio, r.ratio)) joined = s;
    }
    const record = { date: r.date, ratio: r.ratio, id: r.id };
    if (joined) joined.records.set(r.account, record);
    else out.push({ ratio: r.ratio, since: r.date, records: new Map([[r.account, record]]), movedNew: new Map() });
  }
  return out;
}

export class SplitRatios {
  private readonly byHolding = new Map<string, Series>();
  private readonly bySecurity = new Map<number, BookSplit[]>();

  constructor(rows: readonly SplitRow[]) {
    const usable = rows
      .filter((r) => (r.action ?? "split") === "split" && r.qty > 0 && Number.isFinite(r.qty))
      .sort((a, b) => (a.date < b.date ? -1 : a.date > b.date ? 1 : a.account_id - b.account_id));
    const records = new Map<number, Array<{ account: number; date: string; ratio: number; id: number | undefined }>>();
    for (const r of usable) {
      const key = `${r.account_id}:${r.security_id}`;
      let s = this.byHolding.get(key);
      if (!s) {
        s = { dates: [], ratios: [] };
        this.byHolding.set(key, s);
      }
      s.dates.push(r.date);
      s.ratios.push(r.qty);
      const record = { account: r.account_id, date: r.date, ratio: r.qty, id: r.id };
      const ofSecurity = records.get(r.security_id);
      if (ofSecurity) ofSecurity.push(record);
      else records.set(r.security_id, [record]);
    }
    for (const [security, list] of records) this.bySecurity.set(security, bookSplits(list));
    this.markMovedNew(rows);
  }

  /**
   * Each shares-in that the shares-out of another account gives new shares of a split its own account records only
   * later. A shares-out gives one shares-in: of its date first, else the nearest within `moveDays` (shares sent to
   * another broker may arrive days after they left); the count may be typed to more decimals on one side.
   */
  private markMovedNew(rows: readonly SplitRow[]): void {
    const outs = new Map<number, SplitRow[]>();
    for (const r of rows) {
      if (r.action !== "shrsout" || !this.bySecurity.has(r.security_id)) continue;
      const list = outs.get(r.security_id);
      if (list) list.push(r);
      else outs.set(r.security_id, [r]);
    }
    if (outs.size === 0) return;
    const ins = rows
      .filter((r) => r.action === "shrsin" && r.id !== undefined && outs.has(r.security_id))
      .sort((a, b) => a.id! - b.id!);
    const taken = new Set<SplitRow>();
    const pairs: Array<[SplitRow, SplitRow]> = [];
    for (const nearby of [false, true])
      for (const r of ins) {
        if (pairs.some(([i]) => i === r)) continue;
        let best: SplitRow | undefined;
        let bestDays = Infinity;
        for (const o of outs.get(r.security_id)!) {
          if (taken.has(o) || o.account_id === r.account_id) continue;
          if (!(Math.abs(o.qty - r.qty) <= shareEpsilon || sameAsShown(o.qty, r.qty))) continue;
          const days = Math.abs(daysBetween(o.date, r.date));
          if ((nearby ? days <= moveDays : days === 0) && days < bestDays) {
            best = o;
            bestDays = days;
          }
        }
        if (!best) continue;
        taken.add(best);
        pairs.push([r, best]);
      }
    for (const [r, out] of pairs)
      for (const split of this.bySecurity.get(r.security_id)!) {
        if (split.since > r.date) break;
        const own = split.records.get(r.account_id);
        const given = split.records.get(out.account_id);
        if (!own || own.date <= r.date || !given || given.date > out.date) continue;
        const set = split.movedNew.get(r.account_id);
        if (set) set.add(r.id!);
        else split.movedNew.set(r.account_id, new Set([r.id!]));
      }
  }

  /**
   * By split record of `accountId`'s (row id): the lots (by id) its record must not split, because they came in as
   * new shares from an account that had recorded the split already.
   */
  unsplitLots(accountId: number): Map<number, ReadonlySet<number>> {
    const out = new Map<number, ReadonlySet<number>>();
    for (const splits of this.bySecurity.values())
      for (const split of splits) {
        const lots = split.movedNew.get(accountId);
        const id = split.records.get(accountId)?.id;
        if (lots && id !== undefined) out.set(id, lots);
      }
    return out;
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

  /** Whether the price of `accountId`'s shares of `securityId` may depend on the day they came in (priceRatio). */
  byAcquired(securityId: number, accountId: number): boolean {
    const splits = this.bySecurity.get(securityId);
    if (!splits) return false;
    for (const split of splits) if (!split.records.has(accountId) || split.movedNew.has(accountId)) return true;
    return false;
  }

  /**
   * What a price of `securityId` dated `priceDate` is divided by to value, on `to` (on or after the price's date),
   * shares of `accountId` that came into it on `acquired`; `tradedIn` is the account of a trade's price, null for a
   * stored price. Per split of the security: its ratio when the shares are new ones on `to` and the price is one of
   * the old; one over its ratio when the price is one of the new shares and the shares are still old ones; else 1.
   *
   * The shares of an account that records the split are old until its record and new from it (its records give
   * their count). In an account that records no such split, shares that came in on or after the split's first
   * record are new ones (bought at the new price, moved in from an account that split them); shares it held from
   * before are counted as the price counts them, as a split booked there as shares in at no cost would have them.
   * A stored price is one of the new shares from the split's first record in any account; a trade's price from its
   * own account's record of the split, or, in an account that records none, from the first record. A split comes
   * first on its day, so a price of a record's own day is already one of the new shares. `acquired` left out counts
   * the shares as held from before every split. `lot`, the id of the lot the shares are, tells the new shares moved
   * in before the account's own record.
   */
  priceRatio(
    securityId: number,
    accountId: number,
    priceDate: string,
    to: string,
    tradedIn: number | null = null,
    acquired = "",
    lot?: number,
  ): number {
    const splits = this.bySecurity.get(securityId);
    if (!splits) return 1;
    let r = 1;
    for (const split of splits) {
      if (split.since > to) break;
      const own = split.records.get(accountId);
      if (!own && acquired < split.since) continue;
      const movedNew = lot !== undefined && split.movedNew.get(accountId)?.has(lot) === true;
      const newShares = own ? own.date <= to || movedNew : true;
      const quoted = tradedIn === null ? undefined : split.records.get(tradedIn);
      const newPrice = (quoted?.date ?? split.since) <= priceDate;
      const ratio = own?.ratio ?? split.ratio;
      if (newShares && !newPrice) r *= ratio;
      else if (!newShares && newPrice) r /= ratio;
    }
    return r;
  }
}
