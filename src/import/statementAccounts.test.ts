// Which account an OFX statement lands in, read, previewed and committed on both
// drivers: brokerage statements that name their broker but no account number
// (date-sequence transaction ids that every such file repeats), and one number
// at two banks as a checking and a savings account.
import { afterEach, describe, expect, it, vi } from "vitest";
import type { Db } from "../core/db/db";
import { installUndoJournal } from "../core/db/undo";
import { closeAll, expectInvariants, openBooks } from "../testing/books";
import { driverKinds, type TestFile } from "../testing/drivers";
import { commitImport } from "./commit";
import type { ImportPreview } from "./model";
import { parseOfx } from "./ofx";
import { matchImportAccounts, previewImport } from "./preview";

vi.setConfig({ testTimeout: 60_000 });

const files: TestFile[] = [];
afterEach(() => closeAll(files));

async function books(kind: (typeof driverKinds)[number]): Promise<Db> {
  const { db } = await openBooks(kind, files);
  await installUndoJournal(db);
  return db;
}

const commit = (db: Db, p: ImportPreview) => db.tx((t) => commitImport(t, p), "Import");
const preview = async (db: Db, text: string, targets?: Array<number | null>) => {
  const parsed = parseOfx(text);
  return previewImport(db, parsed, targets ?? (await matchImportAccounts(db, parsed)));
};

const secId = "<SECID><UNIQUEID>ACME<UNIQUEIDTYPE>TICKER</SECID>";
const dividend = (fitid: string, total: string) =>
  `<INCOME><INVTRAN><FITID>${fitid}<DTTRADE>20251219</INVTRAN>${secId}<INCOMETYPE>DIV<TOTAL>${total}<SUBACCTSEC>CASH<SUBACCTFUND>CASH</INCOME>`;
const buy = (fitid: string, units: string, price: string, total: string) =>
  `<BUYSTOCK><INVBUY><INVTRAN><FITID>${fitid}<DTTRADE>20251219</INVTRAN>${secId}<UNITS>${units}<UNITPRICE>${price}<TOTAL>${total}` +
  "<SUBACCTSEC>CASH<SUBACCTFUND>CASH</INVBUY><BUYTYPE>BUY</BUYSTOCK>";
const deposit = (fitid: string, amount: string) =>
  `<INVBANKTRAN><STMTTRN><TRNTYPE>CREDIT<DTPOSTED>20251219<TRNAMT>${amount}<FITID>${fitid}<NAME>Deposit</STMTTRN><SUBACCTFUND>CASH</INVBANKTRAN>`;

/** A brokerage statement as converters write it: the broker's id, no account number. */
function brokerage(org: string | null, ...rows: string[]): string {
  const signOn = org === null ? "" : `<SIGNONMSGSRSV1><SONRS><STATUS><CODE>0</STATUS><FI><ORG>${org}<FID>1</FI></SONRS></SIGNONMSGSRSV1>`;
  return `OFXHEADER:100\nDATA:OFXSGML\n\n<OFX>${signOn}<INVSTMTMSGSRSV1><INVSTMTTRNRS><INVSTMTRS><CURDEF>USD
<INVACCTFROM><BROKERID>broker.example</INVACCTFROM>
<INVTRANLIST>${rows.join("\n")}</INVTRANLIST></INVSTMTRS></INVSTMTTRNRS></INVSTMTMSGSRSV1>
<SECLISTMSGSRSV1><SECLIST><STOCKINFO><SECINFO>${secId}<SECNAME>Acme Corp<TICKER>ACME</SECINFO></STOCKINFO></SECLIST></SECLISTMSGSRSV1></OFX>\n`;
}

/** A bank statement; `rows` are [amount, fitid]. */
function bankStatement(bank: string, id: string, type: string, rows: string[][], balance: string): string {
  const trns = rows.map(([a, f]) => `<STMTTRN><TRNTYPE>OTHER<DTPOSTED>20251201<TRNAMT>${a}<FITID>${f}<NAME>Row ${f}</STMTTRN>`);
  return `<STMTTRNRS><STMTRS><CURDEF>USD<BANKACCTFROM><BANKID>${bank}<ACCTID>${id}<ACCTTYPE>${type}</BANKACCTFROM>
<BANKTRANLIST>${trns.join("\n")}</BANKTRANLIST><LEDGERBAL><BALAMT>${balance}<DTASOF>20251231</LEDGERBAL></STMTRS></STMTTRNRS>`;
}
const bankFile = (...statements: string[]) => `OFXHEADER:100\nDATA:OFXSGML\n\n<OFX><BANKMSGSRSV1>${statements.join("\n")}</BANKMSGSRSV1></OFX>\n`;

const firstAccount = brokerage(null, dividend("20251219-1", "41.20"), deposit("20251219-2", "500.00"));
const secondAccount = brokerage(
  null,
  dividend("20251219-1", "12.07"),
  dividend("20251219-2", "3.15"),
  buy("20251219-3", "133.73", "93.39", "-12488.91"),
  deposit("20251219-4", "12500.00"),
);
const checkingAndSavings = bankFile(
  bankStatement("111000025", "5555", "CHECKING", [["-20.00", "1"], ["-5.00", "2"]], "2220.97"),
  bankStatement("222000037", "5555", "SAVINGS", [["100.00", "1"], ["8158.58", "2"]], "8258.58"),
);

it("names a statement without an account number after its institution, and one number at two banks apart", () => {
  const names = (text: string) => parseOfx(text).accounts.map((a) => [a.name, a.externalId, a.bankId, a.type]);
  expect(names(firstAccount)).toEqual([["Brokerage at broker.example", "", "broker.example", "investment"]]);
  expect(names(brokerage("Example Broker", deposit("D1", "1.00")))).toEqual([["Brokerage at Example Broker", "", "broker.example", "investment"]]);
  expect(names(bankFile(bankStatement("", "", "CHECKING", [], "0")).replace("<BANKID><ACCTID>", ""))).toEqual([["Account", "", undefined, "checking"]]);
  expect(names(checkingAndSavings)).toEqual([
    ["Account …5555 (checking)", "5555", "111000025", "checking"],
    ["Account …5555 (savings)", "5555", "222000037", "savings"],
  ]);
  const twoBanks = bankFile(bankStatement("111", "5555", "CHECKING", [], "0"), bankStatement("222", "5555", "CHECKING", [], "0"));
  expect(names(twoBanks).map(([name]) => name)).toEqual(["Account …5555 (111)", "Account …5555 (222)"]);
  // Two statements of one account in one file stay one account under one name.
  const twice = bankFile(bankStatement("111", "5555", "CHECKING", [], "0"), bankStatement("111", "5555", "CHECKING", [], "0"));
  expect(names(twice).map(([name]) => name)).toEqual(["Account …5555", "Account …5555"]);
});

describe.each(driverKinds)("statement accounts on $name", (kind) => {
  it("puts a second brokerage account without a number in an account of its own, and keeps all its rows", async () => {
    const db = await books(kind);
    await commit(db, await preview(db, firstAccount));
    const second = await preview(db, secondAccount);
    expect(second.accounts.map((a) => [a.name, a.targetId])).toEqual([["Brokerage at broker.example (USD)", null]]);
    expect(second.accounts[0]!.inv.map((r) => r.status)).toEqual(["new", "new", "new"]);
    expect(second.accounts[0]!.txns.map((r) => r.status)).toEqual(["new"]);
    expect(await commit(db, second)).toMatchObject({ accountsCreated: 1, transactions: 1, investments: 3, skipped: 0 });
    expect(await db.query("SELECT a.name, i.action, i.fitid, i.qty, i.amount FROM inv_txns i JOIN accounts a ON a.id = i.account_id ORDER BY i.id")).toEqual([
      { name: "Brokerage at broker.example", action: "div", fitid: "20251219-1", qty: 0, amount: 4120 },
      { name: "Brokerage at broker.example (USD)", action: "div", fitid: "20251219-1", qty: 0, amount: 1207 },
      { name: "Brokerage at broker.example (USD)", action: "div", fitid: "20251219-2", qty: 0, amount: 315 },
      { name: "Brokerage at broker.example (USD)", action: "buy", fitid: "20251219-3", qty: 133.73, amount: 1248891 },
    ]);
    // Two overlapping statements of one such account in one file are one new account, as the preview shows.
    const statements = /<INVSTMTTRNRS>.*<\/INVSTMTTRNRS>/s.exec(firstAccount)![0];
    const overlap = await preview(db, firstAccount.replace(statements, `${statements}\n${statements}`));
    expect(overlap.accounts.map((a) => [a.name, a.targetId])).toEqual([
      ["Brokerage at broker.example 2", null], ["Brokerage at broker.example 2", null],
    ]);
    expect(overlap.accounts.map((a) => [...a.inv, ...a.txns].map((r) => r.status))).toEqual([["new", "new"], ["duplicate", "duplicate"]]);
    expect(await commit(db, overlap)).toMatchObject({ accountsCreated: 1, transactions: 1, investments: 1, skipped: 2 });
    // Brought to its own account by hand, the same file again is all duplicates, investment rows included.
    const own = (await db.get<{ id: number }>("SELECT id FROM accounts WHERE name = 'Brokerage at broker.example (USD)'"))!.id;
    const again = await preview(db, secondAccount, [own]);
    expect([...again.accounts[0]!.inv, ...again.accounts[0]!.txns].map((r) => r.status)).toEqual(Array(4).fill("duplicate"));
    await expectInvariants(db);
  });

  it("makes a checking and a savings account of one number at two banks, as the preview shows, and finds each again", async () => {
    const db = await books(kind);
    const first = await preview(db, checkingAndSavings);
    expect(first.accounts.map((a) => [a.name, a.type, a.targetId])).toEqual([
      ["Account …5555 (checking)", "checking", null],
      ["Account …5555 (savings)", "savings", null],
    ]);
    expect(first.accounts.flatMap((a) => a.txns.map((r) => r.status))).toEqual(Array(4).fill("new"));
    // Named alike by hand, the two are refused rather than joined, and nothing is written.
    const alike = { ...first, accounts: first.accounts.map((a) => ({ ...a, name: "Joint" })) };
    await expect(commit(db, alike)).rejects.toThrow("Two accounts of the file are both named Joint: rename one of them");
    expect(await db.get("SELECT COUNT(*) AS n FROM accounts")).toEqual({ n: 0 });
    expect(await commit(db, first)).toMatchObject({ accountsCreated: 2, transactions: 4, skipped: 0 });
    expect(await db.query("SELECT name, type, external_id AS x, balance_cached AS b FROM accounts ORDER BY id")).toEqual([
      { name: "Account …5555 (checking)", type: "checking", x: "5555", b: -2500 },
      { name: "Account …5555 (savings)", type: "savings", x: "5555", b: 825858 },
    ]);
    const again = await preview(db, checkingAndSavings);
    expect(again.accounts.map((a) => a.targetId)).toEqual([1, 2]);
    expect(again.accounts.flatMap((a) => a.txns.map((r) => r.status))).toEqual(Array(4).fill("duplicate"));
    // Each statement alone, the savings one first, finds its own account: its ids repeat only its own rows.
    const savingsOnly = bankFile(bankStatement("222000037", "5555", "SAVINGS", [["100.00", "1"], ["8158.58", "2"], ["1.00", "3"]], "8259.58"));
    const alone = await preview(db, savingsOnly);
    expect(alone.accounts.map((a) => [a.targetId, a.txns.map((r) => r.status)])).toEqual([[2, ["duplicate", "duplicate", "new"]]]);
    await commit(db, alone);
    const checkingOnly = bankFile(bankStatement("111000025", "5555", "CHECKING", [["-20.00", "1"], ["-5.00", "2"], ["-1.00", "3"]], "2219.97"));
    const other = await preview(db, checkingOnly);
    expect(other.accounts.map((a) => [a.targetId, a.txns.map((r) => r.status)])).toEqual([[1, ["duplicate", "duplicate", "new"]]]);
    await commit(db, other);
    expect(await db.query("SELECT balance_cached AS b FROM accounts ORDER BY id")).toEqual([{ b: -2600 }, { b: 825958 }]);
    await expectInvariants(db);
  });
});
