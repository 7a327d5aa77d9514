// Layouts of real bank and brokerage downloads, read, previewed and committed on
// both drivers: statements whose account numbers end alike, a fee written under
// its purchase's transaction id, a statement without a currency in a yen
// account, a brokerage fee, a purchase without its total, a price line that does
// not read, and files that are no statement at all.
import { afterEach, describe, expect, it, vi } from "vitest";
import { statementDifference } from "../books/reconcile";
import type { Db } from "../core/db/db";
import { installUndoJournal } from "../core/db/undo";
import { listHoldings } from "../investments/holdings";
import { closeAll, expectInvariants, openBooks } from "../testing/books";
import { driverKinds, type TestFile } from "../testing/drivers";
import { commitImport, statementIn } from "./commit";
import { detectImportFormat, notImportFileText, parseImportText } from "./detect";
import type { ImportPreview } from "./model";
import { noStatementText } from "./ofx";
import { matchImportAccounts } from "./accountMatch";
import { largeModeRows, previewImport } from "./preview";
import { parseQif } from "./qif";

vi.setConfig({ testTimeout: 60_000 });

const files: TestFile[] = [];
afterEach(() => closeAll(files));

async function books(kind: (typeof driverKinds)[number]): Promise<Db> {
  const { db } = await openBooks(kind, files);
  await installUndoJournal(db);
  return db;
}

const commit = (db: Db, p: ImportPreview) => db.tx((t) => commitImport(t, p), "Import");
const preview = async (db: Db, text: string) => {
  const parsed = parseImportText("ofx", text);
  return previewImport(db, parsed, await matchImportAccounts(db, parsed));
};

/** One bank statement of an OFX download; `rows` are [date, amount, fitid, name]. */
function statement(id: string, currency: string | null, rows: string[][], balance?: string): string {
  const trns = rows.map(([d, a, f, n]) => `<STMTTRN><TRNTYPE>DEBIT<DTPOSTED>${d}<TRNAMT>${a}<FITID>${f}<NAME>${n}</STMTTRN>`);
  return `<STMTTRNRS><STMTRS>${currency === null ? "" : `<CURDEF>${currency}`}
<BANKACCTFROM><BANKID>1<ACCTID>${id}<ACCTTYPE>CHECKING</BANKACCTFROM>
<BANKTRANLIST>${trns.join("\n")}</BANKTRANLIST>
${balance === undefined ? "" : `<LEDGERBAL><BALAMT>${balance}<DTASOF>20240131</LEDGERBAL>`}
</STMTRS></STMTTRNRS>`;
}
const ofx = (...statements: string[]) => `OFXHEADER:100\nDATA:OFXSGML\n\n<OFX><BANKMSGSRSV1>${statements.join("\n")}</BANKMSGSRSV1></OFX>\n`;

/** A Quicken export whose income lands in the brokerage account and moves on to the bank account. */
const miscIncomeQif = `!Account\nNSchwab\nTBank\n^\n!Account\nNBrokerage\nTInvst\n^\n!Type:Invst
D1/15/24\nNMiscIncX\nPFederal tax refund\nT36.00\nLC Inc:fedtax|[Schwab]\n$36.00\n^
D1/16/24\nNMiscIncX\nYAcme\nT12.00\nLC Inc:fedtax|[Schwab]\n$12.00\n^\n`;

const cad = statement("000-12345-EOP", "CAD", [["20240105", "-10.00", "C1", "Grocer"]]);
const usd = statement("000-11111-EOP", "USD", [["20240106", "-20.00", "U1", "Airline"], ["20240107", "-5.00", "U2", "Taxi"]]);

describe.each(driverKinds)("bank files on $name", (kind) => {
  it("gives each statement its own account, never one of another number by name, and finds it again alone", async () => {
    const db = await books(kind);
    await db.exec("INSERT INTO accounts (name, type, currency, external_id) VALUES ('Account …-EOP', 'checking', 'EUR', '999-99999-EOP');");
    const first = await preview(db, ofx(cad, usd));
    expect(first.accounts.map((a) => [a.name, a.targetId])).toEqual([["Account …5-EOP", null], ["Account …1-EOP", null]]);
    expect(await commit(db, first)).toMatchObject({ accountsCreated: 2, transactions: 3 });
    expect(await db.query("SELECT name, currency, external_id AS x, balance_cached AS b FROM accounts ORDER BY id")).toEqual([
      { name: "Account …-EOP", currency: "EUR", x: "999-99999-EOP", b: 0 },
      { name: "Account …5-EOP", currency: "CAD", x: "000-12345-EOP", b: -1000 },
      { name: "Account …1-EOP", currency: "USD", x: "000-11111-EOP", b: -2500 },
    ]);
    // Alone, the USD statement is named like the EUR account, yet lands in its own and repeats nothing.
    const again = await preview(db, ofx(usd));
    expect(again.accounts.map((a) => [a.source.name, a.targetId])).toEqual([["Account …-EOP", 3]]);
    expect(again.accounts[0]!.txns.map((r) => r.status)).toEqual(["duplicate", "duplicate"]);
    // A new number of the same tail is neither matched nor committed into the EUR account by name.
    const other = await preview(db, ofx(statement("555-55555-EOP", "USD", [["20240108", "-1.00", "N1", "Bus"]])));
    expect(other.accounts.map((a) => [a.name, a.targetId])).toEqual([["Account …-EOP (USD)", null]]);
    await commit(db, other);
    expect(await db.get("SELECT a.name FROM transactions t JOIN accounts a ON a.id = t.account_id WHERE t.fitid = 'N1'")).toEqual({
      name: "Account …-EOP (USD)",
    });
    await expectInvariants(db);
  });

  it("imports both rows of a repeated bank transaction id, says so, and finds both again on re-import", async () => {
    const db = await books(kind);
    const text = ofx(statement("4111", "USD", [
      ["20240110", "-100.00", "F1", "Hotel Paris"],
      ["20240110", "-3.00", "F1", "Foreign transaction fee"],
      ["20240111", "-4.00", "F2", "Bakery"],
    ]));
    const first = await preview(db, text);
    expect(first.accounts[0]!.txns.map((r) => [r.status, r.item.fitid])).toEqual([["new", "F1"], ["new", "F1#2"], ["new", "F2"]]);
    expect(first.notes).toEqual(["Bank transaction id F1 is repeated on 2024-01-10: this row is imported too, as F1#2"]);
    expect(await commit(db, first)).toMatchObject({ transactions: 3 });
    expect(await db.query("SELECT fitid, amount FROM transactions ORDER BY id")).toEqual([
      { fitid: "F1", amount: -10000 }, { fitid: "F1#2", amount: -300 }, { fitid: "F2", amount: -400 },
    ]);
    const again = await preview(db, text);
    expect(again.accounts[0]!.txns.map((r) => r.status)).toEqual(["duplicate", "duplicate", "duplicate"]);
    expect(again.notes).toBeUndefined();
  });

  it("takes a row that two statements of one account repeat as a duplicate of the earlier one", async () => {
    const db = await books(kind);
    const text = ofx(
      statement("4111", "USD", [["20240110", "-10.00", "F1", "Cafe"], ["20240111", "-20.00", "F2", "Books"], ["20240112", "-30.00", "F3", "Hotel"]]),
      statement("4111", "USD", [
        ["20240112", "-30.00", "F3", "Hotel"], ["20240113", "-40.00", "F4", "Train"], ["20240113", "-1.00", "F4", "Fee"],
      ]),
    );
    const first = await preview(db, text);
    // One account of the preview, as the commit writes one.
    expect(first.accounts.map((a) => a.txns.map((r) => [r.status, r.item.fitid, r.note]))).toEqual([
      [
        ["new", "F1", undefined], ["new", "F2", undefined], ["new", "F3", undefined],
        ["duplicate", "F3", "Same bank transaction id as an earlier statement in this file"],
        ["new", "F4", undefined],
        ["new", "F4#2", "Bank transaction id F4 is repeated on 2024-01-13: this row is imported too, as F4#2"],
      ],
    ]);
    expect(await commit(db, first)).toMatchObject({ accountsCreated: 1, transactions: 5, skipped: 1 });
    expect(await db.query("SELECT a.name, t.fitid, t.amount FROM transactions t JOIN accounts a ON a.id = t.account_id ORDER BY t.id")).toEqual(
      [["F1", -1000], ["F2", -2000], ["F3", -3000], ["F4", -4000], ["F4#2", -100]].map(([fitid, amount]) => ({ name: "Account …4111", fitid, amount })),
    );
    const again = await preview(db, text);
    expect(again.accounts.flatMap((a) => a.txns.map((r) => r.status))).toEqual(Array(6).fill("duplicate"));
    await expectInvariants(db);
  });

  it("takes an investment row that two statements of one brokerage account repeat as a duplicate of the earlier one", async () => {
    const db = await books(kind);
    const buy = (fitid: string, day: string) => `<BUYSTOCK><INVBUY><INVTRAN><FITID>${fitid}<DTTRADE>202401${day}</INVTRAN>
<SECID><UNIQUEID>ACME<UNIQUEIDTYPE>TICKER</SECID><UNITS>2<UNITPRICE>10<TOTAL>-20.00</INVBUY><BUYTYPE>BUY</BUYSTOCK>`;
    const stmt = (...buys: string[]) => `<INVSTMTTRNRS><INVSTMTRS><CURDEF>USD<INVACCTFROM><BROKERID>b.example<ACCTID>77001</INVACCTFROM>
<INVTRANLIST>${buys.join("\n")}</INVTRANLIST></INVSTMTRS></INVSTMTTRNRS>`;
    const text = `OFXHEADER:100\n\n<OFX><INVSTMTMSGSRSV1>${stmt(buy("B1", "02"), buy("B2", "03"))}\n${stmt(buy("B2", "03"), buy("B3", "04"))}</INVSTMTMSGSRSV1></OFX>`;
    const p = await preview(db, text);
    expect(p.accounts.map((a) => a.inv.map((r) => r.status))).toEqual([["new", "new", "duplicate", "new"]]);
    expect(await commit(db, p)).toMatchObject({ investments: 3, skipped: 1 });
    expect(await db.query("SELECT fitid FROM inv_txns ORDER BY id")).toEqual([{ fitid: "B1" }, { fitid: "B2" }, { fitid: "B3" }]);
  });

  it("finds a repeated bank id's own row again in an account renamed since, in a long account as in a short one", async () => {
    const text = ofx(statement("4111", "USD", [
      ["20240110", "-100.00", "F1", "Hotel Paris"], ["20240110", "-3.00", "F1", "Foreign transaction fee"], ["20240111", "-4.00", "F2", "Bakery"],
    ]));
    for (const stored of [0, largeModeRows]) {
      const db = await books(kind);
      await db.run("INSERT INTO accounts (id, name, type, currency, external_id) VALUES (1, 'Card', 'credit', 'USD', '4111')");
      await db.run(
        `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?)
         INSERT INTO transactions (account_id, date, amount, status) SELECT 1, '2020-01-01', -i, '' FROM n WHERE i <= ?`,
        [Math.max(stored, 1), stored],
      );
      await commit(db, await preview(db, text));
      await db.run("UPDATE accounts SET name = 'Travel card' WHERE id = 1");
      const again = await preview(db, text);
      expect(again.accounts[0]!.txns.map((r) => [r.status, r.item.fitid, r.note]), `${stored} stored rows`).toEqual([
        ["duplicate", "F1", "Same bank transaction id"], ["duplicate", "F1#2", "Same bank transaction id"], ["duplicate", "F2", "Same bank transaction id"],
      ]);
      expect(await commit(db, again)).toMatchObject({ transactions: 0, skipped: 3 });
      expect(await db.get("SELECT COUNT(*) AS n FROM transactions WHERE fitid IS NOT NULL")).toEqual({ n: 3 });
    }
  }, 120_000);

  it("checks a currency-less statement in a yen account in yen", async () => {
    const db = await books(kind);
    await db.exec("INSERT INTO accounts (id, name, type, currency, external_id) VALUES (1, 'Yen', 'checking', 'JPY', '7788');");
    const p = await preview(db, ofx(statement("7788", null, [["20240115", "1500.00", "Y1", "Deposit"]], "1500.00")));
    expect(p.accounts[0]!.targetId).toBe(1);
    await commit(db, p);
    expect(await db.query("SELECT amount FROM transactions")).toEqual([{ amount: 1500 }]);
    expect(statementIn(p.accounts[0]!.source, "JPY")).toEqual({ date: "2024-01-31", amount: 1500 });
    expect(await statementDifference(db, 1, statementIn(p.accounts[0]!.source, "JPY"))).toBe(0);
  });

  it("keeps a brokerage fee as cash and buys at quantity times price plus commission", async () => {
    const db = await books(kind);
    const brokerage = `OFXHEADER:100\n\n<OFX><INVSTMTMSGSRSV1><INVSTMTTRNRS><INVSTMTRS><CURDEF>USD
<INVACCTFROM><BROKERID>b.example<ACCTID>77001</INVACCTFROM>
<INVTRANLIST>
<INVBANKTRAN><STMTTRN><TRNTYPE>CREDIT<DTPOSTED>20240102<TRNAMT>1000.00<FITID>D1<NAME>Deposit</STMTTRN><SUBACCTFUND>CASH</INVBANKTRAN>
<INVEXPENSE><INVTRAN><FITID>E1<DTTRADE>20240103<MEMO>Account fee</INVTRAN><SECID><UNIQUEID>123<UNIQUEIDTYPE>CUSIP</SECID><TOTAL>-25.00<SUBACCTSEC>CASH<SUBACCTFUND>CASH</INVEXPENSE>
</INVTRANLIST></INVSTMTRS></INVSTMTTRNRS></INVSTMTMSGSRSV1></OFX>`;
    const p = await preview(db, brokerage);
    await commit(db, p);
    expect(await db.query("SELECT t.amount, c.name, t.memo FROM transactions t JOIN all_splits s ON s.txn_id = t.id LEFT JOIN categories c ON c.id = s.category_id ORDER BY t.id")).toEqual([
      { amount: 100000, name: null, memo: null }, { amount: -2500, name: "Investment Expense", memo: "Account fee" },
    ]);
    const qif = parseQif("!Account\nNBroker\nTInvst\n^\n!Type:Invst\nD1/05/24\nNBuy\nYAcme\nI12.50\nQ10\nO5.00\n^\n", "MDY");
    await commit(db, await previewImport(db, qif, await matchImportAccounts(db, qif)));
    expect(await db.query("SELECT qty, price, amount, fee FROM inv_txns")).toEqual([{ qty: 10, price: 12.5, amount: 13000, fee: 500 }]);
    await expectInvariants(db);
  });

  it("keeps the basis of 401(k) shares moved between two of its sources", async () => {
    const db = await books(kind);
    const transfer = (fitid: string, units: string, action: string, source: string) =>
      `<TRANSFER><INVTRAN><FITID>${fitid}<DTTRADE>20240315</INVTRAN><SECID><UNIQUEID>FUND1<UNIQUEIDTYPE>CUSIP</SECID>
<SUBACCTSEC>OTHER<UNITS>${units}<TFERACTION>${action}<POSTYPE>LONG<INV401KSOURCE>${source}</TRANSFER>`;
    const k401 = `OFXHEADER:100\n\n<OFX><INVSTMTMSGSRSV1><INVSTMTTRNRS><INVSTMTRS><CURDEF>USD
<INVACCTFROM><BROKERID>k.example<ACCTID>401001</INVACCTFROM>
<INVTRANLIST>
<BUYMF><INVBUY><INVTRAN><FITID>B1<DTTRADE>20240102</INVTRAN><SECID><UNIQUEID>FUND1<UNIQUEIDTYPE>CUSIP</SECID>
<UNITS>10<UNITPRICE>111.75<TOTAL>-1117.50<SUBACCTSEC>OTHER<SUBACCTFUND>OTHER</INVBUY><BUYTYPE>BUY</BUYMF>
${transfer("T1", "-5.58049", "OUT", "PRETAX")}
${transfer("T2", "5.58049", "IN", "MATCH")}
</INVTRANLIST></INVSTMTRS></INVSTMTTRNRS></INVSTMTMSGSRSV1>
<SECLISTMSGSRSV1><SECLIST><MFINFO><SECINFO><SECID><UNIQUEID>FUND1<UNIQUEIDTYPE>CUSIP</SECID><SECNAME>Target 2050<TICKER>TGT50</SECINFO></MFINFO></SECLIST></SECLISTMSGSRSV1></OFX>`;
    const p = await preview(db, k401);
    expect(p.accounts[0]!.inv.map((r) => [r.item.action, r.item.qty, r.item.amount])).toEqual([
      ["buy", 10, 111750], ["shrsout", 5.58049, 0], ["shrsin", 5.58049, 0],
    ]);
    await commit(db, p);
    const [held] = await listHoldings(db, (await db.get<{ id: number }>("SELECT id FROM accounts WHERE external_id = '401001'"))!.id);
    expect([held!.qty, held!.cost]).toEqual([10, 111750]);
    expect(held!.lots.map((l) => [l.date, l.qty, l.cost])).toEqual([["2024-01-02", 10, 111750]]);
  });

  it("books a QIF income moved to another account to the file's category, and leaves the investment account at 0", async () => {
    const db = await books(kind);
    const qif = parseQif(miscIncomeQif, "MDY");
    expect(await commit(db, await previewImport(db, qif, await matchImportAccounts(db, qif)))).toMatchObject({ transactions: 3, investments: 1 });
    expect(await db.query(`SELECT a.name AS account, t.amount, p.name || ':' || c.name AS category, x.name AS transfer
      FROM transactions t JOIN accounts a ON a.id = t.account_id JOIN all_splits s ON s.txn_id = t.id
      LEFT JOIN categories c ON c.id = s.category_id LEFT JOIN categories p ON p.id = c.parent_id
      LEFT JOIN accounts x ON x.id = s.transfer_account_id ORDER BY t.id`)).toEqual([
      { account: "Brokerage", amount: 3600, category: "C Inc:fedtax", transfer: null },
      { account: "Brokerage", amount: -3600, category: null, transfer: "Schwab" },
      { account: "Schwab", amount: 3600, category: null, transfer: "Brokerage" },
      { account: "Brokerage", amount: -1200, category: null, transfer: "Schwab" },
      { account: "Schwab", amount: 1200, category: null, transfer: "Brokerage" },
      { account: "Brokerage", amount: 1200, category: "C Inc:fedtax", transfer: null },
    ]);
    expect(await db.query("SELECT name, balance_cached AS b FROM accounts ORDER BY name")).toEqual([
      { name: "Brokerage", b: 0 }, { name: "Schwab", b: 4800 },
    ]);
  });

  it("moves no cash for a QIF income moved through the record's own account, and pairs the bank's transfer once", async () => {
    const db = await books(kind);
    const qif = parseQif(`!Account\nNSchwab\nTInvst\n^\n!Type:Invst\nD1/15/24\nNMiscIncX\nPFederal tax refund\nT36.00
LC Inc:fedtax|[Schwab]\n$36.00\n^\n!Account\nNChecking\nTBank\n^\n!Type:Bank\nD1/15/24\nT36.00\nPFederal tax refund\nL[Schwab]\n^\n`, "MDY");
    expect(qif.accounts.map((a) => [a.name, a.txns.map((t) => [t.amount, t.category ?? `[${t.transfer}]`])])).toEqual([
      ["Schwab", [[3600, "C Inc:fedtax"]]],
      ["Checking", [[3600, "[Schwab]"]]],
    ]);
    await commit(db, await previewImport(db, qif, await matchImportAccounts(db, qif)));
    expect(await db.query("SELECT name, balance_cached AS b FROM accounts ORDER BY name")).toEqual([
      { name: "Checking", b: 3600 }, { name: "Schwab", b: 0 },
    ]);
    await expectInvariants(db);
  });

  it("skips a QIF price line that does not read, with a warning, and imports the rest", async () => {
    const db = await books(kind);
    const parsed = parseQif('!Type:Prices\n"AAPL",1.2.3,"1/2/24"\n^\n"AAPL",185.5,"1/3/24"\n^\n', "MDY");
    expect(parsed.warnings).toEqual(['Skipped price line: "AAPL",1.2.3,"1/2/24"']);
    await commit(db, await previewImport(db, parsed));
    expect(await db.query("SELECT date, price FROM prices")).toEqual([{ date: "2024-01-03", price: 185.5 }]);
  });
});

it("refuses an OFX file that holds no statement, and binary files whatever their names", () => {
  expect(() => parseImportText("ofx", "OFXHEADER:100\n\n<OFX><SIGNONMSGSRSV1><SONRS><STATUS><CODE>0</STATUS></SONRS></SIGNONMSGSRSV1></OFX>")).toThrow(noStatementText);
  // The first bytes of a PNG picture: its signature, header chunk and a little compressed data.
  const png = String.fromCharCode(
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 0x0d, 0x49, 0x48, 0x44, 0x52, 0, 0, 0, 1, 0, 0, 0, 1, 8, 2, 0, 0, 0, 0x90,
    0x77, 0x53, 0xde, 0, 0, 0, 0x0c, 0x49, 0x44, 0x41, 0x54, 0x08, 0xd7, 0x63, 0xf8, 0xcf, 0xc0, 0, 0, 0x03, 0x01, 0x01, 0, 0x18,
  );
  for (const name of ["photo.png", "photo.qif", "photo.csv", "photo"]) expect(() => detectImportFormat(name, png), name).toThrow(notImportFileText);
  // A stray NUL in a long text file is no reason to refuse it.
  expect(detectImportFormat("a.qif", `!Type:Bank\n${"D1/2/24\nT-1.00\n^\n".repeat(20)}\0`)).toBe("qif");
});
