// The lot engine on hand-made histories (first in first out with picks, average
// cost, splits, returns of capital, rounding per piece, rows past the as-of
// date) and on seeded random histories, where shares and cost must be
// conserved: what went in is what is held plus what went out, on both methods.
import { describe, expect, it } from "vitest";
import { intIn, pick, seeded } from "../testing/random";
import { lotsAtDates, oversoldNote, retcapNote, runLots, type LotRow, type Picks } from "./lots";

let nextId = 1;
function row(date: string, action: string, qty: number, amount: number, security_id = 1, id = nextId++): LotRow {
  return { id, date, action, security_id, qty, amount };
}
const picks = (entries: Array<[number, Array<[number, number]>]>): Picks =>
  new Map(entries.map(([sell, list]) => [sell, list.map(([lotId, qty]) => ({ lotId, qty }))]));
const brief = (r: { lotId: number | null; qty: number; proceeds: number; cost: number; gain: number }) => [
  r.lotId, r.qty, r.proceeds, r.cost, r.gain,
];
const lotsOf = (res: ReturnType<typeof runLots>, sec = 1) => (res.open.get(sec) ?? []).map((l) => [l.id, l.qty, l.cost]);

const twoLots = () => [row("2024-01-02", "buy", 10, 1000, 1, 1), row("2024-02-01", "buy", 10, 1500, 1, 2)];

describe("lot engine", () => {
  it.each([
    {
      name: "first in first out across two lots",
      rows: [...twoLots(), row("2024-03-01", "sell", 15, 3000, 1, 3)],
      method: "fifo",
      realized: [[1, 10, 2000, 1000, 1000], [2, 5, 1000, 750, 250]],
      open: [[2, 5, 750]],
    },
    {
      name: "average cost re-spreads what is left by shares",
      rows: [...twoLots(), row("2024-03-01", "sell", 5, 1000, 1, 3)],
      method: "average",
      realized: [[1, 5, 1000, 625, 375]],
      open: [[1, 5, 625], [2, 10, 1250]],
    },
    {
      name: "picks first, then the oldest lots; a pick larger than its lot takes the lot",
      rows: [row("2024-01-01", "buy", 5, 500, 1, 1), row("2024-01-02", "buy", 5, 600, 1, 2),
        row("2024-01-03", "buy", 5, 700, 1, 3), row("2024-03-01", "sell", 8, 1600, 1, 4)],
      picks: picks([[4, [[3, 8]]]]),
      method: "fifo",
      realized: [[3, 5, 1000, 700, 300], [1, 3, 600, 300, 300]],
      open: [[1, 2, 200], [2, 5, 600]],
    },
    {
      name: "average cost ignores picks",
      rows: [...twoLots(), row("2024-03-01", "sell", 5, 1000, 1, 3)],
      picks: picks([[3, [[2, 5]]]]),
      method: "average",
      realized: [[1, 5, 1000, 625, 375]],
      open: [[1, 5, 625], [2, 10, 1250]],
    },
    {
      name: "a pick of a closed or later lot is skipped",
      rows: [row("2024-01-01", "buy", 2, 200, 1, 1), row("2024-01-02", "sell", 2, 300, 1, 2),
        row("2024-01-03", "buy", 4, 400, 1, 3), row("2024-01-04", "sell", 1, 150, 1, 4), row("2024-02-01", "buy", 1, 100, 1, 5)],
      picks: picks([[4, [[1, 1], [5, 1]]]]),
      method: "fifo",
      realized: [[1, 2, 300, 200, 100], [3, 1, 150, 100, 50]],
      open: [[3, 3, 300], [5, 1, 100]],
    },
    {
      name: "proceeds are rounded per piece without a remainder",
      rows: [row("2024-01-01", "buy", 1, 10, 1, 1), row("2024-01-02", "buy", 1, 10, 1, 2),
        row("2024-01-03", "buy", 1, 10, 1, 3), row("2024-02-01", "sell", 3, 100, 1, 4)],
      method: "fifo",
      realized: [[1, 1, 33, 10, 23], [2, 1, 33, 10, 23], [3, 1, 33, 10, 23]],
      open: [],
    },
    {
      name: "a two-for-one split doubles shares and keeps cost; 1.5 on 3 shares gives 4.5",
      rows: [row("2024-01-01", "buy", 10, 1000, 1, 1), row("2024-01-01", "buy", 3, 300, 1, 2),
        row("2024-02-01", "split", 2, 0, 1, 3), row("2024-03-01", "split", 0.75, 0, 1, 4)],
      method: "fifo",
      realized: [],
      open: [[1, 15, 1000], [2, 4.5, 300]],
    },
    {
      name: "a return of capital within the basis lowers cost by shares",
      rows: [row("2024-01-01", "buy", 10, 600, 1, 1), row("2024-01-02", "buy", 30, 1000, 1, 2),
        row("2024-06-01", "retcap", 0, 1000, 1, 3)],
      method: "fifo",
      realized: [],
      open: [[1, 10, 350], [2, 30, 250]],
    },
    {
      name: "a return of capital beyond the basis: the excess is a gain per lot",
      rows: [row("2024-01-01", "buy", 10, 1000, 1, 1), row("2024-01-02", "buy", 10, 1000, 1, 2),
        row("2024-06-01", "retcap", 0, 2500, 1, 3)],
      method: "fifo",
      realized: [[1, 0, 250, 0, 250], [2, 0, 250, 0, 250]],
      open: [[1, 10, 0], [2, 10, 0]],
    },
    {
      name: "shares out take shares and cost without a gain row",
      rows: [...twoLots(), row("2024-03-01", "shrsout", 12, 0, 1, 3)],
      method: "fifo",
      realized: [],
      open: [[2, 8, 1200]],
    },
    {
      name: "shares in with a cost of their own open a lot at that cost beside a shares-out of the same count and day",
      rows: [row("2022-01-05", "buy", 10, 100000, 1, 1), row("2024-01-10", "shrsout", 10, 0, 1, 2),
        row("2024-01-10", "shrsin", 10, 120000, 1, 3), row("2024-06-01", "sell", 10, 130000, 1, 4)],
      method: "fifo",
      realized: [[3, 10, 130000, 120000, 10000]],
      terms: [["2024-01-10", false]],
      open: [],
    },
    {
      name: "a move whose shares-in keeps the count the screens show, its shares-out the whole holding, keeps its lots",
      rows: [row("2023-01-05", "buy", 52.34567891, 500000, 1, 1), row("2024-06-01", "shrsout", 52.34567891, 0, 1, 2),
        row("2024-06-01", "shrsin", 52.3457, 0, 1, 3), row("2024-07-01", "sell", 52.34567891, 550000, 1, 4)],
      method: "fifo",
      realized: [[1, 52.34567891, 550000, 500000, 50000]],
      terms: [["2023-01-05", true]],
      open: [],
    },
    {
      name: "a split on the day of a buy comes first, whatever the ids: the buy is of new shares",
      rows: [row("2024-03-01", "buy", 10, 100000, 1, 1), row("2024-03-01", "split", 2, 0, 1, 2),
        row("2024-03-01", "split", 2, 0, 2, 3), row("2024-03-01", "buy", 10, 100000, 2, 4)],
      method: "fifo",
      realized: [],
      open: [[1, 10, 100000]],
      other: [[4, 10, 100000]],
    },
    {
      name: "a zero-share buy is dropped at the next sale; a zero-share sale takes nothing",
      rows: [row("2024-01-01", "buy", 0, 50, 1, 1), row("2024-01-02", "buy", 4, 400, 1, 2),
        row("2024-02-01", "sell", 0, 0, 1, 3)],
      method: "fifo",
      realized: [],
      open: [[2, 4, 400]],
    },
  ] as Array<{ name: string; rows: LotRow[]; picks?: Picks; method: string; realized: unknown[]; terms?: unknown[]; open: unknown[]; other?: unknown[] }>)(
    "$name", ({ rows, picks: p, method, realized, terms, open, other }) => {
    const res = runLots(rows, p ?? new Map(), "9999-12-31", method);
    expect(res.realized.map(brief)).toEqual(realized);
    if (terms) expect(res.realized.map((r) => [r.acquired, r.longTerm])).toEqual(terms);
    expect(lotsOf(res)).toEqual(open);
    if (other) expect(lotsOf(res, 2)).toEqual(other);
    expect(res.warnings).toEqual([]);
  });

  it("marks returns of capital, terms across a leap year, and ignores rows after the as-of date", () => {
    const rows = [row("2023-02-28", "buy", 2, 200, 1, 1), row("2024-02-28", "sell", 1, 150, 1, 2),
      row("2024-02-29", "sell", 1, 150, 1, 3), row("2024-03-01", "buy", 1, 100, 1, 4)];
    expect(runLots(rows).realized.map((r) => r.longTerm)).toEqual([false, true]);
    expect(lotsOf(runLots(rows, new Map(), "2024-02-28"))).toEqual([[1, 1, 100]]);
    // Same date: by id, whatever the order given.
    const sameDay = [row("2024-01-01", "sell", 1, 100, 1, 9), row("2024-01-01", "buy", 1, 50, 1, 8)];
    expect(runLots(sameDay).realized.map(brief)).toEqual([[8, 1, 100, 50, 50]]);
    const retcap = runLots([row("2024-01-01", "buy", 1, 100, 1, 1), row("2024-02-01", "retcap", 0, 150, 1, 2)]);
    expect(retcap.realized[0]).toMatchObject({ sellId: 2, lotId: 1, note: retcapNote, longTerm: false });
    // Every security named gets an entry, in first-seen order, even one with dividends only.
    const order = runLots([row("2024-01-02", "div", 0, 5, 7, 20), row("2024-01-01", "buy", 1, 1, 3, 21)]);
    expect([...order.open.keys()]).toEqual([3, 7]);
  });

  it("skips a split without a ratio above 0 and keeps the proceeds of shares sold beyond the holding", () => {
    const split = runLots([row("2024-01-01", "buy", 10, 1000, 1, 1), row("2024-02-01", "split", 0, 0, 1, 2),
      row("2024-02-02", "split", -2, 0, 1, 3)]);
    expect(lotsOf(split)).toEqual([[1, 10, 1000]]);
    expect(split.warnings).toHaveLength(2);
    const over = runLots([row("2024-01-01", "buy", 10, 1000, 1, 1), row("2024-02-01", "sell", 15, 3000, 1, 2)]);
    expect(over.realized.map(brief)).toEqual([[1, 10, 2000, 1000, 1000], [null, 5, 1000, 0, 1000]]);
    expect(over.realized[1]!.note).toBe(oversoldNote);
    expect(over.warnings).toEqual(["Sale on 2024-02-01: 5 shares more than were held"]);
    expect(over.realized.reduce((s, r) => s + r.proceeds, 0)).toBe(3000);
  });

  it.each([
    ["fifo", "out first", [[1, 3, 45000, 30000, 15000]], [[2, 4, 50000]]],
    ["fifo", "in first", [[1, 3, 45000, 30000, 15000]], [[2, 4, 50000]]],
    ["average", "out first", [[1, 3, 45000, 34286, 10714]], [[2, 4, 45714]]],
    ["average", "in first", [[1, 3, 45000, 34286, 10714]], [[2, 4, 45714]]],
  ])("moves shares out and back in within the account with their lots' dates and basis (%s, %s)", (method, order, realized, open) => {
    const moved = 5.58049;
    const move = order === "out first"
      ? [row("2024-06-01", "shrsout", moved, 0, 1, 3), row("2024-06-01", "shrsin", moved, 0, 1, 4)]
      : [row("2024-06-01", "shrsin", moved, 0, 1, 3), row("2024-06-01", "shrsout", moved, 0, 1, 4)];
    const rows = [row("2023-01-05", "buy", 3, 30000, 1, 1), row("2024-01-05", "buy", 4, 50000, 1, 2), ...move];
    const held = runLots(rows, new Map(), "9999-12-31", method);
    expect(held.open.get(1)!.reduce((s, l) => s + l.cost, 0)).toBe(80000);
    const res = runLots([...rows, row("2024-07-01", "sell", 3, 45000, 1, 5)], new Map(), "9999-12-31", method);
    expect(res.realized.map(brief)).toEqual(realized);
    expect(res.realized.map((r) => [r.acquired, r.longTerm])).toEqual([["2023-01-05", true]]);
    expect(lotsOf(res)).toEqual(open);
  });

  it.each([1, 2, 3, 4, 5, 6])("conserves shares and cost on random histories (seed %i)", (seed) => {
    const rand = seeded(seed);
    for (const method of ["fifo", "average"]) {
      const rows: LotRow[] = [];
      const sellPicks = new Map<number, Array<{ lotId: number; qty: number }>>();
      const held = new Map<number, number>();
      let sharesIn = 0;
      let costIn = 0;
      for (let i = 1; i <= 120; i++) {
        const sec = intIn(rand, 1, 3);
        const date = `2024-${String(1 + Math.floor(i / 11)).padStart(2, "0")}-${String(1 + (i % 28)).padStart(2, "0")}`;
        const action = pick(rand, ["buy", "buy", "reinv", "shrsin", "sell", "sell", "shrsout", "retcap", "div"]);
        const qty = intIn(rand, 1, 4000) / 100;
        const amount = intIn(rand, 0, 500_000);
        rows.push({ id: i, date, action, security_id: sec, qty, amount });
        if (action === "sell" && rand() < 0.5) {
          const lots = rows.filter((r) => ["buy", "reinv", "shrsin"].includes(r.action));
          if (lots.length) sellPicks.set(i, [{ lotId: pick(rand, lots).id, qty: intIn(rand, 1, 2000) / 100 }]);
        }
      }
      // Replay order is date then id; walk it the same way to know holdings along the way.
      const sorted = [...rows].sort((a, b) => (a.date < b.date ? -1 : a.date > b.date ? 1 : a.id - b.id));
      for (const r of sorted) {
        const h = held.get(r.security_id) ?? 0;
        if (["buy", "reinv", "shrsin"].includes(r.action)) {
          sharesIn += r.qty;
          costIn += r.amount;
          held.set(r.security_id, h + r.qty);
        } else if (r.action === "sell" || r.action === "shrsout") {
          held.set(r.security_id, Math.max(0, h - r.qty));
        } else if (r.action === "retcap" && h > 1e-9) {
          costIn -= r.amount; // excess rows add back what exceeded the basis
        }
      }
      const res = runLots(rows, sellPicks, "9999-12-31", method);
      // Shares-out leave no row: replay them as zero-proceeds sales to see the cost they took.
      const asSales = runLots(rows.map((r) => (r.action === "shrsout" ? { ...r, action: "sell", amount: 0 } : r)), sellPicks, "9999-12-31", method);
      let sharesHeld = 0;
      let costHeld = 0;
      for (const lots of res.open.values())
        for (const l of lots) {
          sharesHeld += l.qty;
          costHeld += l.cost;
        }
      const covered = asSales.realized.filter((r) => r.lotId !== null && !r.note);
      const sharesOut = covered.reduce((s, r) => s + r.qty, 0);
      const costOut = covered.reduce((s, r) => s + r.cost, 0);
      const excess = res.realized.filter((r) => r.note === retcapNote).reduce((s, r) => s + r.proceeds, 0);
      expect(sharesHeld + sharesOut, `shares, ${method}`).toBeCloseTo(sharesIn, 4);
      expect(costHeld + costOut, `cost, ${method}`).toBe(costIn + excess);
      // Every sale's proceeds appear in full (within a unit per piece), shortfall included.
      for (const sale of rows.filter((r) => r.action === "sell")) {
        const parts = res.realized.filter((r) => r.sellId === sale.id);
        const total = parts.reduce((s, r) => s + r.proceeds, 0);
        if (parts.some((p) => p.lotId === null)) expect(total).toBe(sale.amount);
        else if (parts.length) expect(Math.abs(total - (sale.amount * parts.reduce((s, p) => s + p.qty, 0)) / sale.qty)).toBeLessThanOrEqual(parts.length);
      }
    }
  });

  it("gives at each date what a replay as of that date leaves open", () => {
    const rand = seeded(11);
    const rows: LotRow[] = Array.from({ length: 60 }, (_, i) =>
      row(`2024-${String(1 + (i % 12)).padStart(2, "0")}-15`, pick(rand, ["buy", "sell", "split", "retcap"]),
        intIn(rand, 1, 30) / 10, intIn(rand, 1, 9999), intIn(rand, 1, 2), 100 + i));
    const dates = ["2024-06-30", "2024-01-31", "2024-12-31"];
    const seen = new Map<string, string>();
    lotsAtDates(rows, new Map(), dates, "average", (d, open) => seen.set(d, JSON.stringify([...open])));
    for (const d of dates) expect(seen.get(d)).toBe(JSON.stringify([...runLots(rows, new Map(), d, "average").open]));
  });
});
