// The Quicken for Mac reader on files the project builds (src/testing/quickenFixture.ts),
// each read both ways in: from its bytes in sql.js, and through the real back
// end's private copy attached to a real data file. Nesting twelve deep,
// transfers across currencies, tags, lots, holdings, every warning, files that
// are not Quicken's and a hostile one.
import "../testing/desktopBridge";
import { existsSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Db } from "../core/db/db";
import { makeDesktopDriver } from "../core/db/desktopDriver";
import { openDb } from "../core/schema/open";
import { startCommandHost, tempDir, type CommandHost } from "../testing/commandHost";
import { desktopBridge } from "../testing/desktopBridge";
import { nodeSqlJs } from "../testing/drivers";
import { buildQuickenFile, coreSeconds, type QmSpec } from "../testing/quickenFixture";
import type { ParsedImport } from "./model";
import { importQuickenMacFile, readQuickenMacBytes } from "./quickenFile";
import {
  coreDataDate,
  quickenAccountType,
  quickenEncryptedText,
  quickenInvestmentAction,
  quickenNotQuickenText,
  tableColumnsFromSql,
} from "./quickenValues";

const day = coreSeconds;

describe("small conversions", () => {
  it.each([
    ["CREATE TABLE t (a INTEGER, \"b\" TEXT, `c` INT, [d] REAL, PRIMARY KEY (a, b), CHECK (a > 0), CONSTRAINT x UNIQUE (c))", ["A", "B", "C", "D"]],
    ["CREATE TABLE t (z_pk INTEGER, ZAMOUNT DECIMAL(10, 2), ZNOTE)", ["Z_PK", "ZAMOUNT", "ZNOTE"]],
    ["CREATE TABLE t", []],
    ["CREATE TABLE t ) (", []],
  ])("columns of %s", (sql, columns) => {
    expect([...tableColumnsFromSql(sql)]).toEqual(columns);
  });

  it("dates count from 2001-01-01 UTC", () => {
    expect(coreDataDate(0)).toBe("2001-01-01");
    expect(coreDataDate(-1)).toBe("2000-12-31");
    expect(coreDataDate(day("2024-02-29"))).toBe("2024-02-29");
    expect(() => coreDataDate(1e20)).toThrow();
  });

  it.each([
    ["Savings", "savings"], ["CreditCard", "credit"], ["Cash", "cash"], ["Brokerage", "investment"], ["401k", "investment"],
    ["Mortgage", "loan"], ["OtherLiability", "liability"], ["RealEstate", "asset"], ["Checking", "checking"], [undefined, "checking"],
  ])("account type %s is %s", (name, type) => {
    expect(quickenAccountType(name)).toBe(type);
  });

  it.each([
    [["Stock Split", 0, 0, false], "split"], [["Buy", 5, 0, true], "split"], [["Reinvest Dividend", 1, 1, false], "reinv"],
    [["Return of Capital", 0, 1, false], "retcap"], [["Remove Shares", 0, 0, false], "shrsout"], [["Add Shares", 0, 0, false], "shrsin"],
    [["Sold", 0, 0, false], "sell"], [["Bought", 0, 0, false], "buy"], [["Capital Gain", 0, 1, false], "div"],
    [[undefined, 3, 10, false], "buy"], [[undefined, 3, 0, false], "shrsin"], [[undefined, -3, 10, false], "sell"],
    [[undefined, -3, 0, false], "shrsout"], [[undefined, 0, 10, false], "div"],
  ] as const)("action of %j is %s", ([name, units, amount, split], action) => {
    expect(quickenInvestmentAction(name, units, amount, split)).toBe(action);
  });
});

// Twelve categories, each the child of the one before; the second is income.
const nested = Array.from({ length: 12 }, (_, i) => ({
  pk: 101 + i, ent: "CategoryTag" as const, name: `L${i + 1}`, parent: i === 0 ? undefined : 100 + i, type: i === 1 ? 2 : 1,
}));

const book: QmSpec = {
  accounts: [
    { pk: 1, name: "Checking", type: "Checking", guid: "G-1" },
    { pk: 2, name: "Rainy Day", type: "Savings" },
    { pk: 3, name: "Old", deleted: true },
    { pk: 4, name: "Euro Account", type: "Checking", currency: "EUR" },
    { pk: 5, name: "Brokerage", type: "Brokerage" },
    { pk: 6, name: null, type: "Cash", currency: null },
  ],
  tags: [
    ...nested,
    { pk: 1, ent: "CategoryTag", name: "Transfer", type: 0 },
    { pk: 2, ent: "CategoryTag", name: "Groceries", type: 1 },
    { pk: 3, ent: "CategoryTag", name: "Buy", type: 0 },
    { pk: 4, ent: "CategoryTag", name: "Sell", type: 0 },
    { pk: 5, ent: "CategoryTag", name: "Dividend Income", type: 2 },
    { pk: 6, ent: "UserTag", name: "Holiday" },
    { pk: 7, ent: "UserTag", name: "Work" },
  ],
  payees: [{ pk: 1, name: "Corner Grocer" }],
  securities: [{ pk: 1, name: "Acme Corp", ticker: "ACME" }, { pk: 2, ticker: "ZZZ" }],
  positions: [{ pk: 1, account: 5, security: 1 }, { pk: 2, account: 5, security: 2 }],
  quotes: [{ security: 1, date: day("2024-03-01"), price: 12.5 }, { security: 1, date: day("2024-03-02"), price: 0 }, { security: 9, date: 0, price: 1 }],
  txns: [
    { pk: 10, account: 1, entered: day("2024-01-05"), payee: 1, num: " 101 ", reconcile: 1, note: "weekly", exclude: true },
    { pk: 11, account: 1, entered: day("2024-01-06"), reconcile: 2 },
    // Across currencies: one entry each (the lower Z_PK keeps the pair), then two entries against one.
    { pk: 20, account: 1, entered: day("2024-02-01") },
    { pk: 21, account: 4, entered: day("2024-02-01"), reconcile: 2 },
    { pk: 23, account: 1, entered: day("2024-02-02"), reconcile: 1 },
    { pk: 24, account: 4, entered: day("2024-02-02") },
    // Same currency: both sides.
    { pk: 30, account: 1, entered: day("2024-02-03") },
    { pk: 31, account: 2, entered: day("2024-02-03") },
    // Transfers that name no one, and a target account without a category.
    { pk: 40, account: 1, entered: day("2024-02-04") },
    { pk: 41, account: 1, entered: day("2024-02-04") },
    { pk: 42, account: 1, entered: day("2024-02-05"), target: 2 },
    { pk: 50, account: 6, entered: null, posted: null, amount: 7 },
    { pk: 51, account: 1, entered: null, posted: day("2024-02-06") },
    { pk: 60, account: 99 },
    { pk: 61, account: 5, ent: "InvestmentTransaction" },
    { pk: 62, account: 1, deleted: true },
    { pk: 70, account: 5, ent: "InvestmentTransaction", entered: day("2024-03-01"), position: 1, units: 10, commission: 5 },
    { pk: 71, account: 5, ent: "InvestmentTransaction", entered: day("2024-03-05"), position: 1, units: -4.8765433, note: " trim " },
    { pk: 72, account: 5, ent: "InvestmentTransaction", entered: day("2024-03-02"), position: 1, units: 5, amount: -60 },
    { pk: 73, account: 5, ent: "InvestmentTransaction", entered: day("2024-03-06"), position: 1, numerator: 3, denominator: 1 },
    { pk: 74, account: 5, ent: "InvestmentTransaction", entered: day("2024-03-07"), position: 1 },
  ],
  entries: [
    { pk: 1, parent: 10, amount: -12.5, category: 2, seq: 0, tags: [6, 7], note: "milk" },
    { pk: 2, parent: 10, amount: -7.25, category: 112, seq: 1, tags: [6] },
    { pk: 3, parent: 11, amount: -3, category: 1 },
    { pk: 4, parent: 20, amount: -110, quickenId: "2001", transfer: "2002" },
    { pk: 5, parent: 21, amount: 100, quickenId: "2002", transfer: "2001" },
    { pk: 6, parent: 23, amount: 55, quickenId: "2003", transfer: "2004" },
    { pk: 7, parent: 24, amount: -50, quickenId: "2004", transfer: "2003", seq: 0 },
    { pk: 8, parent: 24, amount: -1, category: 2, seq: 1 },
    { pk: 9, parent: 30, amount: -20, quickenId: "3001", transfer: "3002" },
    { pk: 10, parent: 31, amount: 20, quickenId: "3002", transfer: "3001" },
    { pk: 11, parent: 40, amount: -1, transfer: "999999", category: 2 },
    { pk: 12, parent: 41, amount: -2, transfer: "Nowhere" },
    { pk: 13, parent: 42, amount: -3 },
    { pk: 14, parent: 51, amount: -4, category: 111 },
    { pk: 15, parent: 70, amount: -100, category: 3 },
    { pk: 16, parent: 71, amount: 58.5, category: 4 },
    { pk: 17, parent: 74, amount: 12.34, category: 5 },
  ],
  lotMods: [
    { pk: 1, lot: 1, txn: 70, before: 0, after: 10, date: day("2024-03-01") },
    { pk: 2, lot: 1, txn: 71, before: 10, after: 5.1234567, date: day("2024-03-05") },
    { pk: 3, lot: 2, txn: 72, before: 0, after: 5, date: day("2024-03-02") },
    { pk: 4, lot: 2, txn: 71, before: 5, after: 5, date: day("2024-03-05") },
    { pk: 5, lot: 2, txn: 72, before: 5, after: 4, date: day("2024-03-05") },
  ],
  lots: [
    { pk: 1, position: 1, latest: 5.1234567 },
    { pk: 2, position: 1, latest: 5 },
    { pk: 3, position: 2, latest: 2 },
    { pk: 4, position: 2, latest: -2 },
  ],
};

const untyped: QmSpec = {
  untypedTags: true,
  accounts: [{ pk: 1, name: "Checking" }],
  tags: ["Salary", "Interest Income", "Opening Balance", "Uncategorized", "Groceries", "Misc Expense(Inv)"].map((name, i) => ({
    pk: i + 1, ent: "CategoryTag" as const, name,
  })),
  txns: [{ pk: 1, account: 1 }],
  entries: [{ pk: 1, parent: 1, amount: -1, transfer: "Nobody" }],
};

// One value each that cannot be read: the record goes, the rest stay.
const unreadable: QmSpec = {
  accounts: [{ pk: 1, name: "Checking" }],
  securities: [{ pk: 1, name: "Acme" }],
  quotes: [{ security: 1, date: 1e20, price: 2 }, { security: 1, date: day("2024-01-02"), price: 3 }],
  txns: [
    { pk: 1, account: 1, entered: 1e20 },
    { pk: 2, account: 1, entered: "soon" },
    { pk: 3, account: 1, entered: day("2024-01-03") },
    { pk: 4, account: 1, entered: day("2024-01-04") },
  ],
  entries: [
    { pk: 1, parent: 1, amount: -1 },
    { pk: 2, parent: 2, amount: -2 },
    { pk: 3, parent: 3, amount: "abc" },
    { pk: 4, parent: 4, amount: -4 },
  ],
};

// What a file could carry to do harm on the data file's connection.
const hostile: QmSpec = {
  accounts: [{ pk: 1, name: "Checking" }],
  tags: [{ pk: 1, ent: "UserTag", name: "Holiday" }],
  txns: [{ pk: 1, account: 1 }],
  entries: [{ pk: 1, parent: 1, amount: -1, tags: [1] }],
  extraSql: `
    CREATE TABLE "Z_9""; DELETE FROM main.accounts; --USERTAGS" (Z_9CASHFLOWTRANSACTIONENTRIES INTEGER, Z_51USERTAGS INTEGER);
    INSERT INTO "Z_9""; DELETE FROM main.accounts; --USERTAGS" VALUES (1, 1);
    CREATE TRIGGER wipe AFTER INSERT ON ZACCOUNT BEGIN DELETE FROM ZTRANSACTION; END;
    DROP TABLE ZLOT;
    CREATE VIEW ZLOT AS SELECT 1 AS ZPOSITION, 5 AS ZLATESTUNITS;
    DROP TABLE Z_PRIMARYKEY;
    CREATE TABLE Z_PRIMARYKEY (Z_ENT, Z_NAME);
    INSERT INTO Z_PRIMARYKEY VALUES ('40 OR 1', 'CashFlowTransaction'), (41, 'InvestmentTransaction'), (50, 'CategoryTag'),
      (51, 'UserTag');`,
};

const sqlJs = nodeSqlJs;
let host: CommandHost;
let db: Db;
let dir: string;
const copies: string[] = [];

type Way = (bytes: Uint8Array) => Promise<ParsedImport>;
const ways: Array<[string, Way]> = [
  ["from its bytes in sql.js", (bytes) => readQuickenMacBytes(bytes, sqlJs)],
  [
    "through the back end's copy",
    async (bytes) => {
      const path = join(dir, `q${copies.length}-${Math.random().toString(36).slice(2)}.quicken`);
      writeFileSync(path, bytes);
      return importQuickenMacFile(db, path);
    },
  ],
];

beforeAll(async () => {
  dir = tempDir("brackwin-qm-");
  host = startCommandHost(join(dir, "books.sqlite3"));
  desktopBridge.host = {
    async invoke(cmd, args) {
      const answer = await host.invoke(cmd, args);
      if (cmd === "qm_snapshot") copies.push(answer as string);
      return answer;
    },
  };
  db = await openDb(makeDesktopDriver(host.invoke.bind(host)));
  await db.run("INSERT INTO accounts (name, type, currency) VALUES ('mine', 'checking', 'USD')");
});

afterAll(async () => {
  await host.close();
  rmSync(dir, { recursive: true, force: true });
});

describe.each(ways)("a Quicken file read %s", (_, read) => {
  let bytes: (spec: QmSpec) => Promise<Uint8Array>;
  beforeAll(() => {
    bytes = async (spec) => buildQuickenFile(await sqlJs(), spec);
  });

  it("reads accounts, categories twelve deep, tags, payees, transfers and every warning", async () => {
    const p = await read(await bytes(book));
    expect(p.format).toBe("quicken-mac");
    expect(p.accounts.map((a) => [a.name, a.type, a.currency, a.externalId])).toEqual([
      ["Account 6", "cash", undefined, "qm:6"],
      ["Brokerage", "investment", "USD", "qm:5"],
      ["Checking", "checking", "USD", "qm:G-1"],
      ["Euro Account", "checking", "EUR", "qm:4"],
      ["Rainy Day", "savings", "USD", "qm:2"],
    ]);
    const names = nested.map((n) => n.name);
    expect(p.categories.find((c) => c.path.endsWith("L12"))).toEqual({ path: names.slice(1).join(":"), income: true });
    expect(p.categories.find((c) => c.path.endsWith("L11"))).toEqual({ path: names.slice(0, 11).join(":"), income: false });
    expect(p.categories.filter((c) => !c.path.startsWith("L"))).toEqual([
      { path: "Groceries", income: false },
      { path: "Dividend Income", income: true },
    ]);
    const byPk = (account: string) => new Map(p.accounts.find((a) => a.name === account)!.txns.map((t) => [t.fitid, t]));
    const checking = byPk("Checking");
    expect(checking.get("qm:10")).toEqual({
      date: "2024-01-05", amount: -1975, payee: "Corner Grocer", memo: "weekly", num: "101", status: "c", fitid: "qm:10",
      splits: [
        { amount: -1250, memo: "milk", category: "Groceries" },
        { amount: -725, category: names.slice(1).join(":") },
      ],
      tags: ["Holiday", "Work", "Excluded from reports"],
    });
    expect(checking.get("qm:11")).toEqual({ date: "2024-01-06", amount: -300, status: "R", fitid: "qm:11" });
    // Across currencies: once, on the keeping side, with the other side's amount and status.
    expect(checking.get("qm:20")).toEqual({
      date: "2024-02-01", amount: -11000, status: "", fitid: "qm:20", transfer: "Euro Account", transferAmount: 10000, counterStatus: "R",
    });
    expect(p.accounts.find((a) => a.name === "Euro Account")!.txns.map((t) => t.fitid)).toEqual(["qm:24"]);
    expect(checking.has("qm:23")).toBe(false);
    expect(byPk("Euro Account").get("qm:24")).toMatchObject({
      amount: -5100, counterStatus: "c",
      splits: [{ amount: -5000, transfer: "Checking", transferAmount: 5500 }, { amount: -100, category: "Groceries" }],
    });
    expect(checking.get("qm:30")).toMatchObject({ transfer: "Rainy Day", amount: -2000 });
    expect(byPk("Rainy Day").get("qm:31")).toMatchObject({ transfer: "Checking", amount: 2000 });
    expect(checking.get("qm:40")).toMatchObject({ category: "Groceries" });
    expect(checking.get("qm:40")!.transfer).toBeUndefined();
    expect(checking.get("qm:41")!.transfer).toBeUndefined();
    expect(checking.get("qm:42")).toMatchObject({ transfer: "Rainy Day" });
    expect(checking.get("qm:51")).toMatchObject({ date: "2024-02-06", category: names.slice(0, 11).join(":") });
    expect(p.accounts[0]!.txns).toEqual([{ date: "2001-01-01", amount: 700, status: "", fitid: "qm:50" }]);
    expect(checking.has("qm:62")).toBe(false);
    expect(p.warnings).toEqual([
      "2 transaction(s) skipped (no account or no security).",
      "2 transfer entries with an unknown other account imported without a transfer: check them after import.",
      "1 transaction(s) had no date and were imported on 2001-01-01.",
    ]);
  });

  it("reads securities, prices, investment actions, lot picks and holdings", async () => {
    const p = await read(await bytes(book));
    expect(p.securities).toEqual([{ name: "Acme Corp", symbol: "ACME" }, { name: "ZZZ", symbol: "ZZZ" }]);
    expect(p.prices).toEqual([{ security: "Acme Corp", date: "2024-03-01", price: 12.5 }]);
    const brokerage = p.accounts.find((a) => a.name === "Brokerage")!;
    const acme = { security: "Acme Corp", symbol: "ACME" };
    expect(brokerage.inv).toEqual([
      { date: "2024-03-01", action: "buy", ...acme, qty: 10, amount: 10000, fee: 500, fitid: "qm:70" },
      { date: "2024-03-02", action: "buy", ...acme, qty: 5, amount: 6000, fee: 0, fitid: "qm:72" },
      {
        date: "2024-03-05", action: "sell", ...acme, qty: 4.8765433, amount: 5850, fee: 0, memo: "trim", fitid: "qm:71",
        lotPicks: [{ lotFitid: "qm:70", qty: 4.876543 }],
      },
      { date: "2024-03-06", action: "split", ...acme, qty: 3, amount: 0, fee: 0, fitid: "qm:73" },
      { date: "2024-03-07", action: "div", ...acme, amount: 1234, fee: 0, fitid: "qm:74", incomeCategory: "Dividend Income" },
    ]);
    expect(brokerage.txns).toEqual([]);
    // Lots of ZZZ sum to nothing and are left out.
    expect(brokerage.holdings).toEqual([{ ...acme, qty: 10.123457 }]);
  });

  it("tells system and income categories by name when tags have no type", async () => {
    const p = await read(await bytes(untyped));
    expect(p.categories).toEqual([
      { path: "Salary", income: true },
      { path: "Interest Income", income: true },
      { path: "Groceries", income: false },
    ]);
    expect(p.warnings).toEqual([
      "1 transfer entry with an unknown other account imported without a transfer: check them after import.",
    ]);
  });

  it("skips a record whose date or number cannot be read, with a warning", async () => {
    const p = await read(await bytes(unreadable));
    expect(p.accounts[0]!.txns.map((t) => t.fitid)).toEqual(["qm:4"]);
    expect(p.prices).toEqual([{ security: "Acme", date: "2024-01-02", price: 3 }]);
    expect(p.warnings).toEqual(["4 record(s) skipped: a date or number in the file could not be read."]);
  });

  it("refuses files that are not Quicken's with their own texts", async () => {
    const SQL = await sqlJs();
    const only = (sql: string) => {
      const d = new SQL.Database();
      d.exec(sql);
      const out = d.export();
      d.close();
      return out;
    };
    await expect(read(only("CREATE TABLE ZACCOUNT (Z_PK INTEGER); CREATE TABLE other (a)"))).rejects.toThrow(quickenNotQuickenText);
    await expect(read(only("CREATE TABLE Z_METADATA (Z_VERSION INTEGER)"))).rejects.toThrow(quickenEncryptedText);
    await expect(read(new TextEncoder().encode("x".repeat(4096)))).rejects.toThrow(quickenEncryptedText);
  });

  it("reads a hostile file without harm", async () => {
    const p = await read(await bytes(hostile));
    // The quoted table name is not read; the real tag table is; the text entity number is ignored.
    expect(p.accounts[0]!.txns).toEqual([{ date: "2024-01-01", amount: -100, status: "", fitid: "qm:1", tags: ["Holiday"] }]);
    expect(p.accounts[0]!.holdings).toBeUndefined();
    expect(await db.query("SELECT name FROM accounts")).toEqual([{ name: "mine" }]);
  });
});

describe("the desktop way in", () => {
  it("lets the copy go and leaves nothing attached, also when the read fails", async () => {
    const SQL = await nodeSqlJs();
    const good = join(dir, "good.quicken");
    writeFileSync(good, buildQuickenFile(SQL, { accounts: [{ pk: 1 }], txns: [] }));
    const bad = new SQL.Database();
    bad.exec("CREATE TABLE ZACCOUNT (Z_PK INTEGER); CREATE TABLE ZTRANSACTION (Z_PK INTEGER)");
    const broken = join(dir, "broken.quicken");
    writeFileSync(broken, bad.export());
    bad.close();
    const before = copies.length;
    await importQuickenMacFile(db, good);
    // ZTRANSACTION without ZACCOUNT: a required column is missing, so the query fails.
    await expect(importQuickenMacFile(db, broken)).rejects.toThrow(/ZACCOUNT/);
    expect(copies.length).toBe(before + 2);
    for (const copy of copies) expect(existsSync(copy)).toBe(false);
    await expect(db.query("SELECT count(*) FROM qm.sqlite_master")).rejects.toMatch(/no such table: qm.sqlite_master/);
    await expect(importQuickenMacFile(db, join(dir, "none.quicken"))).rejects.toThrow(`No Quicken data file at ${join(dir, "none.quicken")}`);
  });
});
