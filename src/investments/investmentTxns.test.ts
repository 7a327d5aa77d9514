// Writing investment transactions on both drivers: derived amounts and prices,
// the cash transaction of each action, the dividend category, lot picks,
// securities found or made, the refusals of unusable rows, the bulk twin used
// by imports, and deleting a row with its cash transaction.
import { afterEach, describe, expect, it } from "vitest";
import { BulkBuffer } from "../core/db/bulk";
import type { DbHandle } from "../core/db/db";
import { closeAll, expectInvariants, openBooks } from "../testing/books";
import { driverKinds, type DriverKind, type TestFile } from "../testing/drivers";
import { investmentMemo, normalizeTrade, type InvestmentInput } from "./actions";
import {
  deleteInvestmentTxn, deleteRegisterTransaction, listInvestmentTxns, saveInvestmentTxn, updateInvestmentTxn,
  writeInvestmentTxn,
} from "./investmentTxns";
import { listHoldings } from "./holdings";
import { ensureSecurity, findSecurity, listSecurities } from "./securities";

const files: TestFile[] = [];
afterEach(() => closeAll(files));

async function setup(kind: DriverKind) {
  const { db } = await openBooks(kind, files);
  await db.exec(`INSERT INTO accounts (id, name, type, currency) VALUES (1, 'Brokerage', 'investment', 'USD'),
      (2, 'Yen Broker', 'investment', 'JPY');
    INSERT INTO securities (id, name, symbol) VALUES (1, 'Apple', 'AAPL'), (2, 'Acme Fund', NULL);`);
  return db;
}

const base = (over: Partial<InvestmentInput>): InvestmentInput => ({
  accountId: 1, date: "2024-03-01", action: "buy", securityId: 1, ...over,
});

function cash(db: DbHandle, invId: number) {
  return db.query<{ amount: number; status: string; payee: string; cat: number | null; memo: string | null }>(
    `SELECT s.amount, t.status, p.name AS payee, s.category_id AS cat, s.memo FROM transactions t
       JOIN splits s ON s.txn_id = t.id LEFT JOIN payees p ON p.id = t.payee_id WHERE t.inv_id = ? ORDER BY s.id`,
    [invId],
  );
}

describe("trade rules", () => {
  it.each([
    { input: base({ qty: 10, price: 12.5, fee: 495 }), cur: "USD", out: { amount: 12995, qty: 10, price: 12.5 } },
    { input: base({ action: "sell", qty: 10, price: 12.5, fee: 495 }), cur: "USD", out: { amount: 12005, qty: 10, price: 12.5 } },
    { input: base({ qty: 4, amount: 1001 }), cur: "USD", out: { amount: 1001, qty: 4, price: 2.5025 } },
    { input: base({ qty: 4, amount: 0 }), cur: "USD", out: { amount: 0, qty: 4, price: 0 } },
    { input: base({ qty: 10, price: 1000, fee: 5 }), cur: "JPY", out: { amount: 10005, qty: 10, price: 1000 } },
    { input: base({ action: "sell", qty: 1, price: 1, fee: 500 }), cur: "USD", out: { amount: -400, qty: 1, price: 1 } },
    { input: base({ action: "div", amount: 700 }), cur: "USD", out: { amount: 700, qty: 0, price: 0 } },
  ])("$input.action $input.qty at $input.price in $cur", ({ input, cur, out }) => {
    expect(normalizeTrade(input, cur)).toEqual(out);
  });

  it("writes memos with the shortest number and the symbol, else the name", () => {
    expect(investmentMemo({ action: "buy" }, 10, { symbol: "AAPL", name: "Apple" })).toBe("Buy 10 AAPL");
    expect(investmentMemo({ action: "sell" }, 0.125, { symbol: "AAPL", name: "Apple" })).toBe("Sell 0.125 AAPL");
    expect(investmentMemo({ action: "div" }, 0, { symbol: null, name: "Acme Fund" })).toBe("Dividend Acme Fund");
  });
});

describe.each(driverKinds)("investment transactions on $name", (kind) => {
  it("writes each action's cash transaction, cleared and tied to its row", async () => {
    const db = await setup(kind);
    const buy = await saveInvestmentTxn(db, base({ qty: 10, price: 12.5, fee: 495, lots: [{ lotId: 99, qty: 0 }] }));
    expect(await cash(db, buy)).toEqual([{ amount: -12995, status: "c", payee: "Apple", cat: null, memo: "Buy 10 AAPL" }]);
    const reinv = await saveInvestmentTxn(db, base({ action: "reinv", qty: 1, price: 10 }));
    const div = await saveInvestmentTxn(db, base({ action: "div", securityId: 2, amount: 300 }));
    const income = await db.get<{ id: number; is_income: number; parent: string }>(
      "SELECT c.id, c.is_income, p.name AS parent FROM categories c JOIN categories p ON p.id = c.parent_id WHERE c.name = 'Dividends'",
    );
    expect(income).toMatchObject({ is_income: 1, parent: "Income" });
    expect(await cash(db, reinv)).toEqual([
      { amount: 1000, status: "c", payee: "Apple", cat: income!.id, memo: "Reinvest 1 AAPL" },
      { amount: -1000, status: "c", payee: "Apple", cat: null, memo: "Reinvest 1 AAPL" },
    ]);
    expect(await cash(db, div)).toEqual([{ amount: 300, status: "c", payee: "Acme Fund", cat: income!.id, memo: "Dividend Acme Fund" }]);
    expect(await db.query("SELECT COUNT(*) AS n FROM categories WHERE name = 'Dividends'")).toEqual([{ n: 1 }]);
    for (const action of ["split", "shrsin", "shrsout"] as const) {
      const id = await saveInvestmentTxn(db, base({ action, qty: action === "split" ? 2 : 1, date: "2024-04-01" }));
      expect(await cash(db, id), action).toEqual([]);
    }
    const sell = await saveInvestmentTxn(db, base({ action: "sell", date: "2024-05-01", qty: 3, price: 20, lots: [{ lotId: buy, qty: 2 }, { lotId: reinv, qty: 0 }] }));
    expect(await db.query("SELECT sell_id, lot_id, qty FROM lot_picks")).toEqual([{ sell_id: sell, lot_id: buy, qty: 2 }]);
    await saveInvestmentTxn(db, base({ action: "retcap", amount: 50 }));
    await expectInvariants(db);
    expect(await db.get("SELECT balance_cached AS b FROM accounts WHERE id = 1")).toEqual({ b: -12995 + 300 + 6000 + 50 });
    const listed = await listInvestmentTxns(db, 1);
    expect(listed.map((r) => [r.date, r.action, r.symbol, r.security])[0]).toEqual(["2024-05-01", "sell", "AAPL", "Apple"]);
    const newestFirst = [...listed].sort((x, y) => (x.date === y.date ? y.id - x.id : x.date < y.date ? 1 : -1));
    expect(listed).toEqual(newestFirst);
  });

  it("refuses a split without a ratio, an oversale and an unknown security, writing nothing", async () => {
    const db = await setup(kind);
    await saveInvestmentTxn(db, base({ qty: 10, amount: 1000 }));
    const before = await db.query("SELECT * FROM inv_txns");
    for (const qty of [0, -2, null, Number.NaN])
      await expect(saveInvestmentTxn(db, base({ action: "split", qty }))).rejects.toThrow(
        "A split needs a ratio above 0 (new shares per old share, e.g. 2)",
      );
    await expect(saveInvestmentTxn(db, base({ action: "sell", qty: 10.5, price: 1, date: "2024-03-02" }))).rejects.toThrow(
      "Cannot sell 10.5 shares of AAPL: 10 are held on 2024-03-02",
    );
    // Held as of the sale's date: a buy dated later does not count.
    await saveInvestmentTxn(db, base({ qty: 5, amount: 500, date: "2024-06-01" }));
    await expect(saveInvestmentTxn(db, base({ action: "shrsout", qty: 12, date: "2024-05-01" }))).rejects.toThrow(
      "Cannot remove 12 shares of AAPL: 10 are held on 2024-05-01",
    );
    await expect(saveInvestmentTxn(db, base({ securityId: 42, qty: 1, amount: 1 }))).rejects.toThrow();
    expect((await db.query("SELECT * FROM inv_txns")).length).toBe(before.length + 1);
    await expectInvariants(db);
    // Selling exactly what is held passes, for less than its commission too.
    await saveInvestmentTxn(db, base({ action: "sell", qty: 10, price: 2, fee: 2500, amount: -500, date: "2024-05-01" }));
  });

  it.each([
    { input: base({ qty: -10, price: 300 }), text: "Shares must be above 0" },
    { input: base({ qty: 0, price: 300 }), text: "Shares must be above 0" },
    { input: base({ action: "sell", qty: -1, price: 10 }), text: "Shares must be above 0" },
    { input: base({ action: "reinv", qty: 0, amount: 500 }), text: "Shares must be above 0" },
    { input: base({ action: "shrsin", qty: -2, amount: 100 }), text: "Shares must be above 0" },
    { input: base({ action: "shrsout", qty: null }), text: "Shares must be above 0" },
    { input: base({ qty: 10, price: -1 }), text: "Price must not be negative" },
    { input: base({ action: "sell", qty: 1, price: 10, fee: -495 }), text: "Commission must not be negative" },
    { input: base({ qty: 10, amount: -1000 }), text: "Amount must not be negative" },
    { input: base({ action: "reinv", qty: 2, amount: -500 }), text: "Amount must not be negative" },
    { input: base({ action: "div", amount: -250 }), text: "Amount must not be negative" },
    { input: base({ action: "shrsin", qty: 2, amount: -100 }), text: "Amount must not be negative" },
    { input: base({ action: "retcap", amount: -300 }), text: "Amount must not be negative" },
  ])("refuses $input.action of $input.qty at $input.price (fee $input.fee, amount $input.amount): $text", async ({ input, text }) => {
    const db = await setup(kind);
    await saveInvestmentTxn(db, base({ qty: 10, amount: 1000 }));
    await expect(saveInvestmentTxn(db, input)).rejects.toThrow(text);
    expect(await db.query("SELECT action, qty FROM inv_txns")).toEqual([{ action: "buy", qty: 10 }]);
    expect(await db.get("SELECT balance_cached AS b FROM accounts WHERE id = 1")).toEqual({ b: -1000 });
  });

  // 10 bought in January and 5 in November carry the sale of 12 in December.
  const history = async (db: DbHandle) => ({
    first: await saveInvestmentTxn(db, base({ date: "2024-01-10", qty: 10, price: 10 })),
    second: await saveInvestmentTxn(db, base({ date: "2024-11-01", qty: 5, price: 10 })),
    sale: await saveInvestmentTxn(db, base({ action: "sell", date: "2024-12-01", qty: 12, price: 20 })),
  });
  type Rows = Awaited<ReturnType<typeof history>>;
  const later = "This would leave only 10 shares of AAPL for the sale of 12 on 2024-12-01";
  it.each<{ case: string; change: (db: DbHandle, r: Rows) => Promise<unknown>; text: string }>([
    { case: "an earlier sale", change: (db) => saveInvestmentTxn(db, base({ action: "sell", date: "2024-06-01", qty: 5, price: 15 })), text: later },
    { case: "a smaller buy", change: (db, r) => updateInvestmentTxn(db, r.first, base({ date: "2024-01-10", qty: 6, price: 10 })), text: "This would leave only 11 shares of AAPL for the sale of 12 on 2024-12-01" },
    { case: "a re-dated buy", change: (db, r) => updateInvestmentTxn(db, r.second, base({ date: "2025-01-05", qty: 5, price: 10 })), text: later },
    { case: "a deleted buy", change: (db, r) => deleteInvestmentTxn(db, r.second), text: later },
    {
      case: "a buy deleted from the register",
      change: async (db, r) => deleteRegisterTransaction(db, (await db.get<{ id: number }>("SELECT id FROM transactions WHERE inv_id = ?", [r.first]))!.id),
      text: "This would leave only 5 shares of AAPL for the sale of 12 on 2024-12-01",
    },
    { case: "a reverse split", change: (db) => saveInvestmentTxn(db, base({ action: "split", date: "2024-11-15", qty: 0.5 })), text: "This would leave only 7.5 shares of AAPL for the sale of 12 on 2024-12-01" },
    { case: "a larger sale", change: (db, r) => updateInvestmentTxn(db, r.sale, base({ action: "sell", date: "2024-12-01", qty: 16, price: 20 })), text: "Cannot sell 16 shares of AAPL: 15 are held on 2024-12-01" },
    { case: "an earlier-dated sale", change: (db, r) => updateInvestmentTxn(db, r.sale, base({ action: "sell", date: "2024-10-01", qty: 12, price: 20 })), text: "Cannot sell 12 shares of AAPL: 10 are held on 2024-10-01" },
  ])("refuses $case that leaves a sale short, writing nothing", async ({ change, text }) => {
    const db = await setup(kind);
    const rows = await history(db);
    const state = () => db.query("SELECT i.*, t.id AS cash, t.amount AS paid FROM inv_txns i LEFT JOIN transactions t ON t.inv_id = i.id ORDER BY i.id");
    const before = await state();
    await expect(change(db, rows)).rejects.toThrow(text);
    expect(await state()).toEqual(before);
  });

  it.each([
    ["sells", "sell", 0.1235, 0.12345678], ["removes", "shrsout", 0.1235, 0.12345678],
    ["sells, shown rounded down,", "sell", 0.1234, 0.12344321],
    // 1.23175 is stored a hair below the half, yet the screen rounds its shortest decimal form, the half, up.
    ["sells, shown rounded up from a half,", "sell", 1.2318, 1.23175],
  ] as const)("%s the whole holding when given it as the screen shows it (4 decimals of 8)", async (_case, action, qty, held) => {
    const db = await setup(kind);
    await saveInvestmentTxn(db, base({ qty: held, amount: 1000 }));
    const id = await saveInvestmentTxn(db, base({ action, qty, price: 100, date: "2024-03-02" }));
    expect(await db.get("SELECT qty, amount FROM inv_txns WHERE id = ?", [id])).toEqual({ qty: held, amount: Math.round(held * 10_000) });
    expect(await listHoldings(db, 1)).toEqual([]);
    // A part of the holding is taken as typed.
    await saveInvestmentTxn(db, base({ qty: held, amount: 1000, date: "2024-04-01" }));
    const part = await saveInvestmentTxn(db, base({ action, qty: 0.1233, price: 100, date: "2024-04-02" }));
    expect(await db.get("SELECT qty FROM inv_txns WHERE id = ?", [part])).toEqual({ qty: 0.1233 });
  });

  it("sells a picked lot whole when given it as the screen shows it, and no shares of another lot", async () => {
    const db = await setup(kind);
    const lot = await saveInvestmentTxn(db, base({ qty: 0.12345678, amount: 1000, date: "2024-01-02" }));
    await saveInvestmentTxn(db, base({ qty: 1, amount: 5000, date: "2024-02-01" }));
    await saveInvestmentTxn(db, base({ action: "sell", qty: 0.1235, amount: 2000, lots: [{ lotId: lot, qty: 0.1235 }] }));
    expect(await listHoldings(db, 1)).toMatchObject([{ qty: 1, cost: 5000 }]);
    expect(await db.get("SELECT s.qty, p.qty AS picked FROM inv_txns s JOIN lot_picks p ON p.sell_id = s.id")).toEqual({ qty: 0.12345678, picked: 0.12345678 });
  });

  it("lets edits through that keep every sale covered, and sales already short stay as imported", async () => {
    const db = await setup(kind);
    const rows = await history(db);
    await updateInvestmentTxn(db, rows.first, base({ date: "2024-02-10", qty: 8, price: 11, fee: 100 }));
    await updateInvestmentTxn(db, rows.sale, base({ action: "sell", date: "2024-12-02", qty: 13, price: 20 }));
    expect(await db.query("SELECT date, qty, amount FROM inv_txns ORDER BY id")).toEqual([
      { date: "2024-02-10", qty: 8, amount: 8900 }, { date: "2024-11-01", qty: 5, amount: 5000 }, { date: "2024-12-02", qty: 13, amount: 26000 },
    ]);
    expect(await cash(db, rows.first)).toEqual([{ amount: -8900, status: "c", payee: "Apple", cat: null, memo: "Buy 8 AAPL" }]);
    await db.tx(async (t) => {
      const bulk = new BulkBuffer(t);
      await writeInvestmentTxn(bulk, base({ action: "sell", date: "2025-01-01", qty: 4, price: 20 }), { name: "Apple", symbol: "AAPL" }, null, null);
      await bulk.flush();
    });
    await saveInvestmentTxn(db, base({ date: "2025-02-01", qty: 1, price: 10 }));
    await deleteInvestmentTxn(db, rows.sale);
    await expectInvariants(db);
  });

  it("queues the same rows through a bulk buffer", async () => {
    const db = await setup(kind);
    const id = await db.tx(async (t) => {
      const bulk = new BulkBuffer(t);
      const buy = await writeInvestmentTxn(bulk, base({ qty: 2, price: 5, importFp: "fp1", importBatch: "b1" }), { name: "Apple", symbol: "AAPL" }, null, null);
      const sell = await writeInvestmentTxn(bulk, base({ action: "sell", qty: 1, price: 7, lots: [{ lotId: buy, qty: 1 }] }), { name: "Apple", symbol: "AAPL" }, null, null);
      await bulk.flush();
      return sell;
    });
    expect(await db.query("SELECT action, qty, price, amount, import_fp, import_batch FROM inv_txns ORDER BY id")).toEqual([
      { action: "buy", qty: 2, price: 5, amount: 1000, import_fp: "fp1", import_batch: "b1" },
      { action: "sell", qty: 1, price: 7, amount: 700, import_fp: null, import_batch: null },
    ]);
    expect(await cash(db, id)).toEqual([{ amount: 700, status: "c", payee: null, cat: null, memo: "Sell 1 AAPL" }]);
    await expect(writeInvestmentTxn(new BulkBuffer(db), base({ action: "split", qty: 0 }), { name: "A", symbol: null }, null, null)).rejects.toThrow("ratio");
    await expectInvariants(db);
  });

  it("deletes a row with its cash transaction, from either side", async () => {
    const db = await setup(kind);
    const a = await saveInvestmentTxn(db, base({ qty: 1, amount: 100 }));
    await saveInvestmentTxn(db, base({ qty: 1, amount: 200 }));
    const sale = await saveInvestmentTxn(db, base({ action: "sell", qty: 1, price: 3, lots: [{ lotId: a, qty: 1 }] }));
    await deleteInvestmentTxn(db, a);
    expect(await db.query("SELECT * FROM lot_picks")).toEqual([]);
    const cashId = (await db.get<{ id: number }>("SELECT id FROM transactions WHERE inv_id = ?", [sale]))!.id;
    await deleteRegisterTransaction(db, cashId);
    expect((await db.query<{ id: number }>("SELECT id FROM inv_txns")).length).toBe(1);
    expect(await db.query("SELECT COUNT(*) AS n FROM transactions")).toEqual([{ n: 1 }]);
    await expectInvariants(db);
  });

  it("finds securities by symbol without regard to case, by name, and makes them when missing", async () => {
    const db = await setup(kind);
    expect(await ensureSecurity(db, { symbol: "aapl" })).toBe(1);
    const unknown = await ensureSecurity(db, { symbol: " ", name: "" });
    expect(await ensureSecurity(db, {})).toBe(unknown);
    const acme = await ensureSecurity(db, { name: "Acme" });
    expect(await ensureSecurity(db, { name: "acme", symbol: "ACM" })).toBe(acme);
    const second = await ensureSecurity(db, { name: "Acme", symbol: "ACX" });
    expect(second).not.toBe(acme);
    expect(await findSecurity(db, { symbol: "acx" })).toBe(second);
    expect(await findSecurity(db, { name: "Acme Fund" })).toBe(2);
    expect(await findSecurity(db, { name: "ACM" })).toBe(acme);
    expect(await findSecurity(db, { name: "Nothing" })).toBeNull();
    expect((await listSecurities(db)).map((s) => s.symbol ?? s.name)).toEqual(["AAPL", "ACM", "ACX", "Acme Fund", "Unknown"]);
  });
});
