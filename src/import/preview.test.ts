// The preview on both drivers: account matching, duplicates by fingerprint,
// bank id, date/amount/payee and near dates, amounts in the target's digits,
// transfer pairs (plain, split, netted, both split, mapped to accounts of other
// names), rules, investment rows and large mode at exactly 20,000 rows.
import { afterEach, describe, expect, it, vi } from "vitest";
import { saveTransaction } from "../books/transactions";
import { closeAll, openBooks } from "../testing/books";
import { driverKinds, type DriverKind, type TestFile } from "../testing/drivers";
import { commitImport } from "./commit";
import { compact, type ImportPreview } from "./model";
import { matchImportAccounts } from "./accountMatch";
import { largeModeRows, previewImport } from "./preview";
import { saveRule } from "./rules";
import { account, parsedOf, txn } from "./testing";

// These suites drive real databases and a real back end on a shared machine.
vi.setConfig({ testTimeout: 60_000 });

const files: TestFile[] = [];
afterEach(() => closeAll(files));

async function books(kind: DriverKind) {
  const { db } = await openBooks(kind, files);
  await db.exec(`INSERT INTO accounts (id, name, type, currency, external_id) VALUES
    (1, 'Checking', 'checking', 'USD', '1111'), (2, 'My Savings', 'savings', 'USD', NULL),
    (3, 'Yen', 'checking', 'JPY', NULL), (4, 'Imported', 'cash', 'USD', NULL);
    INSERT INTO categories (id, name) VALUES (1, 'Food');`);
  return db;
}

const statuses = (p: ImportPreview, i = 0) => p.accounts[i]!.txns.map((r) => [r.status, r.include, r.note]);

describe.each(driverKinds)("preview on $name", (kind) => {
  it("matches file accounts by external id, then name without case; an account the file does not name is new, never Imported", async () => {
    const db = await books(kind);
    const parsed = parsedOf([
      account("Other", [], { externalId: "1111" }), account("my savings", []), account(undefined, []), account("New", []),
    ]);
    expect(await matchImportAccounts(db, parsed)).toEqual([1, 2, null, null]);
  });

  it("finds duplicates by date, amount and payee, near matches within 3 days, and new rows beyond", async () => {
    const db = await books(kind);
    for (const [date, payee, amount] of [["2024-01-15", "Coffee", -1234], ["2024-01-10", "Shop", -500], ["2024-01-20", null, -700], ["2024-02-01", "Gym", -900]] as const)
      await saveTransaction(db, { accountId: 1, date, payee, splits: [{ amount }] });
    const p = await previewImport(db, parsedOf([account("Checking", [
      txn({ payee: "COFFEE!" }),
      txn({ payee: "Coffee" }),
      txn({ date: "2024-01-13", amount: -500, payee: "Other" }),
      txn({ date: "2024-01-20", amount: -700, payee: "Anyone" }),
      txn({ date: "2024-02-05", amount: -900, payee: "Gym" }),
    ])]), [1]);
    expect(statuses(p)).toEqual([
      ["duplicate", false, "Same date, amount and payee"],
      ["new", true, undefined],
      ["possible", false, "Looks like 2024-01-10 Shop"],
      ["duplicate", false, "Same date, amount and payee"],
      ["new", true, undefined],
    ]);
    expect(p.accounts[0]).toMatchObject({ targetId: 1, name: "Checking", type: "checking" });
    expect(p.accounts[0]!.txns[0]!.item.importFp).toMatch(/^[0-9a-f]{8}$/);
  });

  it("compares file amounts in the target account's digits", async () => {
    const db = await books(kind);
    await saveTransaction(db, { accountId: 3, date: "2024-01-15", payee: "Ramen", splits: [{ amount: -1500 }] });
    const p = await previewImport(db, parsedOf([account("Yen", [txn({ amount: -150000, payee: "Ramen" })])]), [3]);
    expect(statuses(p)).toEqual([["duplicate", false, "Same date, amount and payee"]]);
  });

  it("finds a duplicate by bank transaction id", async () => {
    const db = await books(kind);
    await saveTransaction(db, { accountId: 1, date: "2023-05-01", fitid: "F1", splits: [{ amount: 1 }] });
    const p = await previewImport(db, parsedOf([account("Checking", [txn({ fitid: "F1" })])]), [1]);
    expect(statuses(p)).toEqual([["duplicate", false, "Same bank transaction id"]]);
  });

  it.each([
    ["plain, checking first", [txn({ amount: -5000, transfer: "Savings", status: "c" })], [txn({ amount: 5000, transfer: "Checking", status: "R" })],
      [["new", true, undefined]], [["counterpart", false, "Other side of transfer from Checking"]], "R"],
    ["split on the checking side, savings first", [txn({ amount: -7000, splits: [{ transfer: "Savings", amount: -5000 }, { category: "Food", amount: -2000 }] })],
      [txn({ amount: 5000, transfer: "Checking" })], [["new", true, undefined]], [["counterpart", false, "Other side of a split transfer in Checking"]], ""],
    ["netted: two split lines against one row of their sum", [txn({ amount: -5000, splits: [{ transfer: "Savings", amount: -3000 }, { transfer: "Savings", amount: -2000 }] })],
      [txn({ amount: 5000, transfer: "Checking" })], [["new", true, undefined]], [["counterpart", false, "Other side of a split transfer in Checking"]], ""],
  ])("pairs a transfer (%s)", async (_, checkingRows, savingsRows, checking, savings, counterStatus) => {
    const db = await books(kind);
    const order = _.includes("savings first") || _.includes("netted");
    const accounts = order
      ? [account("Savings", savingsRows), account("Checking", checkingRows)]
      : [account("Checking", checkingRows), account("Savings", savingsRows)];
    const p = await previewImport(db, parsedOf(accounts), order ? [2, 1] : [1, 2]);
    const c = p.accounts.find((a) => a.targetId === 1)!;
    const s = p.accounts.find((a) => a.targetId === 2)!;
    expect(c.txns.map((r) => [r.status, r.include, r.note])).toEqual(checking);
    expect(s.txns.map((r) => [r.status, r.include, r.note])).toEqual(savings);
    expect(c.txns[0]!.counterStatus).toBe(counterStatus);
  });

  it("pairs through the chosen targets, so a file account mapped to another name still pairs", async () => {
    const db = await books(kind);
    const parsed = parsedOf([
      account("Checking", [txn({ amount: -5000, transfer: "Savings" })]),
      account("Savings", [txn({ amount: 5000, transfer: "Checking" })]),
    ]);
    const p = await previewImport(db, parsed, [1, 2]);
    expect(p.accounts[1]!.name).toBe("My Savings");
    expect(statuses(p, 1)).toEqual([["counterpart", false, "Other side of transfer from Checking"]]);
  });

  it("keeps both split sides of a transfer but drops the later side's transfer lines, which the earlier writes", async () => {
    const db = await books(kind);
    const p = await previewImport(db, parsedOf([
      account("Checking", [txn({ amount: -7000, splits: [{ transfer: "Savings", amount: -5000 }, { category: "Food", amount: -2000 }] })]),
      account("Savings", [txn({ amount: 4000, splits: [{ transfer: "Checking", amount: 5000 }, { category: "Fees", amount: -1000 }] })]),
    ]), [1, 2]);
    expect(p.accounts[1]!.txns[0]).toMatchObject({
      status: "new", include: true, note: "Its transfer lines are the other side of a split transfer in Checking",
      item: { amount: -1000, splits: [{ category: "Fees", amount: -1000 }] },
    });
    expect(p.accounts[0]!.txns[0]!.item.amount).toBe(-7000);
  });

  it("notes a transfer to another account of the file whose other side is not there", async () => {
    const db = await books(kind);
    const p = await previewImport(db, parsedOf([
      account("Checking", [txn({ amount: -5000, transfer: "Savings" })]),
      account("Savings", [txn({ amount: 4000, transfer: "Checking" })]),
    ]), [1, 2]);
    expect(p.accounts.map((a) => a.txns[0]!.note)).toEqual([
      "The other side of this transfer was not found in the file",
      "The other side of this transfer was not found in the file",
    ]);
  });

  it("applies the first matching rule and notes it", async () => {
    const db = await books(kind);
    await saveRule(db, { match: "starts", pattern: "corner cafe", rename: "Corner Café", category_id: 1 });
    const p = await previewImport(db, parsedOf([account("New", [txn({ payee: "CORNER  Cafe #12" }), txn({ payee: "Bus" })])]));
    expect(p.accounts[0]!.txns.map((r) => [r.item.payee, r.item.category, r.note])).toEqual([
      ["Corner Café", "Food", "Categorised by a rule"], ["Bus", undefined, undefined],
    ]);
  });

  it("marks investment rows stored before as duplicates", async () => {
    const db = await books(kind);
    await db.exec(`INSERT INTO accounts (id, name, type) VALUES (9, 'Brokerage', 'investment');
      INSERT INTO securities (id, name, symbol) VALUES (1, 'Acme Fund', 'ACME');
      INSERT INTO inv_txns (account_id, date, action, security_id, qty, price, amount) VALUES (9, '2024-03-01', 'buy', 1, 10, 15, 15000);`);
    const inv = [
      { date: "2024-03-01", action: "buy", security: "ACME FUND", qty: 10.0000001, amount: 15000 },
      { date: "2024-03-02", action: "buy", security: "Other", symbol: "acme", qty: 1, amount: 1 },
      { date: "2024-03-02", action: "buy", security: "Acme Fund", qty: 1, amount: 1 },
    ];
    const p = await previewImport(db, parsedOf([account("Brokerage", [], { inv })]), [9]);
    expect(p.accounts[0]!.inv.map((r) => r.status)).toEqual(["duplicate", "new", "new"]);
  });

  it("looks only for fingerprints and bank ids from exactly 20,000 rows on", async () => {
    const db = await books(kind);
    await saveTransaction(db, { accountId: 1, date: "2024-01-15", payee: "Coffee", splits: [{ amount: -1234 }] });
    const rows = (n: number) => Array.from({ length: n }, (_, i) => txn({ date: i === 0 ? "2024-01-15" : "2020-01-01", amount: i === 0 ? -1234 : -i }));
    const below = await previewImport(db, parsedOf([account("Checking", rows(largeModeRows - 1))]), [1]);
    const at = await previewImport(db, parsedOf([account("Checking", rows(largeModeRows))]), [1]);
    expect(below.accounts[0]!.txns[0]!.status).toBe("duplicate");
    expect(at.accounts[0]!.txns[0]!.status).toBe("new");
  }, 60_000);

  it("finds a stored row the user corrected by its fingerprint, in normal and in large mode", async () => {
    const file = parsedOf([account("Checking", [
      txn({ date: "2024-02-01", amount: 13249, payee: "Payroll" }), txn({ date: "2024-02-03", amount: -5000, payee: "Grocer" }),
    ])]);
    for (const stored of [0, largeModeRows]) {
      const db = await books(kind);
      await db.run(
        `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?)
         INSERT INTO transactions (account_id, date, amount, status) SELECT 1, '2020-01-01', -i, '' FROM n WHERE i <= ?`,
        [Math.max(stored, 1), stored],
      );
      await db.tx(async (t) => commitImport(t, await previewImport(t, file, [1])), "Import");
      // The deposit's amount and the purchase's date corrected by hand.
      await db.exec(`UPDATE splits SET amount = 14249 WHERE txn_id IN (SELECT id FROM transactions WHERE amount = 13249);
        UPDATE transactions SET amount = 14249 WHERE amount = 13249;
        UPDATE transactions SET date = '2024-02-05' WHERE amount = -5000;`);
      const again = await previewImport(db, file, [1]);
      expect(statuses(again), `${stored} stored rows`).toEqual([
        ["duplicate", false, "Same import fingerprint"], ["duplicate", false, "Same import fingerprint"],
      ]);
    }
  }, 120_000);

  it("takes every row of an account without a target as new", async () => {
    const db = await books(kind);
    const p = await previewImport(db, parsedOf([account("Fresh", [txn(), txn()])]));
    expect(p.accounts[0]).toMatchObject({ targetId: null, name: "Fresh" });
    expect(statuses(p).map((s) => s[0])).toEqual(["new", "new"]);
  });

  it("creates the new account it shows when an existing account has the file account's name, and refuses a name typed alike", async () => {
    const db = await books(kind);
    // Moved to "Create new account", a file account named like an existing one compares its rows with none.
    const cases: Array<[string, string | undefined, string]> = [
      ["My Savings", undefined, "My Savings 2"], ["checking", "1111", "checking (USD)"], ["Yen", "9", "Yen (USD)"],
    ];
    for (const [name, externalId, shown] of cases) {
      const p = await previewImport(db, parsedOf([account(name, [txn()], compact({ externalId, currency: externalId && "USD" }))]), [null]);
      expect(p.accounts.map((a) => [a.name, a.targetId, statuses(p)[0]![0]]), name).toEqual([[shown, null, "new"]]);
    }
    const p = await previewImport(db, parsedOf([account("My Savings", [txn()])]), [null]);
    const result = await db.tx((t) => commitImport(t, p), "Import");
    expect(result).toMatchObject({ accountsCreated: 1, transactions: 1, accountIds: [5] });
    const typed = await previewImport(db, parsedOf([account("Fresh", [txn()])]), [null]);
    typed.accounts[0]!.name = "my savings";
    await expect(db.tx((t) => commitImport(t, typed), "Import")).rejects.toThrow(
      "An account named my savings already exists: choose it under Import into, or give the new account another name",
    );
    expect(await db.query("SELECT a.name, COUNT(t.id) AS n FROM accounts a LEFT JOIN transactions t ON t.account_id = a.id WHERE a.id IN (2, 5) GROUP BY a.id ORDER BY a.id")).toEqual([
      { name: "My Savings", n: 0 }, { name: "My Savings 2", n: 1 },
    ]);
  });
});
