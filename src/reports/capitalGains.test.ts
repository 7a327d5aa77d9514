// Capital gains on both drivers: the wash-sale windows and shared replacement
// shares, grouping by sale, base amounts of a foreign account, returns of
// capital, and the tax-form CSV; then random trades checked against the lot
// engine's own realized rows.
import { afterEach, describe, expect, it } from "vitest";
import type { Db } from "../core/db/db";
import { setFxRate } from "../books/fx";
import { saveInvestmentTxn } from "../investments/investmentTxns";
import { realizedGains } from "../investments/holdings";
import { addDays } from "../money/dates";
import { closeAll, openBooks } from "../testing/books";
import { driverKinds, type DriverKind, type TestFile } from "../testing/drivers";
import { intIn, pick, seeded } from "../testing/random";
import { capitalGains, form8949Csv, shareText, usDate, washSaleNote } from "./capitalGains";

const randomBooksTimeout = 120_000;
const files: TestFile[] = [];
afterEach(() => closeAll(files));

async function books(kind: DriverKind): Promise<Db> {
  const { db } = await openBooks(kind, files);
  await db.exec(`INSERT INTO accounts (id, name, type, currency) VALUES (1, 'Broker', 'investment', 'USD'),
      (2, 'IRA', 'investment', 'USD'), (3, 'Depot', 'investment', 'EUR');
    INSERT INTO securities (id, name, symbol) VALUES (1, 'Acme Corp', 'ACME'), (2, 'Fund', NULL), (3, 'BETA', 'BETA');`);
  return db;
}

const trade = (db: Db, accountId: number, date: string, action: "buy" | "sell" | "retcap", securityId: number, qty: number, price: number, amount?: number) =>
  saveInvestmentTxn(db, { accountId, date, action, securityId, qty, price, amount: amount ?? null });

it.each([
  ["2024-01-05", "01/05/2024"],
  ["VARIOUS", "VARIOUS"],
  ["2024-1-05", "2024-1-05"],
])("usDate(%s) is %s", (text, us) => expect(usDate(text)).toBe(us));

it("writes shares in their shortest form at 6 decimals", () => {
  expect([10, 2.5, 1 / 3, 0.0000004].map(shareText)).toEqual(["10", "2.5", "0.333333", "0"]);
});

describe.each(driverKinds)("capital gains on $name", (kind) => {
  it.each([
    ["10 days after, in another account", 10, 400],
    ["exactly 30 days after", 30, 400],
    ["31 days after", 31, 0],
    ["exactly 30 days before", -30, 400],
    ["31 days before", -31, 0],
    // The IRA's own 2-for-1 split makes its 4 shares 8 shares of the sale's day.
    ["10 days before, in another account that records a split before the sale", -10, 800, "2024-02-25"],
  ] as Array<[string, number, number, string?]>)("a loss sale with a buy of 4 shares %s", async (_name, offset, disallowed, split) => {
    const db = await books(kind);
    await trade(db, 1, "2024-01-02", "buy", 1, 10, 10);
    await trade(db, 1, "2024-03-01", "sell", 1, 10, 9); // gain -10.00
    await trade(db, 2, addDays("2024-03-01", offset), "buy", 1, 4, 9);
    if (split) await saveInvestmentTxn(db, { accountId: 2, date: split, action: "split", securityId: 1, qty: 2 });
    const r = await capitalGains(db, "2024-01-01", "2024-12-31", { accountId: 1 });
    expect(r.rows).toHaveLength(1);
    expect(r.rows[0]).toMatchObject({
      gain: -1000, adjustment: disallowed, adjustmentBase: disallowed, code: disallowed ? "W" : "",
      reportableBase: -1000 + disallowed, note: disallowed ? washSaleNote : null,
    });
    expect(r.total.washSales).toBe(disallowed ? 1 : 0);
  });

  it("never counts a sale's own lot, counts shares sold elsewhere, and uses replacement shares up", async () => {
    const db = await books(kind);
    await trade(db, 1, "2024-03-01", "buy", 1, 10, 10);
    await trade(db, 1, "2024-03-06", "sell", 1, 5, 8); // loss over its own lot only
    await trade(db, 2, "2024-03-10", "buy", 1, 5, 8); // replaces the first loss though sold the next day
    await trade(db, 2, "2024-03-11", "sell", 1, 5, 8.5);
    await trade(db, 1, "2024-03-20", "sell", 1, 5, 8); // the 5 replacement shares are used up
    const r = await capitalGains(db, "2024-01-01", "2024-12-31");
    expect(r.rows.map((x) => [x.sold, x.accountId, x.gain, x.adjustment, x.code])).toEqual([
      ["2024-03-06", 1, -1000, 1000, "W"], ["2024-03-11", 2, 250, 0, ""], ["2024-03-20", 1, -1000, 0, ""],
    ]);
  });

  it("keeps code W with no base adjustment when a native loss is a base gain, and writes 0 in the CSV", async () => {
    const db = await books(kind);
    await setFxRate(db, "EUR", "2024-01-01", 1);
    await setFxRate(db, "EUR", "2024-05-01", 2);
    await trade(db, 3, "2024-01-10", "buy", 3, 10, 10);
    await trade(db, 3, "2024-05-10", "sell", 3, 10, 9); // -10.00 EUR, +80.00 USD
    await trade(db, 1, "2024-05-12", "buy", 3, 10, 5);
    const r = await capitalGains(db, "2024-01-01", "2024-12-31", { accountId: 3 });
    expect(r.rows[0]).toMatchObject({ currency: "EUR", gain: -1000, proceedsBase: 18000, costBase: 10000, code: "W", adjustment: 1000, adjustmentBase: 0, reportableBase: 8000 });
    const line = form8949Csv(r).split("\r\n")[1]!.split(",");
    expect(line.slice(0, 10)).toEqual(["I", "Short-term", "10 sh BETA", "01/10/2024", "05/10/2024", "180.00", "100.00", "W", "0.00", "80.00"]);
  });

  it("groups by sale and term, shows VARIOUS, and writes the tax-form CSV with every total line", async () => {
    const db = await books(kind);
    await trade(db, 1, "2022-01-10", "buy", 1, 2, 10);
    await trade(db, 1, "2022-02-10", "buy", 1, 3, 20);
    await trade(db, 1, "2023-12-01", "buy", 1, 1, 40);
    await trade(db, 1, "2024-03-01", "sell", 1, 6, 30); // two long lots and one short
    await trade(db, 1, "2024-03-02", "buy", 2, 4, 5);
    await trade(db, 1, "2024-04-02", "sell", 2, 4, 6);
    const bySale = await capitalGains(db, "2024-01-01", "2024-12-31", { group: "sale" });
    expect(bySale.rows.map((x) => [x.term, x.description, x.acquired, x.sold, x.qty, x.costBase, x.proceedsBase])).toEqual([
      ["short", "1 sh ACME (Acme Corp)", "2023-12-01", "2024-03-01", 1, 4000, 3000],
      ["short", "4 sh Fund", "2024-03-02", "2024-04-02", 4, 2000, 2400],
      ["long", "5 sh ACME (Acme Corp)", "VARIOUS", "2024-03-01", 5, 8000, 15000],
    ]);
    expect(form8949Csv(bySale)).toBe(
      [
        "Part,Term,(a) Description of property,(b) Date acquired,(c) Date sold or disposed of,(d) Proceeds (USD),(e) Cost or other basis (USD),(f) Code,(g) Adjustment,(h) Gain or (loss) (USD),Account,Symbol,Shares,Currency,Proceeds (native),Cost (native),Gain (native),Note",
        "I,Short-term,1 sh ACME (Acme Corp),12/01/2023,03/01/2024,30.00,40.00,,,-10.00,Broker,ACME,1,USD,30.00,40.00,-10.00,",
        "I,Short-term,4 sh Fund,03/02/2024,04/02/2024,24.00,20.00,,,4.00,Broker,,4,USD,24.00,20.00,4.00,",
        ",Total short-term,,,,54.00,60.00,,,-6.00,,,,,,,,",
        "II,Long-term,5 sh ACME (Acme Corp),VARIOUS,03/01/2024,150.00,80.00,,,70.00,Broker,ACME,5,USD,150.00,80.00,70.00,",
        ",Total long-term,,,,150.00,80.00,,,70.00,,,,,,,,",
        ",Net capital gain (loss),,,,204.00,140.00,,,64.00,,,,,,,,",
        "",
      ].join("\r\n"),
    );
    expect(bySale.bySecurity.map((s) => [s.symbol ?? s.name, s.short, s.long, s.total])).toEqual([["ACME", -1000, 7000, 6000], ["Fund", 400, 0, 400]]);
    const byLot = await capitalGains(db, "2024-01-01", "2024-12-31");
    expect(byLot.rows.filter((x) => x.term === "long").map((x) => x.acquired)).toEqual(["2022-01-10", "2022-02-10"]);
  });

  it("keeps the long-term total line without long rows, and shows capital returned above basis", async () => {
    const db = await books(kind);
    await trade(db, 1, "2024-01-02", "buy", 1, 10, 1);
    await trade(db, 1, "2024-02-01", "retcap", 1, 0, 0, 1500); // 15.00 back on a 10.00 basis
    const r = await capitalGains(db, "2024-01-01", "2024-12-31");
    expect(r.rows.map((x) => [x.description, x.qty, x.costBase, x.proceedsBase, x.note])).toEqual([
      ["0 sh ACME (Acme Corp)", 0, 0, 500, "Return of capital in excess of basis"],
    ]);
    expect(form8949Csv(r).split("\r\n").slice(-3)).toEqual([",Total long-term,,,,0.00,0.00,,,0.00,,,,,,,,", ",Net capital gain (loss),,,,5.00,0.00,,,5.00,,,,,,,,", ""]);
  });

  // Broker and IRA each buy 10 at 100.00 and record a 2-for-1 split on their own days; Broker sells its 20.
  it.each([
    { case: "once each", iraSplits: ["2024-02-09"] },
    { case: "twice by mistake in the IRA", iraSplits: ["2024-02-09", "2024-02-10"] },
  ])("reports a sale after one split recorded by each account, $case, by the seller's own records", async ({ iraSplits }) => {
    const db = await books(kind);
    for (const accountId of [1, 2]) await trade(db, accountId, "2024-01-02", "buy", 1, 10, 100);
    for (const [accountId, date] of [[1, "2024-02-01"], ...iraSplits.map((d) => [2, d] as const)] as const)
      await saveInvestmentTxn(db, { accountId, date, action: "split", securityId: 1, qty: 2 });
    await trade(db, 1, "2024-03-01", "sell", 1, 20, 53);
    const r = await capitalGains(db, "2024-01-01", "2024-12-31");
    expect(r.rows.map((x) => [x.accountId, x.qty, x.proceeds, x.cost, x.gain, x.note])).toEqual([[1, 20, 106000, 100000, 6000, null]]);
    expect(form8949Csv(r).split("\r\n")[1]).toBe(
      "I,Short-term,20 sh ACME (Acme Corp),01/02/2024,03/01/2024,1060.00,1000.00,,,60.00,Broker,ACME,20,USD,1060.00,1000.00,60.00,",
    );
  });

  it("matches the lot engine's realized rows on random trades", async () => {
    const db = await books(kind);
    const rand = seeded(Number(process.env.GAINS_SEED ?? 5110));
    console.log(`capital gains seed ${process.env.GAINS_SEED ?? 5110}`);
    const held = new Map<string, number>();
    for (let i = 0; i < 60; i++) {
      const accountId = pick(rand, [1, 2]);
      const securityId = pick(rand, [1, 2, 3]);
      const key = `${accountId}|${securityId}`;
      const date = addDays("2023-01-01", i * 9);
      const have = held.get(key) ?? 0;
      if (have > 0 && rand() < 0.45) {
        const qty = Math.min(have, intIn(rand, 1, 8));
        await trade(db, accountId, date, "sell", securityId, qty, intIn(rand, 5, 30));
        held.set(key, have - qty);
      } else {
        const qty = intIn(rand, 1, 10);
        await trade(db, accountId, date, "buy", securityId, qty, intIn(rand, 5, 30));
        held.set(key, have + qty);
      }
    }
    const lots = await realizedGains(db, "2023-03-01", "2024-03-31");
    const r = await capitalGains(db, "2023-03-01", "2024-03-31");
    expect(r.rows).toHaveLength(lots.length);
    expect(r.total.gain).toBe(lots.reduce((s, x) => s + x.gain, 0));
    expect(r.total.reportable).toBe(r.total.gain + r.total.adjustment);
    for (const x of r.rows) expect(x.adjustment).toBeLessThanOrEqual(Math.max(0, -x.gain));
    const bySale = await capitalGains(db, "2023-03-01", "2024-03-31", { group: "sale" });
    const money = (t: typeof r.total) => [t.proceeds, t.cost, t.gain, t.adjustment, t.reportable];
    expect(money(bySale.total)).toEqual(money(r.total));
  }, randomBooksTimeout);
});
