// Layouts of real bank and brokerage downloads, read, previewed and committed on
// both drivers: statements whose account numbers end alike, a fee written under
// its purchase's transaction id, a statement without a currency in a yen
// account, a brokerage fee, a purchase without its total, a price line that does
// not read, and files that are no statement at all.
import { afterEach, describe, expect, it, vi } from "vitest";
import { statementDifference } from "../books/reconcile";
import type { Db } from "../core/db/db";
import { installUndoJournal } from "../core/db/undo";
import { closeAll, expectInvariants, openBooks } from "../testing/books";
import { driverKinds, type TestFile } from "../testing/drivers";
import { commitImport, statementIn } from "./commit";
import { detectImportFormat, notImportFileText, parseImportText } from "./detect";
import type { ImportPreview } from "./model";
import { noStatementText } from "./ofx";
import { matchImportAccounts, previewImport } from "./preview";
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
