// The lot engine: replays one account's investment rows in date order (then by
// id) and keeps, per security, the open lots with their remaining shares and
// cost. Sales take shares first in first out after any picked lots, or at
// average cost; splits scale shares; returns of capital lower cost, and what
// exceeds the cost is a gain. A shares-out and a shares-in of one security,
// count (as the screens show it) and date are a move within the account when
// the shares in carry no cost of its own: the shares keep their lots. A split
// comes first on its date, as prices read it: a trade or price of the split's
// day is after the split.
// Pure and stateless: callers replay afresh.
//
// Two rows no replay can use are not taken silently: a split whose ratio is not
// above 0 is skipped (it would wipe every lot), and the shares of a sale beyond
// what is held become one realized row without a lot, so their proceeds still
// count; each case adds a warning.
import { isLongTerm } from "../money/dates";
import { roundHalfUp } from "../money/currency";
import { roundShares, sameAsShown, shareEpsilon, type LotPickInput } from "./actions";

export interface LotRow {
  id: number;
  date: string;
  action: string;
  security_id: number;
  qty: number;
  amount: number;
  /** Read by the price lookup, not by the replay. */
  price?: number;
}

export interface Lot {
  id: number;
  securityId: number;
  date: string;
  qty: number;
  /** Minor units; may fall below zero on one lot after a return of capital. */
  cost: number;
}

export interface RealizedGain {
  sellId: number;
  /** Null for the shares of a sale beyond the holding, which no lot covered. */
  lotId: number | null;
  securityId: number;
  date: string;
  acquired: string;
  qty: number;
  proceeds: number;
  cost: number;
  gain: number;
  longTerm: boolean;
  note?: string;
}

export interface LotResult {
  open: Map<number, Lot[]>;
  realized: RealizedGain[];
  warnings: string[];
}

export type Picks = ReadonlyMap<number, readonly LotPickInput[]>;

/**
 * By split row id: the lots (by id) that split leaves as they are, new shares moved in from an account that had
 * recorded the split already (SplitRatios.unsplitLots).
 */
export type UnsplitLots = ReadonlyMap<number, ReadonlySet<number>>;

/** A sale or shares-out of more shares than were held when it came in the replay. */
export interface ShortSale {
  id: number;
  date: string;
  action: string;
  qty: number;
  /** The shares held just before it. */
  held: number;
  /** The shares it took beyond them. */
  short: number;
}

export const retcapNote = "Return of capital in excess of basis";
export const oversoldNote = "Sold more shares than were held";

const round = roundHalfUp;

/**
 * The one order of events of a replay: by date, a day's splits before its other rows, then by id. A split takes
 * effect at the start of its day, as the price lookup holds (a price of the split's day is already a price of the
 * new shares), so a buy of the same day is a buy of new shares whatever its id.
 */
export function byDateThenId(a: LotRow, b: LotRow): number {
  if (a.date !== b.date) return a.date < b.date ? -1 : 1;
  const splitFirst = Number(b.action === "split") - Number(a.action === "split");
  return splitFirst !== 0 ? splitFirst : a.id - b.id;
}

/**
 * Shares moved between two parts of one account (the sources of a 401(k), the cash and margin sides of a
 * brokerage account) come as a shares-out and a shares-in of one security, count and date, the way in
 * without a cost. They are one move: the shares-in of each pair, by shares-out id. Each shares-out takes the
 * first shares-in left of its security and date with its very count, else with its count as the screens show
 * it (a shares-out of the holding as shown takes the whole holding, while the shares-in keeps the count typed),
 * and both sides then read as the shares-out's count. A shares-in with a cost of its own (a basis the user
 * resets, a stepped-up basis) opens its own lot at that cost and is no move.
 */
function movesWithin(rows: readonly LotRow[]): Map<number, LotRow> {
  const key = (r: LotRow) => `${r.security_id}|${r.date}`;
  const ins = new Map<string, LotRow[]>();
  for (const r of rows) {
    if (r.action !== "shrsin" || r.amount !== 0) continue;
    const list = ins.get(key(r));
    if (list) list.push(r);
    else ins.set(key(r), [r]);
  }
  const moves = new Map<number, LotRow>();
  if (ins.size === 0) return moves;
  for (const r of rows) {
    if (r.action !== "shrsout") continue;
    const list = ins.get(key(r));
    let at = list?.findIndex((i) => Math.abs(i.qty - r.qty) <= shareEpsilon) ?? -1;
    if (at < 0) at = list?.findIndex((i) => sameAsShown(i.qty, r.qty)) ?? -1;
    if (at < 0) continue;
    moves.set(r.id, list![at]!);
    list!.splice(at, 1);
  }
  return moves;
}

// One replay in progress: rows must arrive sorted by date, then id.
class Replay {
  readonly open = new Map<number, Lot[]>();
  readonly realized: RealizedGain[] = [];
  readonly warnings: string[] = [];
  readonly short: ShortSale[] = [];
  private readonly average: boolean;
  /** The shares-in that end a move, which come back with its shares-out instead of at their own turn. */
  private readonly movedIn: ReadonlySet<number>;

  constructor(
    private readonly picks: Picks,
    method: string,
    private readonly moves: ReadonlyMap<number, LotRow> = new Map(),
    private readonly unsplit: UnsplitLots = new Map(),
  ) {
    this.average = method === "average";
    this.movedIn = new Set([...moves.values()].map((r) => r.id));
  }

  apply(row: LotRow): void {
    let lots = this.open.get(row.security_id);
    if (!lots) {
      lots = [];
      this.open.set(row.security_id, lots);
    }
    switch (row.action) {
      case "buy":
      case "reinv":
      case "shrsin":
        if (this.movedIn.has(row.id)) break;
        lots.push({ id: row.id, securityId: row.security_id, date: row.date, qty: row.qty, cost: row.amount });
        break;
      case "sell":
      case "shrsout": {
        const moved = this.moves.get(row.id);
        const pieces: Lot[] | undefined = moved ? [] : undefined;
        const kept = takeShares(row, lots, this.picks.get(row.id) ?? [], this.average, this, pieces);
        this.open.set(row.security_id, moved ? putBack(kept, pieces!, moved, row.qty) : kept);
        break;
      }
      case "split":
        if (!(row.qty > 0)) {
          this.warnings.push(`Split on ${row.date} with ratio ${row.qty} ignored: a ratio must be above 0`);
          break;
        }
        for (const lot of lots) if (!this.unsplit.get(row.id)?.has(lot.id)) lot.qty = roundShares(lot.qty * row.qty);
        break;
      case "retcap":
        returnCapital(row, lots, this.realized);
        break;
      default:
        break;
    }
  }
}

export function runLots(
  txns: readonly LotRow[],
  picks: Picks = new Map(),
  asOf = "9999-12-31",
  method = "fifo",
  unsplit: UnsplitLots = new Map(),
): LotResult {
  const rows = txns.filter((r) => r.date <= asOf).sort(byDateThenId);
  const replay = new Replay(picks, method, movesWithin(rows), unsplit);
  for (const row of rows) replay.apply(row);
  return { open: replay.open, realized: replay.realized, warnings: replay.warnings };
}

/** Every sale and shares-out of the rows that takes more shares than are held at its turn. */
export function shortSales(txns: readonly LotRow[], unsplit: UnsplitLots = new Map()): ShortSale[] {
  const rows = [...txns].sort(byDateThenId);
  const replay = new Replay(new Map(), "fifo", movesWithin(rows), unsplit);
  for (const row of rows) replay.apply(row);
  return replay.short;
}

/**
 * The open lots as of each date, from one pass over the rows: `visit` sees, for
 * each date in ascending order, what `runLots` as of that date would leave open.
 * The lots it is shown change as the pass goes on; read them, do not keep them.
 */
export function lotsAtDates(
  txns: readonly LotRow[],
  picks: Picks,
  dates: readonly string[],
  method: string,
  visit: (date: string, open: ReadonlyMap<number, readonly Lot[]>) => void,
  unsplit: UnsplitLots = new Map(),
): void {
  const rows = [...txns].sort(byDateThenId);
  const replay = new Replay(picks, method, movesWithin(rows), unsplit);
  let i = 0;
  for (const d of [...dates].sort()) {
    while (i < rows.length && rows[i]!.date <= d) replay.apply(rows[i++]!);
    visit(d, replay.open);
  }
}

function takeShares(
  row: LotRow,
  lots: Lot[],
  picks: readonly LotPickInput[],
  average: boolean,
  { realized, warnings, short }: Pick<Replay, "realized" | "warnings" | "short">,
  pieces?: Lot[],
): Lot[] {
  const q = row.qty;
  const sell = row.action === "sell";
  let remaining = q;
  let n = 0;
  let c = 0;
  for (const lot of lots) {
    n += lot.qty;
    c += lot.cost;
  }
  const avg = average && n > shareEpsilon;
  let taken = 0;
  let sharesTaken = 0;
  let proceedsGiven = 0;

  const take = (lot: Lot, want: number): number => {
    const w = Math.min(want, lot.qty);
    if (w <= shareEpsilon) return 0;
    const left = roundShares(lot.qty - w);
    sharesTaken += w;
    // The piece that empties a lot (or, at average cost, the whole holding) takes
    // what cost is left, so rounding never loses or invents basis.
    let cost: number;
    if (avg) cost = n - sharesTaken <= shareEpsilon ? c - taken : round((c * w) / n);
    else cost = left <= shareEpsilon ? lot.cost : round((lot.cost * w) / lot.qty);
    const proceeds = sell ? round((row.amount * w) / q) : cost;
    lot.qty = left;
    lot.cost -= cost;
    taken += cost;
    pieces?.push({ ...lot, qty: w, cost });
    if (sell) {
      proceedsGiven += proceeds;
      realized.push({
        sellId: row.id, lotId: lot.id, securityId: row.security_id, date: row.date, acquired: lot.date, qty: w,
        proceeds, cost, gain: proceeds - cost, longTerm: isLongTerm(lot.date, row.date),
      });
    }
    return w;
  };

  if (!average) {
    // Ascending lot id, so picks that add up to more than the sale always resolve the same way.
    for (const p of [...picks].sort((a, b) => a.lotId - b.lotId)) {
      if (remaining <= shareEpsilon) break;
      const lot = lots.find((l) => l.id === p.lotId);
      if (!lot) continue;
      remaining = roundShares(remaining - take(lot, Math.min(p.qty, remaining)));
    }
  }
  for (const lot of lots) {
    if (remaining <= shareEpsilon) break;
    remaining = roundShares(remaining - take(lot, remaining));
  }
  if (remaining > shareEpsilon) {
    warnings.push(`${sell ? "Sale" : "Shares out"} on ${row.date}: ${remaining} shares more than were held`);
    short.push({ id: row.id, date: row.date, action: row.action, qty: q, held: roundShares(n), short: remaining });
    if (sell) {
      // The whole sale's proceeds stay in the gains: what no lot covered is a gain without cost.
      const proceeds = row.amount - proceedsGiven;
      realized.push({
        sellId: row.id, lotId: null, securityId: row.security_id, date: row.date, acquired: row.date, qty: remaining,
        proceeds, cost: 0, gain: proceeds, longTerm: false, note: oversoldNote,
      });
    }
  }
  const kept = lots.filter((l) => l.qty > shareEpsilon);
  if (average && kept.length > 0) {
    const rest = c - taken;
    let s = 0;
    for (const l of kept) s += l.qty;
    let given = 0;
    kept.forEach((l, i) => {
      l.cost = i === kept.length - 1 ? rest - given : round((rest * l.qty) / s);
      given += l.cost;
    });
  }
  return kept;
}

/**
 * The shares a move took come back as the lots they left, with their dates and basis, into the lot they came
 * from when it is still open. Shares the move took beyond the holding (of its `count`) come back as a lot of the
 * shares-in.
 */
function putBack(lots: Lot[], pieces: readonly Lot[], moved: LotRow, count: number): Lot[] {
  let back = 0;
  for (const piece of pieces) {
    back += piece.qty;
    const open = lots.find((l) => l.id === piece.id);
    if (open) {
      open.qty = roundShares(open.qty + piece.qty);
      open.cost += piece.cost;
      continue;
    }
    const at = lots.findIndex((l) => l.date > piece.date || (l.date === piece.date && l.id > piece.id));
    lots.splice(at < 0 ? lots.length : at, 0, { ...piece });
  }
  const rest = roundShares(count - back);
  if (rest > shareEpsilon)
    lots.push({ id: moved.id, securityId: moved.security_id, date: moved.date, qty: rest, cost: round((moved.amount * rest) / count) });
  return lots;
}

function returnCapital(row: LotRow, lots: Lot[], realized: RealizedGain[]): void {
  let t = 0;
  let b = 0;
  for (const l of lots) {
    t += l.qty;
    b += l.cost;
  }
  const a = row.amount;
  if (t <= shareEpsilon || a <= 0) return;
  const applied = Math.min(a, b);
  const excess = a - applied;
  let given = 0;
  lots.forEach((l, i) => {
    const part = i === lots.length - 1 ? applied - given : round((applied * l.qty) / t);
    l.cost -= part;
    given += part;
  });
  if (excess <= 0) return;
  given = 0;
  lots.forEach((l, i) => {
    const part = i === lots.length - 1 ? excess - given : round((excess * l.qty) / t);
    if (part <= 0) return;
    given += part;
    realized.push({
      sellId: row.id, lotId: l.id, securityId: row.security_id, date: row.date, acquired: l.date, qty: 0,
      proceeds: part, cost: 0, gain: part, longTerm: isLongTerm(l.date, row.date), note: retcapNote,
    });
  });
}
