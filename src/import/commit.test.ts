// The commit on both drivers: what an import writes (accounts, categories,
// securities, prices, rows with their transfers, payees, tags and batch id),
// its one undo step, rescaled amounts, transfer accounts, and a failure that
// leaves nothing behind.
import { readFileSync } from "node:fs";
import { afterEach, describe, expect, it, vi } from "vitest";
import { installUndoJournal, undoStep } from "../core/db/undo";
import type { Db } from "../core/db/db";
import { closeAll, expectInvariants, openBooks } from "../testing/books";
import { driverKinds, type DriverKind, type TestFile } from "../testing/drivers";
import { listHoldings } from "../investments/holdings";
import { commitImport, importUndoSql } from "./commit";
import { csvToParsedImport, guessCsvMapping, parseCsvText } from "./csv";
import type { ImportPreview } from "./model";
import { matchImportAccounts } from "./accountMatch";
import { previewImport } from "./preview";
import { parseQif } from "./qif";
import undoCases from "../../backend/tests/data/import_undo_cases.json";
import { account, parsedOf, txn } from "./testing";

// These suites drive real databases and a real back end on a shared machine.
vi.setConfig({ testTimeout: 60_000 });

const files: TestFile[] = [];
afterEach(() => closeAll(files));

async function books(kind: DriverKind): Promise<Db> {
  const { db } = await openBooks(kind, files);
  await installUndoJournal(db);
  return db;
}

const importLabel = "Import";
const commit = (db: Db, p: ImportPreview) => db.tx((t) => commitImport(t, p), importLabel);
const count = async (db: Db, table: string) => Number((await db.get<{ n: number }>(`SELECT COUNT(*) AS n FROM ${table}`))!.n);
const qif = readFileSync(new URL("./fixtures/all-accounts.qif", import.meta.url), "utf8");

const none = { tags: 0, payees: 0, categories: 0, securities: 0, accounts: 0 };

it("writes the undo text of a batch", () => {
  // The back end's bulk commit stores the same script: both suites read these cases.
  expect(undoCases.cases.length).toBeGreaterThan(0);
  for (const c of undoCases.cases) expect(importUndoSql(c.batch, c.base, c.above).split(";"), c.batch).toEqual(c.script);
  expect(importUndoSql("a'b", 41.7, none)).toContain("id > 41 AND import_batch='a''b'");
});

describe.each(driverKinds)("commit on $name", (kind) => {
  it("imports a whole QIF export as one step that one undo removes, and finds it all again on re-import", async () => {
    const db = await books(kind);
    const parsed = parseQif(qif);
    const preview = await previewImport(db, parsed, await matchImportAccounts(db, parsed));
    const result = await commit(db, preview);
    expect(result).toEqual({ accountsCreated: 4, transactions: 5, investments: 3, skipped: 0, accountIds: [1, 2, 3, 4] });
    await expectInvariants(db);
    expect(await db.query("SELECT name, type, balance_cached AS b FROM accounts ORDER BY id")).toEqual([
      // The brokerage's BuyX moves 155.00 out of Checking; its MiscExpX books no transfer.
      { name: "Checking", type: "checking", b: -123456 - 50000 - 10000 - 15500 },
      { name: "Visa", type: "credit", b: 0 },
      { name: "Savings", type: "checking", b: 50000 },
      { name: "Brokerage", type: "investment", b: 15500 - 300 - 15000 + 1200 },
    ]);
    expect(await db.query("SELECT name, symbol FROM securities")).toEqual([{ name: "Acme Fund", symbol: "ACME" }]);
    const batches = await db.query<{ b: string }>("SELECT DISTINCT import_batch AS b FROM transactions");
    expect(batches).toHaveLength(1);
    expect(batches[0]!.b).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(await db.query("SELECT sql FROM undolog WHERE instr(sql, 'DELETE FROM balance_snapshots') = 1")).toEqual([
      { sql: importUndoSql(batches[0]!.b, 0, none) },
    ]);

    const again = await previewImport(db, parsed, await matchImportAccounts(db, parsed));
    const rows = again.accounts.flatMap((a) => [...a.txns, ...a.inv]);
    expect(rows.filter((r) => r.status !== "duplicate" && r.status !== "counterpart")).toEqual([]);

    expect(await undoStep(db)).toBe(importLabel);
    // Nothing of the import stays behind, not even a name first met on one of its rows.
    for (const table of ["transactions", "splits", "inv_txns", "accounts", "securities", "prices", "txn_tags", "categories", "payees", "tags"])
      expect(await count(db, table), table).toBe(0);
  });

  it("shows the portfolio as it is after the undo of a split imported into an account of the books", async () => {
    const db = await books(kind);
    await db.exec(`INSERT INTO accounts (id, name, type) VALUES (1, 'Brokerage', 'investment');
      INSERT INTO securities (id, name) VALUES (1, 'Acme Fund');
      INSERT INTO inv_txns (account_id, date, action, security_id, qty, amount) VALUES (1, '1998-01-05', 'buy', 1, 10, 15000);`);
    const held = async () => (await listHoldings(db)).map((h) => [h.qty, h.cost]);
    expect(await held()).toEqual([[10, 15000]]);
    await commit(db, await previewImport(db, parseQif("!Type:Invst\nD01/07/1998\nNStkSplit\nYAcme Fund\nQ20\n^\n"), [1]));
    expect(await held()).toEqual([[20, 15000]]);
    expect(await undoStep(db)).toBe(importLabel);
    expect(await held()).toEqual([[10, 15000]]);
  });

  it("takes on undo the securities the import's rows first named, and keeps those the books held with their prices", async () => {
    const db = await books(kind);
    await db.exec(`INSERT INTO securities (id, name, symbol) VALUES (1, 'Held Fund', 'HELD');
INSERT INTO prices (security_id, date, price) VALUES (1, '2024-12-31', 12.5);`);
    const buy = (security: string, date: string) => [`D${date}`, "NBuy", `Y${security}`, "Q10", "I5.00", "T50.00", "^"];
    const file = ["!Account", "NBrokerage", "TInvst", "^", "!Type:Invst",
      ...buy("FID Growth & Inc", "01/05/2025"), ...buy("FID Govt Res", "01/06/2025"), ...buy("Held Fund", "01/07/2025")].join("\n");
    const parsed = parseQif(file);
    expect(await commit(db, await previewImport(db, parsed))).toMatchObject({ investments: 3 });
    const names = async () => (await db.query<{ name: string }>("SELECT name FROM securities ORDER BY id")).map((r) => r.name);
    expect(await names()).toEqual(["Held Fund", "FID Growth & Inc", "FID Govt Res"]);
    // A price fetched for each, outside the journal so that the import stays the newest step.
    await db.exec(`UPDATE undo_state SET active = 0;
INSERT INTO prices (security_id, date, price) SELECT id, '2025-01-08', 6 FROM securities;
UPDATE undo_state SET active = 1;`);

    expect(await undoStep(db)).toBe(importLabel);
    expect(await names()).toEqual(["Held Fund"]);
    expect(await db.query("SELECT security_id, date, price FROM prices ORDER BY date")).toEqual([
      { security_id: 1, date: "2024-12-31", price: 12.5 },
      { security_id: 1, date: "2025-01-08", price: 6 },
    ]);
    for (const table of ["inv_txns", "accounts", "payees"]) expect(await count(db, table), table).toBe(0);
    await expectInvariants(db);
  });

  it("takes on undo the prices it wrote for a security the books held, and gives back a price it replaced", async () => {
    const db = await books(kind);
    await db.exec(`INSERT INTO securities (id, name, symbol) VALUES (1, 'Held Fund', 'HELD');
INSERT INTO prices (security_id, date, price) VALUES (1, '2025-01-02', 12.5);`);
    const parsed = parseQif(["!Type:Prices", '"HELD",13.25," 1/ 2/25"', '"HELD",14," 1/ 3/25"', "^"].join("\n"));
    await commit(db, await previewImport(db, parsed));
    const prices = () => db.query("SELECT security_id, date, price FROM prices ORDER BY date");
    expect(await prices()).toEqual([
      { security_id: 1, date: "2025-01-02", price: 13.25 },
      { security_id: 1, date: "2025-01-03", price: 14 },
    ]);
    expect(await undoStep(db)).toBe(importLabel);
    expect(await prices()).toEqual([{ security_id: 1, date: "2025-01-02", price: 12.5 }]);
  });

  it("shows the holdings as the books hold them after an import into a held account and after its undo", async () => {
    const db = await books(kind);
    await db.exec(`INSERT INTO accounts (id, name, type) VALUES (1, 'Brokerage', 'investment');
INSERT INTO securities (id, name, symbol) VALUES (1, 'Held Fund', 'HELD');
INSERT INTO inv_txns (id, account_id, date, action, security_id, qty, price, amount) VALUES (1, 1, '2024-01-02', 'buy', 1, 5, 10, 5000);`);
    const held = async () => (await listHoldings(db)).map((h) => [h.securityId, h.qty]);
    // Kept by the page's holdings cache from here on.
    expect(await held()).toEqual([[1, 5]]);
    const parsed = parseQif(["!Account", "NBrokerage", "TInvst", "^", "!Type:Invst",
      "D01/05/2025", "NBuy", "YNew Fund", "Q10", "I5.00", "T50.00", "^",
      "D01/06/2025", "NBuy", "YHeld Fund", "Q3", "I10.00", "T30.00", "^"].join("\n"));
    await commit(db, await previewImport(db, parsed, await matchImportAccounts(db, parsed)));
    expect(await held()).toEqual([[1, 8], [2, 10]]);
    expect(await undoStep(db)).toBe(importLabel);
    expect(await held()).toEqual([[1, 5]]);
  });

  it("keeps on undo the names a row written after the import uses, and a kept category's parent", async () => {
    const db = await books(kind);
    await db.exec("INSERT INTO accounts (id, name, type) VALUES (1, 'Main', 'checking'); INSERT INTO payees (id, name) VALUES (1, 'Old');");
    const parsed = parsedOf([account("Card", [
      txn({ payee: "Shop", category: "Food:Groceries", tags: ["Trip"] }),
      txn({ payee: "Cafe", amount: -999, category: "Fun:Films", tags: ["Work"] }),
    ])]);
    await commit(db, await previewImport(db, parsed));
    // Outside the journal, so the import stays the newest step.
    await db.exec(`UPDATE undo_state SET active = 0;
INSERT INTO transactions (id, account_id, date, amount, payee_id) VALUES (900, 1, '2024-03-01', -700, (SELECT id FROM payees WHERE name = 'Shop'));
INSERT INTO splits (txn_id, category_id, amount) VALUES (900, (SELECT id FROM categories WHERE name = 'Groceries'), -700);
INSERT INTO txn_tags (txn_id, tag_id) SELECT 900, id FROM tags WHERE name = 'Trip';
UPDATE undo_state SET active = 1;`);
    expect(await undoStep(db)).toBe(importLabel);
    const names = async (table: string) => (await db.query<{ name: string }>(`SELECT name FROM ${table} ORDER BY id`)).map((r) => r.name);
    expect(await names("accounts")).toEqual(["Main"]);
    expect(await names("payees")).toEqual(["Old", "Shop"]);
    expect(await names("categories")).toEqual(["Food", "Groceries"]);
    expect(await names("tags")).toEqual(["Trip"]);
    await expectInvariants(db);
  });

  it("takes away on undo the import's rows and names alone, or refuses ids the page cannot hold", async () => {
    const ids = "SELECT (SELECT group_concat(id) FROM (SELECT CAST(id AS TEXT) AS id FROM transactions ORDER BY 1)) || '/' || " +
      "(SELECT group_concat(id) FROM (SELECT CAST(id AS TEXT) AS id FROM accounts ORDER BY 1)) || '/' || " +
      "(SELECT group_concat(id) FROM (SELECT CAST(id AS TEXT) AS id FROM payees ORDER BY 1)) AS v";
    const past = (table: string) =>
      `The ids of ${table} in this data file are past 9,007,199,254,740,991, the largest id the program numbers new rows up to; nothing was written.`;
    const cases = [
      { name: "every id below zero", at: { txn: "-5", account: "-3", payee: "-2" }, refused: null },
      { name: "a payee just below 2^53", at: { txn: "7", account: "3", payee: "9007199254740990" }, refused: null },
      { name: "an account past 2^53", at: { txn: "7", account: "9007199254740993", payee: "2" }, refused: past("accounts") },
      { name: "an account one past 2^53", at: { txn: "7", account: "9007199254740994", payee: "2" }, refused: past("accounts") },
      { name: "a security past 2^53", at: { txn: "7", account: "3", payee: "2" }, refused: past("securities"), security: "9007199254740993" },
    ];
    for (const c of cases) {
      const db = await books(kind);
      await db.exec(`UPDATE undo_state SET active = 0;
INSERT INTO accounts (id, name, type) VALUES (${c.at.account}, 'Old', 'checking'), (${c.at.account} - 1, 'Spare', 'checking');
INSERT INTO payees (id, name) VALUES (${c.at.payee}, 'Old');
INSERT INTO transactions (id, account_id, date, amount, payee_id) VALUES (${c.at.txn}, ${c.at.account}, '2024-01-01', 100, ${c.at.payee});
UPDATE undo_state SET active = 1;`);
      if (c.security) await db.exec(`INSERT INTO securities (id, name) VALUES (${c.security}, 'Held')`);
      const before = (await db.get<{ v: string }>(ids))!.v;
      const committed = commit(db, await previewImport(db, parsedOf([account("Card", [txn({ payee: "Shop" })])])));
      if (c.refused) {
        await expect(committed, c.name).rejects.toThrow(c.refused);
      } else {
        await committed;
        expect((await db.get<{ v: string }>(ids))!.v, c.name).not.toBe(before);
        expect(await undoStep(db), c.name).toBe(importLabel);
      }
      expect((await db.get<{ v: string }>(ids))!.v, c.name).toBe(before);
    }
  });

  it("writes the kept side of a transfer pair with its mirror, skips the other, and creates no account for a mapped name", async () => {
    const db = await books(kind);
    await db.exec("INSERT INTO accounts (id, name, type) VALUES (1, 'Checking', 'checking'), (2, 'My Savings', 'savings');");
    const parsed = parsedOf([
      account("Checking", [txn({ amount: -5000, transfer: "Savings", status: "c", payee: "Move" })]),
      account("Savings", [txn({ amount: 5000, transfer: "Checking", status: "R" })]),
    ]);
    const result = await commit(db, await previewImport(db, parsed, [1, 2]));
    expect(result).toMatchObject({ accountsCreated: 0, transactions: 1, skipped: 1, accountIds: [1, 2] });
    expect(await db.query("SELECT account_id, amount, status, import_batch IS NOT NULL AS b FROM transactions ORDER BY id")).toEqual([
      { account_id: 1, amount: -5000, status: "c", b: 1 }, { account_id: 2, amount: 5000, status: "R", b: 1 },
    ]);
    await expectInvariants(db);
  });

  it("books an opening balance into its own account and creates an unknown transfer account once", async () => {
    const db = await books(kind);
    const parsed = parsedOf([account("Checking", [
      txn({ payee: "Opening Balance", amount: 10000, transfer: "Checking" }),
      txn({ amount: -100, transfer: "Piggy" }),
      txn({ amount: -200, transfer: "piggy" }),
    ])]);
    const result = await commit(db, await previewImport(db, parsed));
    expect(result).toMatchObject({ accountsCreated: 2, transactions: 3 });
    expect(await db.query("SELECT name, type, currency, balance_cached AS b FROM accounts ORDER BY id")).toEqual([
      { name: "Checking", type: "checking", currency: "USD", b: 9700 },
      { name: "Piggy", type: "checking", currency: "USD", b: 300 },
    ]);
    await expectInvariants(db);
  });

  it("rescales a CSV file's amounts to a JPY account and stores duplicates without their fingerprint", async () => {
    const db = await books(kind);
    await db.exec("INSERT INTO accounts (id, name, type, currency) VALUES (1, 'Yen', 'checking', 'JPY');");
    const rows = parseCsvText("Date,Payee,Amount\n2024-01-15,Ramen,-12.50\n2024-01-16,Tea,-3.49\n");
    const parsed = csvToParsedImport(rows, guessCsvMapping(rows));
    await commit(db, await previewImport(db, parsed, [1]));
    const preview = await previewImport(db, parsed, [1]);
    expect(preview.accounts[0]!.txns.map((r) => r.status)).toEqual(["duplicate", "duplicate"]);
    preview.accounts[0]!.txns[0]!.include = true;
    await commit(db, preview);
    expect(await db.query("SELECT amount, import_fp IS NULL AS nofp FROM transactions ORDER BY id")).toEqual([
      { amount: -12, nofp: 0 }, { amount: -3, nofp: 0 }, { amount: -12, nofp: 1 },
    ]);
  });

  it("creates the accounts of an all-excluded preview and still leaves an undo step", async () => {
    const db = await books(kind);
    const preview = await previewImport(db, parsedOf([account("Cash", [txn()])], { categories: [{ path: "Gifts", income: false }] }));
    preview.accounts[0]!.txns[0]!.include = false;
    expect(await commit(db, preview)).toMatchObject({ accountsCreated: 1, transactions: 0, skipped: 1 });
    expect(await count(db, "categories")).toBe(3);
    expect(await undoStep(db)).toBe(importLabel);
    expect(await count(db, "accounts")).toBe(0);
    expect(await count(db, "categories")).toBe(0);
  });

  // With thousands of rows the failing pair travels in a send that goes on its way while later rows are made.
  it.each([0, 3000])("writes nothing when a row fails, here a row given the bank id of a stored one (%i rows after it)", async (after) => {
    const db = await books(kind);
    await db.exec("INSERT INTO accounts (id, name, type) VALUES (1, 'Checking', 'checking'); INSERT INTO transactions (account_id, date, amount, fitid) VALUES (1, '2024-01-02', -7, 'X');");
    const rest = Array.from({ length: after }, (_, i) => txn({ amount: -i - 2, fitid: `R${i}` }));
    const parsed = parsedOf([account("Checking", [txn({ fitid: "X", amount: -1 }), ...rest]), account("Cash", [txn()])], {
      categories: [{ path: "Gifts", income: false }],
    });
    const preview = await previewImport(db, parsed, [1, null]);
    expect(preview.accounts[0]!.txns[0]!.status).toBe("duplicate");
    preview.accounts[0]!.txns[0]!.include = true;
    await expect(commit(db, preview)).rejects.toThrow(/UNIQUE/);
    for (const [table, n] of [["accounts", 1], ["transactions", 1], ["categories", 0], ["payees", 0]] as const)
      expect(await count(db, table), table).toBe(n);
    expect(await db.get("SELECT active FROM undo_state")).toEqual({ active: 1 });
  });

  it("sends a flush of rows in one bridge call", async () => {
    const { db, file } = await openBooks(kind, files);
    await db.exec("INSERT INTO accounts (id, name, type) VALUES (1, 'Checking', 'checking');");
    const preview = await previewImport(db, parsedOf([account("Checking", Array.from({ length: 300 }, (_, i) => txn({ amount: -i - 1, payee: `P${i % 7}` })))]), [1]);
    const before = file.calls();
    await db.tx((t) => commitImport(t, preview), null);
    expect(await count(db, "transactions")).toBe(300);
    // BEGIN, base, snapshot delete, the lookups, one MAX per table, the flush and COMMIT: never one call per row.
    expect(file.calls() - before).toBeLessThan(30);
  });
});
