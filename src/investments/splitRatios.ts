// Share splits as they bear on a price per share: a price quoted before a split
// is worth price / ratio once the split has happened, so a holding keeps its
// value across a split that brings no new price. A split is an event of the
// security, not of an account: it adjusts every price dated before it, a trade's
// of any account or a stored one. Each account that holds the security records
// the split on its own, often a day or two apart (the date the new shares came
// in, or the first day the price was quoted after it), so records of the same
// ratio in other accounts within a few days are that one split again. A ratio
// not above 0 is ignored, as the replay ignores it. The shares move with the
// prices: an account that holds the security and records no record of a split
// is given the split on its replay (`splitsNotRecorded`), so no holding is
// valued at the new price with the old count.
import { daysBetween } from "../money/dates";
import type { LotRow } from "./lots";

export interface SplitRow {
  /** Absent where only prices are read. */
  id?: number;
  account_id: number;
  security_id: number;
  date: string;
  /** The ratio, new shares per old share. */
  qty: number;
}

/** Every split record of the books, for `new SplitRatios(...)`. */
export const splitRowsSql = "SELECT id, account_id, security_id, date, qty FROM inv_txns WHERE action = 'split'";

/** How many days apart two accounts may record one split of a security. */
export const sameSplitDays = 7;

interface SplitEvent {
  /** The first record's date: from then on some holder has the new shares. */
  date: string;
  ratio: number;
  accounts: Set<number>;
}

/** The index of the first event dated after `date`. */
function after(events: readonly SplitEvent[], date: string): number {
  let lo = 0;
  let hi = events.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (events[mid]!.date <= date) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

export class SplitRatios {
  private readonly bySecurity = new Map<number, SplitEvent[]>();
  /** Split records of a split an earlier record began, by id: the date the split took effect. */
  private readonly redated = new Map<number, string>();

  constructor(rows: readonly SplitRow[]) {
    const usable = rows
      .filter((r) => r.qty > 0 && Number.isFinite(r.qty))
      .sort((a, b) => (a.date < b.date ? -1 : a.date > b.date ? 1 : a.account_id - b.account_id));
    for (const r of usable) {
      let events = this.bySecurity.get(r.security_id);
      if (!events) {
        events = [];
        this.bySecurity.set(r.security_id, events);
      }
      // An account's own second record is a second split: its replay multiplies its shares again.
      const same = events.find(
        (e) => e.ratio === r.qty && !e.accounts.has(r.account_id) && daysBetween(e.date, r.date) <= sameSplitDays,
      );
      if (same) {
        same.accounts.add(r.account_id);
        if (r.id !== undefined && same.date < r.date) this.redated.set(r.id, same.date);
      } else events.push({ date: r.date, ratio: r.qty, accounts: new Set([r.account_id]) });
    }
  }

  /**
   * What a price of `securityId` dated `from` is divided by on `to`: the product of the
   * ratios of the security's splits dated after `from` and on or before `to`.
   */
  /**
   * The security's splits that the account recorded no record of, as split rows for its replay, each dated
   * with the split's first record. Their ids are below 0, so they are told from the account's own rows.
   */
  splitsNotRecorded(accountId: number, securityIds: Iterable<number>): LotRow[] {
    const out: LotRow[] = [];
    for (const securityId of new Set(securityIds)) {
      for (const e of this.bySecurity.get(securityId) ?? [])
        if (!e.accounts.has(accountId))
          out.push({ id: -(out.length + 1), date: e.date, action: "split", security_id: securityId, qty: e.ratio, amount: 0 });
    }
    return out;
  }

  /**
   * The account's own rows with the splits of its securities that it recorded no record of. Its record of a split
   * another account recorded first is dated as that first record, as the prices read it: the holding's shares and
   * its price change on the same day.
   */
  withSplitsOf(accountId: number, rows: readonly LotRow[]): LotRow[] {
    const added = this.splitsNotRecorded(accountId, rows.map((r) => r.security_id));
    const own = this.redated.size === 0 ? [...rows] : rows.map((r) => {
      const date = r.action === "split" ? this.redated.get(r.id) : undefined;
      return date === undefined ? r : { ...r, date };
    });
    return added.length === 0 ? own : [...own, ...added];
  }

  ratio(securityId: number, from: string, to: string): number {
    const events = this.bySecurity.get(securityId);
    if (!events || to <= from) return 1;
    let r = 1;
    for (let i = after(events, from); i < events.length && events[i]!.date <= to; i++) r *= events[i]!.ratio;
    return r;
  }
}
