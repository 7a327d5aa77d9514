// Balance snapshots and net worth on both drivers: rebuild sequences with the
// schema's triggers between them, the signs of liabilities, the last point of
// a range that ends mid-month, and random books against plain sums.
import { afterEach, describe, expect, it } from "vitest";
import type { Db } from "../core/db/db";
import { loadFx } from "../books/fx";
import { closeAll, openBooks } from "../testing/books";
import { driverKinds, type DriverKind, type TestFile } from "../testing/drivers";
import { randomReportBooks } from "../testing/reportBooks";
import { saveInvestmentTxn } from "../investments/investmentTxns";
import { liabilityTypes, monthPoints, netWorthByMonth, rebuildBalanceSnapshots, snapshotBalancesAt } from "./snapshots";

// Hundreds of saved transactions through the command host take a while on a busy machine.
const randomBooksTimeout = 120_000;
const files: TestFile[] = [];
afterEach(() => closeAll(files));

async function books(kind: DriverKind): Promise<Db> {
  const { db } = await openBooks(kind, files);
  await db.exec(`INSERT INTO accounts (id, name, type, currency) VALUES (1, 'Checking', 'checking', 'USD'),
      (2, 'Card', 'credit', 'USD'), (3, 'Later', 'savings', 'USD')`);
  return db;
}

const rows = (db: Db) =>
  db.query<{ a: number; asof: string; b: number }>(
    "SELECT account_id AS a, asof, balance AS b FROM balance_snapshots ORDER BY account_id, asof",
  );
const txn = (db: Db, account: number, date: string, amount: number) =>
  db.run("INSERT INTO transactions (account_id, date, amount) VALUES (?,?,?)", [account, date, amount]);
const rowsOf = async (db: Db, account: number) =>
  (await rows(db)).filter((r) => r.a === account).map((r) => `${r.asof}=${r.b}`);

it("lists the month ends of a range, the last one cut at the range's end", () => {
  expect(monthPoints("2024-01-15", "2024-03-10")).toEqual(["2024-01-31", "2024-02-29", "2024-03-10"]);
  expect(monthPoints("2024-12-01", "2025-01-31")).toEqual(["2024-12-31", "2025-01-31"]);
  expect(monthPoints("2024-03-01", "2024-02-01")).toEqual([]);
});

describe.each(driverKinds)("balance snapshots on $name", (kind) => {
  it("writes nothing without transactions, and every net-worth point is zero", async () => {
    const db = await books(kind);
    await rebuildBalanceSnapshots(db, "2024-05-10");
    expect(await rows(db)).toEqual([]);
    expect(await netWorthByMonth(db, "2024-01-15", "2024-03-10")).toEqual(
      ["2024-01-31", "2024-02-29", "2024-03-10"].map((date) => ({ date, assets: 0, liabilities: 0, net: 0 })),
    );
  });

  it("extends rows forward step by step while the triggers keep them right", async () => {
    const db = await books(kind);
    await txn(db, 1, "2024-01-10", 1000);
    await txn(db, 1, "2024-03-31", 5);
    await txn(db, 1, "2024-04-02", 20);
    await txn(db, 1, "2024-05-11", 300);
    // Each step: what runs, then account 1's rows and the account without transactions.
    const steps: Array<[string, () => Promise<unknown>, string[], string[]]> = [
      ["rebuild to a month end", () => rebuildBalanceSnapshots(db, "2024-03-31"),
        ["2024-01-31=1000", "2024-03-31=1005"], ["2024-03-31=0"]],
      ["rebuild to mid-May", () => rebuildBalanceSnapshots(db, "2024-05-10"),
        ["2024-01-31=1000", "2024-03-31=1005", "2024-04-30=1025", "2024-05-10=1025"], ["2024-03-31=0", "2024-05-10=0"]],
      ["a transaction in a month without a row gets its month's row", () => txn(db, 1, "2024-02-10", 7),
        ["2024-01-31=1000", "2024-02-29=1007", "2024-03-31=1012", "2024-04-30=1032", "2024-05-10=1032"],
        ["2024-03-31=0", "2024-05-10=0"]],
      ["rebuild to an earlier date changes nothing", () => rebuildBalanceSnapshots(db, "2024-04-15"),
        ["2024-01-31=1000", "2024-02-29=1007", "2024-03-31=1012", "2024-04-30=1032", "2024-05-10=1032"],
        ["2024-03-31=0", "2024-05-10=0"]],
      ["rebuild to July keeps the mid-May row", () => rebuildBalanceSnapshots(db, "2024-07-20"),
        ["2024-01-31=1000", "2024-02-29=1007", "2024-03-31=1012", "2024-04-30=1032", "2024-05-10=1032",
          "2024-05-31=1332", "2024-07-20=1332"],
        ["2024-03-31=0", "2024-05-10=0", "2024-07-20=0"]],
      ["a date moved into a month without a row gets its month's row",
        () => db.run("UPDATE transactions SET date = '2024-06-05' WHERE amount = 7"),
        ["2024-01-31=1000", "2024-02-29=1000", "2024-03-31=1005", "2024-04-30=1025", "2024-05-10=1025",
          "2024-05-31=1325", "2024-06-30=1332", "2024-07-20=1332"],
        ["2024-03-31=0", "2024-05-10=0", "2024-07-20=0"]],
      ["an amount and account changed at once move the figure to the other account's month",
        () => db.run("UPDATE transactions SET account_id = 3, amount = 8 WHERE amount = 7"),
        ["2024-01-31=1000", "2024-02-29=1000", "2024-03-31=1005", "2024-04-30=1025", "2024-05-10=1025",
          "2024-05-31=1325", "2024-06-30=1325", "2024-07-20=1325"],
        ["2024-03-31=0", "2024-05-10=0", "2024-06-30=8", "2024-07-20=8"]],
      ["a deleted transaction leaves its month's row at the balance without it",
        () => db.run("DELETE FROM transactions WHERE amount = 8"),
        ["2024-01-31=1000", "2024-02-29=1000", "2024-03-31=1005", "2024-04-30=1025", "2024-05-10=1025",
          "2024-05-31=1325", "2024-06-30=1325", "2024-07-20=1325"],
        ["2024-03-31=0", "2024-05-10=0", "2024-06-30=0", "2024-07-20=0"]],
      ["a transaction past an account's last row waits for the rebuild", () => txn(db, 3, "2024-08-02", 9),
        ["2024-01-31=1000", "2024-02-29=1000", "2024-03-31=1005", "2024-04-30=1025", "2024-05-10=1025",
          "2024-05-31=1325", "2024-06-30=1325", "2024-07-20=1325"],
        ["2024-03-31=0", "2024-05-10=0", "2024-06-30=0", "2024-07-20=0"]],
      ["a transaction before the first month empties the table", () => txn(db, 3, "2023-12-24", -50), [], []],
      ["the next rebuild starts from the new first month", () => rebuildBalanceSnapshots(db, "2024-02-05"),
        ["2024-01-31=1000", "2024-02-05=1000"], ["2023-12-31=-50", "2024-02-05=-50"]],
    ];
    for (const [name, step, checking, later] of steps) {
      await step();
      expect([name, await rowsOf(db, 1), await rowsOf(db, 3)]).toEqual([name, checking, later]);
    }
  });

  it("writes rows for the months that hold transactions, however far back one of them lies", async () => {
    const db = await books(kind);
    await txn(db, 1, "0100-01-01", 100);
    await txn(db, 1, "2024-01-10", 1000);
    await txn(db, 2, "2024-02-03", -40);
    const points = await netWorthByMonth(db, "2023-12-01", "2024-03-10");
    expect(await rowsOf(db, 1)).toEqual(["0100-01-31=100", "2024-01-31=1100", "2024-03-10=1100"]);
    expect((await rows(db)).length).toBe(6);
    expect(points.map((p) => [p.date, p.assets, p.liabilities])).toEqual([
      ["2023-12-31", 100, 0], ["2024-01-31", 1100, 0], ["2024-02-29", 1100, 40], ["2024-03-10", 1100, 40],
    ]);
  });

  it("finds each date's latest row per account", async () => {
    const db = await books(kind);
    await db.exec(`INSERT INTO balance_snapshots (account_id, asof, balance) VALUES
      (1, '2024-01-31', 10), (1, '2024-02-29', 20), (2, '2024-02-29', -5), (2, '2024-03-15', -6)`);
    const at = await snapshotBalancesAt(db, ["2024-01-15", "2024-01-31", "2024-03-01", "2024-03-31"]);
    expect(at.map((m) => Object.fromEntries(m))).toEqual([{}, { 1: 10 }, { 1: 20, 2: -5 }, { 1: 20, 2: -6 }]);
    expect(await snapshotBalancesAt(db, [])).toEqual([]);
  });

  it.each([
    ["credit card owing 500.00", "credit", -50000, { assets: 0, liabilities: 50000 }],
    ["credit card in credit 20.00", "credit", 2000, { assets: 2000, liabilities: 0 }],
    ["overdrawn checking", "checking", -3000, { assets: -3000, liabilities: 0 }],
    ["loan owing", "loan", -900000, { assets: 0, liabilities: 900000 }],
    ["liability account owing", "liability", -100, { assets: 0, liabilities: 100 }],
  ])("counts a %s by its sign", async (_name, type, balance, expected) => {
    const { db } = await openBooks(kind, files);
    await db.run("INSERT INTO accounts (id, name, type) VALUES (1, 'A', ?)", [type]);
    await txn(db, 1, "2024-02-01", balance);
    const [point] = await netWorthByMonth(db, "2024-02-01", "2024-02-29");
    expect(point).toEqual({ date: "2024-02-29", ...expected, net: expected.assets - expected.liabilities });
  });

  it.each([
    {
      case: "its holdings' market value",
      from: "2024-01-01",
      setup: async (db: Db) => {
        await db.exec("INSERT INTO prices (security_id, date, price) VALUES (1, '2024-02-15', 12.5)");
        await txn(db, 1, "2024-01-02", 50000);
        await saveInvestmentTxn(db, { accountId: 1, date: "2024-01-10", action: "buy", securityId: 1, qty: 10, price: 10 });
      },
      points: [["2024-01-31", 50000], ["2024-02-29", 50000 - 10000 + 12500]],
    },
    {
      // Each buys 10 at 100.00 and records a 2-for-1 split on its own day; the first sells its 20 for 1,060.00.
      case: "the shares each account's own records give, after one split recorded by two accounts",
      from: "2024-03-01",
      setup: async (db: Db) => {
        for (const [accountId, date] of [[1, "2024-02-01"], [2, "2024-02-09"]] as const) {
          await saveInvestmentTxn(db, { accountId, date: "2024-01-02", action: "buy", securityId: 1, qty: 10, price: 100 });
          await saveInvestmentTxn(db, { accountId, date, action: "split", securityId: 1, qty: 2 });
        }
        await saveInvestmentTxn(db, { accountId: 1, date: "2024-03-01", action: "sell", securityId: 1, qty: 20, price: 53 });
      },
      points: [["2024-03-31", 6000 + (-100000 + 20 * 5300)]],
    },
  ])("values investment accounts at their cash plus $case", async ({ from, setup, points }) => {
    const { db } = await openBooks(kind, files);
    await db.exec(`INSERT INTO accounts (id, name, type) VALUES (1, 'Broker', 'investment'), (2, 'IRA', 'investment');
      INSERT INTO securities (id, name, symbol) VALUES (1, 'Acme', 'ACME')`);
    await setup(db);
    const got = await netWorthByMonth(db, from, points[points.length - 1]![0] as string);
    expect(got.map((p) => [p.date, p.assets])).toEqual(points);
    expect(got.map((p) => p.net)).toEqual(points.map(([, assets]) => assets));
  });

  it("ends a past range mid-month at the exact balance, though rows reach beyond it", async () => {
    const db = await books(kind);
    await txn(db, 1, "2024-04-10", 1000);
    await txn(db, 1, "2024-05-03", 200);
    await txn(db, 1, "2024-05-20", 30);
    await txn(db, 1, "2024-05-21", 4);
    await rebuildBalanceSnapshots(db, "2024-06-30");
    const points = await netWorthByMonth(db, "2024-04-01", "2024-05-20");
    expect(points.map((p) => [p.date, p.net])).toEqual([["2024-04-30", 1000], ["2024-05-20", 1230]]);
    // Rows that stop before a range's start still give the exact end balance.
    await db.exec("DELETE FROM balance_snapshots WHERE asof > '2024-04-30'");
    await db.exec("INSERT INTO balance_snapshots VALUES (1, '2024-05-31', 1234), (2, '2024-05-31', 0), (3, '2024-05-31', 0)");
    expect((await netWorthByMonth(db, "2024-05-01", "2024-05-03")).map((p) => p.net)).toEqual([1200]);
  });

  it("matches plain sums of the stored rows on random books", async () => {
    const { db } = await openBooks(kind, files);
    await randomReportBooks(db);
    await rebuildBalanceSnapshots(db, "2024-08-15"); // so later ranges find rows on both sides of their ends
    const stored = await db.query<{ account_id: number; date: string; amount: number }>(
      "SELECT account_id, date, amount FROM transactions",
    );
    const accounts = await db.query<{ id: number; type: string; currency: string }>("SELECT id, type, currency FROM accounts");
    const fx = await loadFx(db);
    for (const [from, to] of [["2023-01-01", "2024-12-31"], ["2023-06-10", "2024-03-13"], ["2024-05-01", "2024-08-02"]] as const) {
      const expected = monthPoints(from, to).map((date) => {
        let assets = 0;
        let liabilities = 0;
        for (const a of accounts) {
          const sum = stored.filter((t) => t.account_id === a.id && t.date <= date).reduce((s, t) => s + t.amount, 0);
          const v = fx.toBase(sum, a.currency, date);
          if (liabilityTypes.includes(a.type) && v < 0) liabilities -= v;
          else assets += v;
        }
        return { date, assets, liabilities, net: assets - liabilities };
      });
      expect(await netWorthByMonth(db, from, to)).toEqual(expected);
    }
  }, randomBooksTimeout);
});
