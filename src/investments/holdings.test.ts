// Holdings, prices by date, market values by date and realized gains on both
// drivers, checked against a reference computed here from a seeded random
// history; the statement comparison and its adjustments; and the kept replays,
// which must follow every change, undo and rollback of the investment tables.
import { afterEach, describe, expect, it } from "vitest";
import { BulkBuffer } from "../core/db/bulk";
import type { Db } from "../core/db/db";
import { installUndoJournal, undoStep } from "../core/db/undo";
import { saveTransaction } from "../books/transactions";
import { toMinor } from "../money/currency";
import { monthEnd } from "../money/dates";
import { closeAll, openBooks } from "../testing/books";
import { driverKinds, type DriverKind, type TestFile } from "../testing/drivers";
import { intIn, pick, seeded } from "../testing/random";
import type { InvestmentAction } from "./actions";
import { investmentValuesByDate, listHoldings, loadPriceLookup, openLots, realizedGains } from "./holdings";
import { deleteInvestmentTxn, saveInvestmentTxn, writeInvestmentTxn } from "./investmentTxns";
import { addHoldingAdjustments, adjustmentMemo, compareHoldings } from "./matchHoldings";
import { setPrice } from "./prices";

const files: TestFile[] = [];
afterEach(() => closeAll(files));

async function setup(kind: DriverKind) {
  const { db, file } = await openBooks(kind, files);
  await db.exec(`INSERT INTO accounts (id, name, type, currency) VALUES (1, 'Brokerage', 'investment', 'USD'),
      (2, 'Yen Broker', 'investment', 'JPY'), (3, 'Checking', 'checking', 'USD');
    INSERT INTO securities (id, name, symbol) VALUES (1, 'Apple', 'AAPL'), (2, 'Acme Fund', NULL), (3, 'Bond', 'BND');`);
  return { db, file };
}

const buy = (db: Db, accountId: number, securityId: number, date: string, qty: number, price: number, action: InvestmentAction = "buy") =>
  saveInvestmentTxn(db, { accountId, securityId, date, action, qty, price });

describe.each(driverKinds)("holdings on $name", (kind) => {
  it("prices a security by the last stored or trade price on or before the date, in every account", async () => {
    const { db } = await setup(kind);
    await buy(db, 1, 1, "2024-03-01", 1, 12.5);
    await setPrice(db, 1, "2024-02-01", 13);
    await setPrice(db, 3, "2024-05-01", 99);
    await buy(db, 1, 3, "2024-05-01", 1, 98); // the stored price of the same date wins
    await saveInvestmentTxn(db, { accountId: 2, securityId: 1, date: "2024-01-01", action: "shrsin", qty: 4, price: 11, amount: 4400 });
    const price = await loadPriceLookup(db);
    expect(["2024-03-15", "2024-02-15", "2024-01-15"].map((d) => price(1, d))).toEqual([12.5, 13, 0]);
    expect([price(3, "2024-05-01"), price(2, "2024-05-01")]).toEqual([99, 0]);
    // Account 2 values its Apple shares with account 1's trade price, in yen.
    const yen = (await listHoldings(db, 2))[0]!;
    expect(yen).toMatchObject({ accountId: 2, securityId: 1, currency: "JPY", qty: 4, cost: 4400, price: 12.5, value: 50, gain: -4350 });
  });

  it.each([
    {
      case: "a split between a trade price and the valuation date",
      stored: [],
      splits: [["2024-03-01", 2]],
      prices: { "2024-02-15": 20, "2024-03-01": 10, "2024-12-31": 10 },
      holding: { qty: 200, price: 10, value: 200000, cost: 200500 },
      values: [200000, 200000],
    },
    {
      case: "a stored price before the split, and one entered after it",
      stored: [["2024-02-01", 300], ["2024-03-20", 160]],
      splits: [["2024-03-01", 2]],
      prices: { "2024-02-15": 300, "2024-03-10": 150, "2024-03-20": 160 },
      holding: { qty: 200, price: 160, value: 3200000, cost: 200500 },
      values: [3000000, 3200000],
    },
    {
      case: "two splits",
      stored: [],
      splits: [["2024-03-01", 2], ["2024-03-15", 3]],
      prices: { "2024-02-15": 20, "2024-03-01": 10, "2024-03-15": 20 / 6, "2024-12-31": 20 / 6 },
      holding: { qty: 600, price: 20 / 6, value: 200000, cost: 200500 },
      values: [200000, 200000],
    },
  ] as const)("keeps a holding's value across $case", async ({ stored, splits, prices, holding, values }) => {
    const { db } = await setup(kind);
    await saveInvestmentTxn(db, { accountId: 1, securityId: 1, date: "2024-01-10", action: "buy", qty: 100, price: 20, fee: 500 });
    for (const [date, ratio] of splits) await saveInvestmentTxn(db, { accountId: 1, securityId: 1, date, action: "split", qty: ratio });
    for (const [date, price] of stored) await setPrice(db, 1, date, price);
    const price = await loadPriceLookup(db);
    expect(Object.fromEntries(Object.keys(prices).map((d) => [d, price(1, d, 1)]))).toEqual(prices);
    expect(await listHoldings(db, 1)).toMatchObject([holding]);
    expect((await investmentValuesByDate(db, ["2024-02-29", "2024-03-31"])).get(1)).toEqual(values);
    // Shares matched in after the splits cost what the lookup gives.
    await addHoldingAdjustments(db, 1, [{ securityId: 1, name: "Apple", symbol: "AAPL", have: 0, want: 0, diff: 3 }], "2024-12-31");
    expect(await db.get("SELECT amount FROM inv_txns WHERE action = 'shrsin'")).toEqual({ amount: toMinor(3 * holding.price, "USD") });
  });

  // Account 1 (Brokerage) and account 4 (IRA) trade, split and hold as each case says.
  const split = (accountId: number, date: string, qty = 2) => ({ accountId, securityId: 1, date, action: "split" as const, qty });
  const trade = (accountId: number, date: string, action: "buy" | "sell" | "reinv", qty: number, price: number) =>
    ({ accountId, securityId: 1, date, action, qty, price });
  const first = trade(1, "2024-01-10", "buy", 100, 20);
  const moveOut = (accountId: number, date: string, qty: number) => ({ accountId, securityId: 1, date, action: "shrsout" as const, qty });
  const moveIn = (accountId: number, date: string, qty: number, amount: number) =>
    ({ accountId, securityId: 1, date, action: "shrsin" as const, qty, amount });
  const both = (qty: number) => [trade(1, "2024-01-02", "buy", qty, 100), trade(4, "2024-01-02", "buy", qty, 100)];
  it.each([
    {
      case: "a split recorded in one account, after another account's later trade at the old price",
      rows: [first, split(1, "2024-03-01"), trade(4, "2024-02-01", "buy", 10, 20), trade(4, "2024-02-15", "sell", 10, 20)],
      stored: [],
      held: [[1, 200, 200000]],
    },
    {
      case: "one split recorded by two accounts on different days",
      rows: [first, split(1, "2024-03-01"), trade(4, "2024-01-20", "buy", 10, 20), split(4, "2024-03-02")],
      stored: [["2024-02-01", 20]],
      held: [[1, 200, 200000], [4, 20, 20000]],
    },
    {
      case: "two splits of the same ratio, each recorded by both accounts",
      rows: [
        first, split(1, "2024-03-01"), split(1, "2024-06-03"), trade(4, "2024-01-20", "buy", 10, 20),
        split(4, "2024-03-04"), split(4, "2024-06-01"),
      ],
      stored: [["2024-02-01", 20]],
      held: [[1, 400, 200000], [4, 40, 20000]],
    },
    {
      // Each account's own records give its shares; the trade price of the other account's split shares, quoted
      // before this account records any split, values its shares as they are.
      case: "a split recorded in one account, of shares another account holds without recording it",
      rows: [first, trade(4, "2024-01-20", "buy", 10, 20), trade(4, "2024-02-01", "reinv", 1, 22), split(4, "2024-03-01")],
      stored: [],
      held: [[1, 100, 220000], [4, 22, 24200]],
    },
    {
      case: "Brokerage reinvests and records a 2-for-1 split, Retirement records none",
      rows: [trade(1, "2024-01-02", "buy", 20, 100), trade(4, "2024-01-02", "buy", 10, 100), trade(4, "2024-02-01", "reinv", 1, 110), split(4, "2024-03-01")],
      stored: [],
      held: [[1, 20, 220000], [4, 22, 121000]],
    },
    {
      case: "one 2-for-1 split recorded by each account on its own day",
      rows: [...both(10), split(1, "2024-02-01"), split(4, "2024-02-09")],
      stored: [],
      held: [[1, 20, 100000], [4, 20, 100000]],
    },
    {
      case: "one split written 1/3 in one account and 0.333333 in the other",
      rows: [...both(30), split(1, "2024-02-01", 1 / 3), split(4, "2024-02-01", 0.333333)],
      stored: [],
      held: [[1, 10, 300000], [4, 9.99999, 300000]],
    },
    {
      case: "one split written 4/3 in one account and 1.3333 in the other",
      rows: [...both(30), split(1, "2024-02-01", 4 / 3), split(4, "2024-02-01", 1.3333)],
      stored: [],
      held: [[1, 40, 300000], [4, 39.999, 300000]],
    },
    {
      case: "a split's new shares booked as shares in at no cost in one account, the split recorded in the other",
      rows: [...both(10), { accountId: 1, securityId: 1, date: "2024-02-01", action: "shrsin" as const, qty: 10 }, split(4, "2024-02-01")],
      stored: [["2024-02-15", 50]],
      held: [[1, 20, 100000], [4, 20, 100000]],
    },
    {
      case: "a split recorded twice by mistake in one account",
      rows: [...both(10), split(1, "2024-02-01"), split(4, "2024-02-09"), split(4, "2024-02-10")],
      stored: [],
      held: [[1, 20, 100000], [4, 40, 100000]],
    },
    // A price dated on or after any account's record of a split is one of the new shares, in every account that
    // records the split; between the two records, the IRA holds the old shares at twice that price.
    {
      case: "one 2-for-1 split recorded eleven days apart, a price stored between the records",
      rows: [...both(10), split(1, "2024-02-01"), split(4, "2024-02-12")],
      stored: [["2024-02-05", 52]],
      held: [[1, 20, 104000], [4, 20, 104000]],
      between: ["2024-02-06", [104000, 104000]],
    },
    {
      case: "one 2-for-1 split recorded eleven days apart, a reinvestment at 50.00 between the records",
      rows: [...both(10), split(1, "2024-02-01"), trade(1, "2024-02-05", "reinv", 1, 50), split(4, "2024-02-12")],
      stored: [],
      held: [[1, 21, 105000], [4, 20, 100000]],
      between: ["2024-02-06", [105000, 100000]],
    },
    // A trade's price is one of the shares its own account holds that day: the IRA, whose broker records the split
    // later, reinvests at the old price until it does.
    {
      case: "one 2-for-1 split recorded eleven days apart, a reinvestment at the old 100.00 in the later account between",
      rows: [...both(10), split(1, "2024-02-01"), trade(4, "2024-02-05", "reinv", 0.5, 100), split(4, "2024-02-12")],
      stored: [],
      held: [[1, 20, 100000], [4, 21, 105000]],
      between: ["2024-02-06", [100000, 105000]],
    },
    {
      case: "one reverse split written 1/3 in one account and 0.333333 a week later in the other, a price between",
      rows: [...both(30), split(1, "2024-02-01", 1 / 3), split(4, "2024-02-08", 0.333333)],
      stored: [["2024-02-05", 310]],
      held: [[1, 10, 310000], [4, 9.99999, 310000]],
      between: ["2024-02-06", [310000, 310000]],
    },
    {
      case: "a second 2-for-1 split months after the first, each recorded by both accounts days apart",
      rows: [...both(10), split(1, "2024-02-01"), split(4, "2024-02-12"), split(1, "2024-09-02"), split(4, "2024-09-10")],
      stored: [["2024-02-05", 52]],
      held: [[1, 40, 104000], [4, 40, 104000]],
      between: ["2024-09-05", [104000, 104000]],
    },
    // Shares that came into an account after a split's first record are new shares, whether or not the account
    // records the split: an old-share price is divided for them.
    {
      case: "the new shares of a 2-for-1 split moved to a broker that records no split, no price after the split",
      rows: [
        trade(1, "2024-01-02", "buy", 10, 100), split(1, "2024-02-01"),
        { accountId: 1, securityId: 1, date: "2024-03-01", action: "shrsout" as const, qty: 20 },
        { accountId: 4, securityId: 1, date: "2024-03-01", action: "shrsin" as const, qty: 20, amount: 100000 },
      ],
      stored: [],
      held: [[4, 20, 100000]],
    },
    {
      case: "new shares bought by an account that records no split, beside a late broker's trade at the old price",
      rows: [
        trade(1, "2024-01-02", "buy", 10, 100), split(1, "2024-02-01"), trade(5, "2024-01-02", "buy", 10, 100),
        trade(4, "2024-02-05", "buy", 5, 52), trade(5, "2024-02-10", "buy", 1, 104), split(5, "2024-03-01"),
      ],
      stored: [],
      held: [[1, 20, 104000], [4, 5, 26000], [5, 22, 114400]],
      between: ["2024-02-15", [104000, 26000, 114400]],
    },
    {
      case: "one 2-for-1 split recorded by three brokers, 19 and then 14 days apart, a price stored after the first",
      rows: [...both(10), trade(5, "2024-01-02", "buy", 10, 100), split(1, "2024-02-01"), split(4, "2024-02-20"), split(5, "2024-03-05")],
      stored: [["2024-02-05", 52]],
      held: [[1, 20, 104000], [4, 20, 104000], [5, 20, 104000]],
      between: ["2024-02-25", [104000, 104000, 104000]],
    },
    // Shares moved in from a broker that has recorded the split are new shares in a broker that records it later:
    // its record does not split them again, and between the records they are worth what they were worth before.
    ...(["shares out", "shares in", "the later record"] as const).map((first) => ({
      case: `the new shares of a 2-for-1 split moved to a broker that records it later, between the records, ${first} typed first`,
      rows: [
        ...both(10), split(1, "2024-02-01"),
        ...{
          "shares out": [moveOut(1, "2024-02-05", 20), moveIn(4, "2024-02-05", 20, 100000), split(4, "2024-02-12")],
          "shares in": [moveIn(4, "2024-02-05", 20, 100000), moveOut(1, "2024-02-05", 20), split(4, "2024-02-12")],
          "the later record": [split(4, "2024-02-12"), moveIn(4, "2024-02-05", 20, 100000), moveOut(1, "2024-02-05", 20)],
        }[first],
      ],
      stored: [["2024-02-03", 50]],
      held: [[4, 40, 200000]],
      between: ["2024-02-06", [200000]],
    }) as const),
    {
      case: "the new shares of a 2-for-1 split arriving at a broker that records it later three days after they left",
      rows: [...both(10), split(1, "2024-02-01"), moveOut(1, "2024-02-05", 20), moveIn(4, "2024-02-08", 20, 100000), split(4, "2024-02-12")],
      stored: [["2024-02-03", 50]],
      held: [[4, 40, 200000]],
      between: ["2024-02-09", [200000]],
    },
    {
      case: "part of a reverse split's new shares moved to a broker that records it 0.333333 a week later, a price between",
      rows: [...both(30), split(1, "2024-02-01", 1 / 3), moveOut(1, "2024-02-03", 4), moveIn(4, "2024-02-03", 4, 40000), split(4, "2024-02-08", 0.333333)],
      stored: [["2024-02-02", 300]],
      held: [[1, 6, 180000], [4, 13.99999, 420000]],
      between: ["2024-02-05", [180000, 420000]],
    },
    {
      case: "one 2-for-1 split recorded 35 days apart, a price stored between the records",
      rows: [...both(10), split(1, "2024-02-01"), split(4, "2024-03-07")],
      stored: [["2024-02-10", 52]],
      held: [[1, 20, 104000], [4, 20, 104000]],
      between: ["2024-02-20", [104000, 104000]],
    },
  ] as const)("values each account's holding of a split security by its own records: $case", async (c) => {
    const { rows, stored, held } = c;
    const { db } = await setup(kind);
    await db.exec("INSERT INTO accounts (id, name, type, currency) VALUES (4, 'IRA', 'investment', 'USD'), (5, 'Late Broker', 'investment', 'USD')");
    // Holdings read after each row: what is kept between rows must follow every row, in any account.
    for (const r of rows) {
      await saveInvestmentTxn(db, r);
      await listHoldings(db);
    }
    for (const [date, p] of stored) await setPrice(db, 1, date, p);
    const holdings = (await listHoldings(db)).map((h) => [h.accountId, h.qty, h.value]);
    expect(holdings).toEqual(held);
    // The lookup prices each account's shares, by the day they came into it, as its holdings do.
    const price = await loadPriceLookup(db);
    const worth = async (account: number) =>
      toMinor((await openLots(db, account, 1)).reduce((sum, l) => sum + l.qty * price(1, "2024-12-31", account, l.date), 0), "USD");
    expect(await Promise.all(held.map(([account]) => worth(account)))).toEqual(held.map(([, , value]) => value));
    // Between two accounts' records of one split, and at the year's end, the same values: each account's shares move
    // with its own price.
    const values = await investmentValuesByDate(db, ["2024-03-03", "2024-12-31"]);
    expect(held.map(([account]) => values.get(account))).toEqual(held.map(([, , value]) => [value, value]));
    if ("between" in c) {
      const [date, want] = c.between;
      const on = await investmentValuesByDate(db, [date]);
      expect(held.map(([account]) => on.get(account)![0])).toEqual(want);
    }
  });

  it("sells the shares its own records give a holding, whatever another account records", async () => {
    const { db } = await setup(kind);
    await db.exec("INSERT INTO accounts (id, name, type, currency) VALUES (4, 'IRA', 'investment', 'USD')");
    await buy(db, 1, 1, "2024-01-10", 100, 20);
    await buy(db, 4, 1, "2024-01-10", 10, 20);
    const ownSplit = await saveInvestmentTxn(db, split(4, "2024-03-01"));
    const sale = { accountId: 1, securityId: 1, date: "2024-04-01", action: "sell" as const, qty: 101, price: 10 };
    await expect(saveInvestmentTxn(db, sale)).rejects.toThrow("Cannot sell 101 shares of AAPL: 100 are held on 2024-04-01");
    await saveInvestmentTxn(db, { ...sale, qty: 100 });
    expect((await listHoldings(db)).map((h) => [h.accountId, h.qty])).toEqual([[4, 20]]);
    expect(await realizedGains(db, "2024-01-01", "2024-12-31", 1)).toMatchObject([{ qty: 100, proceeds: 100000, cost: 200000 }]);
    // Account 4 sells the 20 its split gave it. A reverse split recorded in account 1 before that sale, and its
    // deletion, leave account 4's shares alone; only account 4's own rows can leave its sale short.
    await saveInvestmentTxn(db, { ...sale, accountId: 4, date: "2024-05-01", qty: 20 });
    const reverse = await saveInvestmentTxn(db, split(1, "2024-04-15", 0.5));
    const fourSold = async () => (await realizedGains(db, "2024-05-01", "2024-05-01", 4)).map((g) => [g.qty, g.proceeds, g.cost, g.note]);
    expect(await fourSold()).toEqual([[20, 20000, 20000, undefined]]);
    await deleteInvestmentTxn(db, reverse);
    expect(await fourSold()).toEqual([[20, 20000, 20000, undefined]]);
    expect(await listHoldings(db)).toEqual([]);
    await expect(deleteInvestmentTxn(db, ownSplit)).rejects.toThrow("This would leave only 10 shares of AAPL for the sale of 20 on 2024-05-01");
  });

  it("sells the new shares moved in before its own record of the split as they are, by picked lot", async () => {
    const { db } = await setup(kind);
    await db.exec("INSERT INTO accounts (id, name, type, currency) VALUES (4, 'IRA', 'investment', 'USD')");
    for (const r of [
      ...both(10), split(1, "2024-02-01"), moveOut(1, "2024-02-05", 20), moveIn(4, "2024-02-05", 20, 100000), split(4, "2024-02-12"),
    ]) await saveInvestmentTxn(db, r);
    const sale = { accountId: 4, securityId: 1, date: "2024-03-01", action: "sell" as const, qty: 41, price: 60 };
    await expect(saveInvestmentTxn(db, sale)).rejects.toThrow("Cannot sell 41 shares of AAPL: 40 are held on 2024-03-01");
    const moved = (await openLots(db, 4, 1)).find((l) => l.date === "2024-02-05")!;
    expect(moved).toMatchObject({ qty: 20, cost: 100000 });
    await saveInvestmentTxn(db, { ...sale, qty: 25, lots: [{ lotId: moved.id, qty: 20 }] });
    expect((await realizedGains(db, "2024-03-01", "2024-03-01")).map((g) => [g.acquired, g.qty, g.proceeds, g.cost]))
      .toEqual([["2024-02-05", 20, 120000, 100000], ["2024-01-02", 5, 30000, 25000]]);
    expect(await listHoldings(db, 4)).toMatchObject([{ qty: 15, cost: 75000 }]);
  });

  it.each(["buy", "split"])("values shares and price by one order of a split's day, the %s entered first", async (first) => {
    const { db } = await setup(kind);
    const rows = [
      { accountId: 1, securityId: 1, date: "2024-03-01", action: "buy" as const, qty: 10, price: 100 },
      { accountId: 1, securityId: 1, date: "2024-03-01", action: "split" as const, qty: 2 },
    ];
    for (const r of first === "buy" ? rows : rows.reverse()) await saveInvestmentTxn(db, r);
    expect(await listHoldings(db, 1)).toMatchObject([{ qty: 10, cost: 100000, price: 100, value: 100000, gain: 0 }]);
    expect((await investmentValuesByDate(db, ["2024-03-01", "2024-03-31"])).get(1)).toEqual([100000, 100000]);
  });

  it.each([["the same day", "2024-01-10"], ["a day apart", "2024-01-11"]])(
    "opens a lot at the typed cost of shares in after shares out %s",
    async (_case, inDate) => {
      const { db } = await setup(kind);
      await buy(db, 1, 1, "2022-01-05", 10, 100);
      await saveInvestmentTxn(db, { accountId: 1, securityId: 1, date: "2024-01-10", action: "shrsout", qty: 10 });
      await saveInvestmentTxn(db, { accountId: 1, securityId: 1, date: inDate, action: "shrsin", qty: 10, amount: 120000 });
      await saveInvestmentTxn(db, { accountId: 1, securityId: 1, date: "2024-06-01", action: "sell", qty: 10, amount: 130000 });
      expect(await realizedGains(db, "2024-01-01", "2024-12-31")).toMatchObject([
        { acquired: inDate, qty: 10, proceeds: 130000, cost: 120000, gain: 10000, longTerm: false },
      ]);
    },
  );

  // 52.34567891 shares bought for 5,000.00 move on 2024-06-01, within Brokerage or to the IRA at their typed cost,
  // and are sold on 2024-07-01 for 5,500.00. Either side of the move may be typed first.
  it.each([
    { case: "within the account, as the screen shows the count", count: 52.3457, to: 1, cost: 0, acquired: "2023-01-05" },
    { case: "within the account, typed with all 8 decimals", count: 52.34567891, to: 1, cost: 0, acquired: "2023-01-05" },
    { case: "to another account, as the screen shows the count", count: 52.3457, to: 4, cost: 500000, acquired: "2024-06-01" },
    { case: "to another account, typed with all 8 decimals", count: 52.34567891, to: 4, cost: 500000, acquired: "2024-06-01" },
    { case: "within the account, shares in first, as the screen shows the count", count: 52.3457, to: 1, cost: 0, acquired: "2023-01-05", inFirst: true },
    { case: "to another account, shares in first, as the screen shows the count", count: 52.3457, to: 4, cost: 500000, acquired: "2024-06-01", inFirst: true },
    { case: "to another account, shares in first, typed with all 8 decimals", count: 52.34567891, to: 4, cost: 500000, acquired: "2024-06-01", inFirst: true },
  ])("moves a holding with its cost: $case", async ({ count, to, cost, acquired, inFirst }) => {
    const { db } = await setup(kind);
    await db.exec("INSERT INTO accounts (id, name, type, currency) VALUES (4, 'IRA', 'investment', 'USD')");
    const held = 52.34567891;
    await saveInvestmentTxn(db, { accountId: 1, securityId: 1, date: "2023-01-05", action: "buy", qty: held, amount: 500000 });
    const sides = [
      { accountId: 1, securityId: 1, date: "2024-06-01", action: "shrsout" as const, qty: count },
      { accountId: to, securityId: 1, date: "2024-06-01", action: "shrsin" as const, qty: count, amount: cost },
    ];
    for (const side of inFirst ? sides.reverse() : sides) await saveInvestmentTxn(db, side);
    // A holding's count is kept to 6 decimals.
    expect((await listHoldings(db)).map((h) => [h.accountId, h.qty, h.cost])).toEqual([[to, 52.345679, 500000]]);
    await saveInvestmentTxn(db, { accountId: to, securityId: 1, date: "2024-07-01", action: "sell", qty: count, amount: 550000 });
    expect((await realizedGains(db, "2024-01-01", "2024-12-31")).map((g) => [g.accountId, g.acquired, g.qty, g.cost, g.gain, g.longTerm]))
      .toEqual([[to, acquired, held, 500000, 50000, to === 1]]);
    expect(await listHoldings(db)).toEqual([]);
  });

  it("matches holdings, values by month end and realized gains computed from a random history", async () => {
    const { db } = await setup(kind);
    const seed = 4242;
    const rand = seeded(seed);
    const trades: Array<{ account: number; sec: number; date: string; action: "buy" | "sell"; qty: number; price: number }> = [];
    const held = new Map<string, number>();
    for (let i = 0; i < 160; i++) {
      const account = pick(rand, [1, 2]);
      const sec = pick(rand, [1, 2, 3]);
      const date = `202${intIn(rand, 2, 4)}-${String(intIn(rand, 1, 12)).padStart(2, "0")}-${String(intIn(rand, 1, 28)).padStart(2, "0")}`;
      trades.push({ account, sec, date, action: "buy", qty: intIn(rand, 1, 500) / 10, price: intIn(rand, 10, 2000) / 10 });
    }
    trades.sort((a, b) => (a.date < b.date ? -1 : a.date > b.date ? 1 : 0));
    // Sales after the buys, never more than held at that point. Tenths of shares at prices in
    // tenths give whole cents, so no half cent leaves the rounding to floating-point noise.
    const withSales: typeof trades = [];
    for (const t of trades) {
      withSales.push(t);
      const key = `${t.account}:${t.sec}`;
      held.set(key, (held.get(key) ?? 0) + t.qty);
      if (rand() < 0.4) {
        const qty = Math.floor(((held.get(key) ?? 0) * rand() * 10)) / 10;
        if (qty > 0) {
          withSales.push({ ...t, action: "sell", qty, price: intIn(rand, 10, 2000) / 10 });
          held.set(key, (held.get(key) ?? 0) - qty);
        }
      }
    }
    const stored: Array<{ sec: number; date: string; price: number }> = [];
    for (let i = 0; i < 30; i++)
      stored.push({ sec: pick(rand, [1, 2, 3]), date: `202${intIn(rand, 2, 4)}-${String(intIn(rand, 1, 12)).padStart(2, "0")}-10`, price: intIn(rand, 10, 900) / 10 });
    await db.tx(async (t) => {
      const bulk = new BulkBuffer(t);
      for (const tr of withSales)
        await writeInvestmentTxn(bulk, { accountId: tr.account, securityId: tr.sec, date: tr.date, action: tr.action, qty: tr.qty, price: tr.price }, { name: "S", symbol: null }, null, null, tr.account === 2 ? "JPY" : "USD");
      await bulk.flush();
      for (const p of stored) await setPrice(t, p.sec, p.date, p.price);
    });
    // Reference: shares held by replaying the list in order (same date: by insertion, which is id order).
    const priceRef = (sec: number, date: string) => {
      let best: { date: string; price: number; rank: number } | null = null;
      const candidates = [
        ...withSales.filter((t) => t.sec === sec).map((t) => ({ date: t.date, price: t.price, rank: 0 })),
        ...stored.filter((p) => p.sec === sec).map((p) => ({ date: p.date, price: p.price, rank: 1 })),
      ];
      for (const c of candidates)
        if (c.date <= date && (!best || c.date > best.date || (c.date === best.date && c.rank >= best.rank))) best = c;
      return best?.price ?? 0;
    };
    const sharesAt = (account: number, sec: number, date: string) =>
      withSales.filter((t) => t.account === account && t.sec === sec && t.date <= date)
        .reduce((s, t) => s + (t.action === "buy" ? t.qty : -t.qty), 0);
    const dates = Array.from({ length: 36 }, (_, i) => monthEnd(`${2022 + Math.floor(i / 12)}-${String((i % 12) + 1).padStart(2, "0")}`));
    const values = await investmentValuesByDate(db, dates);
    for (const account of [1, 2]) {
      const cur = account === 2 ? "JPY" : "USD";
      const expected = dates.map((d) => [1, 2, 3].reduce((s, sec) => s + toMinor(sharesAt(account, sec, d) * priceRef(sec, d), cur), 0));
      expect(values.get(account), `seed ${seed}, account ${account}`).toEqual(expected);
    }
    for (const asOf of ["2023-06-30", "9999-12-31"]) {
      const holdings = await listHoldings(db, null, asOf);
      for (const h of holdings) {
        expect(h.qty, `seed ${seed}`).toBeCloseTo(sharesAt(h.accountId, h.securityId, asOf), 6);
        expect(h.price).toBe(priceRef(h.securityId, asOf));
        expect(h.value).toBe(toMinor(h.qty * h.price, h.currency));
        expect(h.gain).toBe(h.value - h.cost);
      }
      const expectedKeys = [1, 2].flatMap((a) => [1, 2, 3].filter((s) => sharesAt(a, s, asOf) > 1e-9).map((s) => `${a}:${s}`));
      expect(holdings.map((h) => `${h.accountId}:${h.securityId}`).sort()).toEqual(expectedKeys.sort());
    }
    const gains = await realizedGains(db, "2023-01-01", "2023-12-31");
    const sales2023 = withSales.filter((t) => t.action === "sell" && t.date.startsWith("2023"));
    expect(gains.reduce((s, g) => s + g.qty, 0)).toBeCloseTo(sales2023.reduce((s, t) => s + t.qty, 0), 6);
    expect(gains.map((g) => g.date)).toEqual(gains.map((g) => g.date).sort());
    expect(new Set(gains.map((g) => g.accountId))).toEqual(new Set(sales2023.map((t) => t.account)));
  });

  it("keeps the old cost of lots sold in a later period, and shows no holding once sold out", async () => {
    const { db } = await setup(kind);
    await buy(db, 1, 1, "2020-05-01", 10, 10);
    await saveInvestmentTxn(db, { accountId: 1, securityId: 2, date: "2021-01-01", action: "div", amount: 500 });
    await saveInvestmentTxn(db, { accountId: 1, securityId: 1, date: "2024-02-01", action: "sell", qty: 10, price: 30 });
    expect(await realizedGains(db, "2024-01-01", "2024-12-31", 1)).toEqual([
      expect.objectContaining({ accountId: 1, lotId: expect.any(Number), acquired: "2020-05-01", proceeds: 30000, cost: 10000, gain: 20000, longTerm: true }),
    ]);
    expect(await realizedGains(db, "2023-01-01", "2023-12-31")).toEqual([]);
    expect(await listHoldings(db, 1)).toEqual([]);
    expect(await openLots(db, 1, 1, "2023-01-01")).toMatchObject([{ qty: 10, cost: 10000, date: "2020-05-01" }]);
  });

  it("compares with a statement and adds the adjustments as one step", async () => {
    const { db } = await setup(kind);
    await installUndoJournal(db);
    await buy(db, 1, 1, "2024-01-01", 10, 20);
    await buy(db, 1, 2, "2024-01-01", 5, 4);
    await db.exec("INSERT INTO securities (id, name, symbol) VALUES (4, 'Acme Fund', 'ACF')");
    const diffs = await compareHoldings(db, 1, [
      { security: "Apple", symbol: "AAPL", qty: 6 }, { security: "Apple", symbol: "AAPL", qty: 7 },
      { security: "Acme Fund", securityId: 4, qty: 2 }, // the other Acme Fund, named by id
      { security: "New Co", symbol: "NEW", qty: 3 }, { security: "Dust", symbol: "DST", qty: 1e-7 },
    ]);
    expect(diffs).toEqual([
      { securityId: 2, name: "Acme Fund", symbol: null, have: 5, want: 0, diff: -5 },
      { securityId: 4, name: "Acme Fund", symbol: "ACF", have: 0, want: 2, diff: 2 },
      { securityId: 1, name: "Apple", symbol: "AAPL", have: 10, want: 13, diff: 3 },
      { securityId: null, name: "New Co", symbol: "NEW", have: 0, want: 3, diff: 3 },
    ]);
    await addHoldingAdjustments(db, 1, [...diffs, { securityId: 1, name: "Apple", symbol: "AAPL", have: 0, want: 0, diff: -2.5 }], "2024-06-01");
    const rows = await db.query(
      "SELECT s.name, i.action, i.qty, i.amount, i.memo FROM inv_txns i JOIN securities s ON s.id = i.security_id WHERE i.date = '2024-06-01' ORDER BY i.id",
    );
    expect(rows).toEqual([
      { name: "Acme Fund", action: "shrsout", qty: 5, amount: 0, memo: adjustmentMemo },
      { name: "Acme Fund", action: "shrsin", qty: 2, amount: 0, memo: adjustmentMemo },
      { name: "Apple", action: "shrsin", qty: 3, amount: 6000, memo: adjustmentMemo },
      { name: "New Co", action: "shrsin", qty: 3, amount: 0, memo: adjustmentMemo },
      { name: "Apple", action: "shrsout", qty: 2.5, amount: 0, memo: adjustmentMemo },
    ]);
    expect(await db.query("SELECT COUNT(*) AS n FROM transactions WHERE date = '2024-06-01'")).toEqual([{ n: 0 }]);
    expect(await undoStep(db)).toBe("Match holdings");
    expect(await db.query("SELECT * FROM inv_txns WHERE date = '2024-06-01'")).toEqual([]);
  });

  // Shares matched in after a 2-for-1 split recorded by the Brokerage (10 bought at 100.00) cost what new shares
  // cost, in the Brokerage or in an IRA that records no split.
  it.each([
    { case: "into the IRA, no price after the split", account: 4, stored: [], cost: 100000 },
    { case: "into the IRA, a price stored after the split", account: 4, stored: [["2024-02-10", 52]], cost: 104000 },
    { case: "into the Brokerage, no price after the split", account: 1, stored: [], cost: 100000 },
  ] as const)("matches 20 shares in after a split at the new shares' price: $case", async ({ account, stored, cost }) => {
    const { db } = await setup(kind);
    await db.exec("INSERT INTO accounts (id, name, type, currency) VALUES (4, 'IRA', 'investment', 'USD')");
    await buy(db, 1, 1, "2024-01-02", 10, 100);
    await saveInvestmentTxn(db, { accountId: 1, securityId: 1, date: "2024-02-01", action: "split", qty: 2 });
    for (const [date, p] of stored) await setPrice(db, 1, date, p);
    await addHoldingAdjustments(db, account, [{ securityId: 1, name: "Apple", symbol: "AAPL", have: 0, want: 20, diff: 20 }], "2024-03-01");
    expect(await db.get("SELECT amount FROM inv_txns WHERE action = 'shrsin'")).toEqual({ amount: cost });
    const matched = (await listHoldings(db, account))[0]!;
    expect([matched.qty, matched.cost, matched.value]).toEqual(account === 1 ? [40, 100000 + cost, 2 * cost] : [20, cost, cost]);
  });

  it("writes the adjustments it can and reports each one it cannot, with its reason", async () => {
    const { db } = await setup(kind);
    await buy(db, 1, 1, "2024-01-01", 10, 20);
    await buy(db, 1, 2, "2024-01-01", 5, 4);
    await buy(db, 1, 3, "2024-01-01", 4, 50);
    await saveInvestmentTxn(db, { accountId: 1, securityId: 3, date: "2024-12-01", action: "sell", qty: 4, price: 60 });
    // The statement as of mid-year: one long and two short differences, and a bond sold later on.
    const diffs = await compareHoldings(db, 1, [
      { security: "Apple", symbol: "AAPL", qty: 12 }, { security: "Acme Fund", qty: -3 },
      { security: "Short Co", symbol: "SHRT", qty: -2 }, { security: "Bond", symbol: "BND", qty: 1 },
    ], "2024-06-30");
    const result = await addHoldingAdjustments(db, 1, diffs, "2024-06-30");
    expect(result).toEqual({
      added: 1,
      skipped: [
        { name: "Acme Fund", symbol: null, diff: -8, reason: "Short positions are not kept: the statement lists -3 shares" },
        { name: "Bond", symbol: "BND", diff: -3, reason: "This would leave only 1 share of BND for the sale of 4 on 2024-12-01" },
        { name: "Short Co", symbol: "SHRT", diff: -2, reason: "Short positions are not kept: the statement lists -2 shares" },
      ],
    });
    expect(await db.query("SELECT security_id, action, qty FROM inv_txns WHERE date = '2024-06-30'")).toEqual([
      { security_id: 1, action: "shrsin", qty: 2 },
    ]);
    expect(await db.query("SELECT name FROM securities WHERE name = 'Short Co'")).toEqual([]);
  });

  it.each([
    ["a row's date moves", "UPDATE inv_txns SET date = '2023-12-01' WHERE id = (SELECT MAX(id) FROM inv_txns WHERE action = 'buy')"],
    ["a row moves to the other account", "UPDATE inv_txns SET account_id = 2 WHERE id = (SELECT MIN(id) FROM inv_txns)"],
    ["a row moves to another security", "UPDATE inv_txns SET security_id = 3 WHERE id = (SELECT MIN(id) FROM inv_txns)"],
    ["a row is deleted", "DELETE FROM inv_txns WHERE id = (SELECT MIN(id) FROM inv_txns WHERE action = 'sell')"],
    ["a pick is added", "INSERT INTO lot_picks (sell_id, lot_id, qty) SELECT s.id, b.id, 1 FROM inv_txns s, inv_txns b WHERE s.action = 'sell' AND b.date = '2024-02-01' LIMIT 1"],
    ["the method changes", "UPDATE accounts SET cost_basis = 'average' WHERE id = 1"],
    ["another account records a split", "INSERT INTO inv_txns (account_id, date, action, security_id, qty) VALUES (2, '2024-02-15', 'split', 1, 2)"],
    ["a price is stored", "INSERT INTO prices (security_id, date, price) VALUES (1, '2024-06-01', 77)"],
    ["a trade price changes", "UPDATE inv_txns SET price = 55 WHERE id = (SELECT MAX(id) FROM inv_txns WHERE action = 'buy')"],
  ])("keeps a replay true when %s", async (_name, sql) => {
    const { db } = await setup(kind);
    for (const [account, sec, date, action, qty, price] of [
      [1, 1, "2024-01-01", "buy", 10, 20], [1, 1, "2024-02-01", "buy", 5, 30], [1, 1, "2024-03-01", "sell", 6, 40],
      [2, 1, "2024-01-15", "buy", 3, 25], [1, 3, "2024-04-01", "buy", 2, 50],
      // Sales of two securities on one day: realized rows in the order of the sales' ids.
      [1, 3, "2024-05-01", "sell", 1, 60], [1, 1, "2024-05-01", "sell", 1, 45], [1, 1, "2024-06-01", "buy", 1, 42],
    ] as const)
      await saveInvestmentTxn(db, { accountId: account, securityId: sec, date, action, qty, price });
    const fresh = () => db.tx(async (t) => ({ holdings: await listHoldings(t), gains: await realizedGains(t, "2000-01-01", "2100-01-01") }), null);
    const kept = async () => ({ holdings: await listHoldings(db), gains: await realizedGains(db, "2000-01-01", "2100-01-01") });
    const before = await fresh();
    expect(await kept()).toEqual(before);
    await db.exec(sql);
    const after = await fresh();
    expect(after).not.toEqual(before);
    expect(await kept()).toEqual(after);
  });

  it("reuses a replay only while the investment tables stand still", async () => {
    const { db, file } = await setup(kind);
    await installUndoJournal(db);
    await buy(db, 1, 1, "2024-01-01", 10, 20);
    const qty = async () => (await listHoldings(db)).map((h) => h.qty);
    expect(await qty()).toEqual([10]);
    const calls = file.calls();
    expect(await qty()).toEqual([10]);
    expect(file.calls() - calls, "a repeated load reads only the change count").toBe(1);
    // A change outside the investment tables keeps the replay.
    await saveTransaction(db, { accountId: 3, date: "2024-01-02", splits: [{ amount: -100 }] });
    const after = file.calls();
    expect(await qty()).toEqual([10]);
    expect(file.calls() - after).toBe(1);
    await buy(db, 1, 1, "2024-02-01", 5, 20);
    expect(await qty()).toEqual([15]);
    await undoStep(db);
    expect(await qty()).toEqual([10]);
    await expect(
      db.tx(async (t) => {
        await saveInvestmentTxn(t, { accountId: 1, securityId: 1, date: "2024-03-01", action: "buy", qty: 7, price: 1 });
        expect((await listHoldings(t)).map((h) => h.qty)).toEqual([17]);
        throw new Error("changed my mind");
      }),
    ).rejects.toThrow("changed my mind");
    expect(await qty()).toEqual([10]);
  });
});
