// Which account a statement lands in, read, previewed and committed on both
// drivers: brokerage statements that name their broker but no account number
// (date-sequence transaction ids that every such file repeats), a broker's next
// download without a number, one number at two banks as a checking and a
// savings account, a QIF file or a CSV that names no account (found again by the
// rows an earlier download of it holds, whatever the file is called), and a CSV
// that names its currency.
import { afterEach, describe, expect, it, vi } from "vitest";
import type { Db } from "../core/db/db";
import { listAccounts, updateAccount } from "../books/accounts";
import { ensureCategoryPath } from "../books/categories";
import { saveTransaction } from "../books/transactions";
import { installUndoJournal } from "../core/db/undo";
import { closeAll, expectInvariants, openBooks } from "../testing/books";
import { driverKinds, type TestFile } from "../testing/drivers";
import { commitImport } from "./commit";
import { csvToParsedImport, guessCsvMapping, parseCsvText } from "./csv";
import type { ImportPreview, ImportPreviewRow } from "./model";
import { parseOfx } from "./ofx";
import { csvTargetOf, matchImportAccounts, nameAfterFile, proposeImportAccounts } from "./accountMatch";
import matchTable from "../../backend/tests/data/account_match_cases.json";
import { previewImport, retargeted } from "./preview";
import { parseQif } from "./qif";
import { saveRule } from "./rules";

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

const paidOn = (fitid: string, date: string, total: string) => dividend(fitid, total).replace("20251219", date);
const boughtOn = (fitid: string, date: string, units: string, total: string) => buy(fitid, units, "50.00", total).replace("20251219", date);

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
// Another broker's statement, its transaction ids the same date sequence.
const secondAccount = brokerage(
  "Second Broker",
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
  const numberless = bankFile(bankStatement("111", "", "CHECKING", [], "0"), bankStatement("111", "", "SAVINGS", [], "0"));
  expect(names(numberless)).toEqual([["Account at 111", "", "111", "checking"], ["Savings at 111", "", "111", "savings"]]);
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
  it("puts a second broker's account without a number in an account of its own, and keeps all its rows", async () => {
    const db = await books(kind);
    await commit(db, await preview(db, firstAccount));
    const second = await preview(db, secondAccount);
    expect(second.accounts.map((a) => [a.name, a.targetId])).toEqual([["Brokerage at Second Broker", null]]);
    expect(second.accounts[0]!.inv.map((r) => r.status)).toEqual(["new", "new", "new"]);
    expect(second.accounts[0]!.txns.map((r) => r.status)).toEqual(["new"]);
    expect(await commit(db, second)).toMatchObject({ accountsCreated: 1, transactions: 1, investments: 3, skipped: 0 });
    expect(await db.query("SELECT a.name, i.action, i.fitid, i.qty, i.amount FROM inv_txns i JOIN accounts a ON a.id = i.account_id ORDER BY i.id")).toEqual([
      { name: "Brokerage at broker.example", action: "div", fitid: "20251219-1", qty: 0, amount: 4120 },
      { name: "Brokerage at Second Broker", action: "div", fitid: "20251219-1", qty: 0, amount: 1207 },
      { name: "Brokerage at Second Broker", action: "div", fitid: "20251219-2", qty: 0, amount: 315 },
      { name: "Brokerage at Second Broker", action: "buy", fitid: "20251219-3", qty: 133.73, amount: 1248891 },
    ]);
    // Two overlapping statements of one such account in one file (a third broker's) are one new account, as the preview shows.
    const third = brokerage("Third Broker", dividend("20251219-1", "41.20"), deposit("20251219-2", "500.00"));
    const statements = /<INVSTMTTRNRS>.*<\/INVSTMTTRNRS>/s.exec(third)![0];
    const overlap = await preview(db, third.replace(statements, `${statements}\n${statements}`));
    expect(overlap.accounts.map((a) => [a.name, a.targetId])).toEqual([["Brokerage at Third Broker", null]]);
    expect(overlap.accounts.map((a) => [...a.inv, ...a.txns].map((r) => r.status))).toEqual([["new", "duplicate", "new", "duplicate"]]);
    expect(await commit(db, overlap)).toMatchObject({ accountsCreated: 1, transactions: 1, investments: 1, skipped: 2 });
    // Brought to its own account by hand, the same file again is all duplicates, investment rows included.
    const own = (await db.get<{ id: number }>("SELECT id FROM accounts WHERE name = 'Brokerage at Second Broker'"))!.id;
    const again = await preview(db, secondAccount, [own]);
    expect([...again.accounts[0]!.inv, ...again.accounts[0]!.txns].map((r) => r.status)).toEqual(Array(4).fill("duplicate"));
    await expectInvariants(db);
  });

  it("finds the account a broker's January download without a number made when February's comes", async () => {
    const db = await books(kind);
    const january = brokerage("Example Broker", buy("20250115-1", "10", "50.00", "-500.00"), deposit("20250114-1", "1000.00").replace("20251219", "20250114"));
    // February's download reaches back over January's last days, as such downloads do.
    const february = brokerage(
      "Example Broker",
      buy("20250115-1", "10", "50.00", "-500.00"),
      dividend("20250210-1", "3.00"),
      deposit("20250211-1", "200.00").replace("20251219", "20250211"),
    );
    const first = await preview(db, january);
    expect(first.accounts.map((a) => [a.name, a.targetId])).toEqual([["Brokerage at Example Broker", null]]);
    expect(await commit(db, first)).toMatchObject({ accountsCreated: 1, transactions: 1, investments: 1 });
    const next = await preview(db, february);
    expect(next.accounts.map((a) => [a.name, a.targetId])).toEqual([["Brokerage at Example Broker", 1]]);
    expect(next.accounts[0]!.inv.map((r) => [r.item.fitid, r.status])).toEqual([["20250115-1", "duplicate"], ["20250210-1", "new"]]);
    expect(next.accounts[0]!.txns.map((r) => r.status)).toEqual(["new"]);
    expect(await commit(db, next)).toMatchObject({ accountsCreated: 0, transactions: 1, investments: 1, skipped: 1 });
    expect(await db.query("SELECT a.name, i.action, i.qty FROM inv_txns i JOIN accounts a ON a.id = i.account_id ORDER BY i.id")).toEqual([
      { name: "Brokerage at Example Broker", action: "buy", qty: 10 },
      { name: "Brokerage at Example Broker", action: "div", qty: 0 },
    ]);
    expect(await db.get("SELECT COUNT(*) AS n FROM accounts")).toEqual({ n: 1 });
    await expectInvariants(db);
  });

  it("puts an IRA's first download beside a taxable account holding the same fund at one broker in an account of its own", async () => {
    // Both are paid the fund's dividend on the same month-ends, in amounts of their own; the IRA buys fewer shares.
    type Record = [date: string, action: "div" | "buy", shares: string, total: string];
    const taxable: Record[] = [["20251031", "div", "", "41.20"], ["20251128", "div", "", "39.75"], ["20251215", "buy", "10", "500.00"], ["20251231", "div", "", "44.10"]];
    const ira: Record[] = [["20251031", "div", "", "3.12"], ["20251128", "div", "", "2.98"], ["20251215", "buy", "2", "100.00"], ["20251231", "div", "", "3.30"]];
    const ofx = (id: string, records: Record[]) =>
      brokerage("Example Broker", ...records.map(([d, act, q, t], i) => (act === "div" ? paidOn(`${id}${i}`, d, t) : boughtOn(`${id}${i}`, d, q, `-${t}`))));
    const qif = (records: Record[]) =>
      `!Type:Invst\n${records.map(([d, act, q, t]) => `D${d.slice(4, 6)}/${d.slice(6)}/${d.slice(0, 4)}\nN${act === "div" ? "Div" : "Buy"}\nYAcme Corp\n${q ? `Q${q}\nI50.00\n` : ""}T${t}\n^\n`).join("")}`;
    const januaryDividend = (total: string): Record => ["20260130", "div", "", total];
    for (const form of ["OFX without an account number", "QIF without an account"]) {
      const db = await books(kind);
      const read = async (text: string, file: string) => {
        if (form.startsWith("OFX")) return preview(db, text);
        const parsed = parseQif(text);
        nameAfterFile(parsed, file);
        return previewImport(db, parsed, await matchImportAccounts(db, parsed));
      };
      const first = form.startsWith("OFX") ? (id: string, r: Record[]) => ofx(id, r) : (_id: string, r: Record[]) => qif(r);
      await commit(db, await read(first("T", taxable), "download.qif"));
      const taxableId = (await db.get<{ id: number }>("SELECT max(id) AS id FROM accounts"))!.id;
      const shown = (p: ImportPreview) => p.accounts.map((a) => [a.targetId, a.inv.map((r) => r.status)]);
      const firstIra = await read(first("I", ira), "download (1).qif");
      expect([form, shown(firstIra)]).toEqual([form, [[null, ["new", "new", "new", "new"]]]]);
      expect(await commit(db, firstIra)).toMatchObject({ accountsCreated: 1, investments: 4, skipped: 0 });
      const iraId = taxableId + 1;
      // Next month's downloads, each reaching back over its last dividend, find their own accounts.
      const nextIra = await read(first("J", [ira[3]!, januaryDividend("3.05")]), "download (2).qif");
      expect([form, shown(nextIra)]).toEqual([form, [[iraId, ["duplicate", "new"]]]]);
      const nextTaxable = await read(first("U", [taxable[3]!, januaryDividend("40.80")]), "download (3).qif");
      expect([form, shown(nextTaxable)]).toEqual([form, [[taxableId, ["duplicate", "new"]]]]);
      // Pointed at the taxable account by hand, the IRA's dividends are no duplicates of its own.
      const byHand = await read(first("K", ira), "download (1).qif");
      const into = await previewImport(db, byHand.parsed, [taxableId]);
      expect([form, into.accounts[0]!.inv.map((r) => r.status)]).toEqual([form, ["new", "new", "new", "new"]]);
      await expectInvariants(db);
    }
  });

  it("puts an IRA's first download, buying the fund for the same amount on the same day as the taxable account, in an account of its own", async () => {
    const db = await books(kind);
    await commit(db, await preview(db, brokerage("Example Broker", paidOn("T1", "20251031", "41.20"), boughtOn("T2", "20251215", "10", "-500.00"), paidOn("T3", "20251231", "44.10"))));
    const ira = await preview(db, brokerage("Example Broker", paidOn("I1", "20251031", "3.12"), boughtOn("I2", "20251215", "10", "-500.00"), paidOn("I3", "20251231", "3.30")));
    expect(ira.accounts.map((a) => [a.targetId, a.inv.map((r) => r.status)])).toEqual([[null, ["new", "new", "new"]]]);
    await expectInvariants(db);
  });

  it("keeps a second checking account's first download that shares an everyday row or two by chance apart", async () => {
    const db = await books(kind);
    const qif = (...rows: string[][]) => `!Type:Bank\n${rows.map(([d, t, text]) => `D${d}\nT${t}\n${text}\n^\n`).join("")}`;
    const read = async (text: string, file: string) => {
      const parsed = parseQif(text);
      nameAfterFile(parsed, file);
      return previewImport(db, parsed, await matchImportAccounts(db, parsed));
    };
    const shown = (p: ImportPreview) => p.accounts.map((a) => [a.name, a.targetId, a.txns.map((r) => r.status)]);
    await commit(db, await read(qif(
      ["01/03/2025", "-60.00", "PATM Main St"], ["01/10/2025", "-25.00", "PGrocer"], ["01/20/2025", "-40.00", "PATM Main St"], ["01/28/2025", "-12.00", "PCafe"],
    ), "download.qif"));
    // A bank that writes no payee: one cash withdrawal of the same day and amount, among days the first account holds.
    const second = await read(qif(["01/03/2025", "-60.00", "MATM WITHDRAWAL"], ["01/12/2025", "-15.00", "MCARD PHARMACY"]), "Statement.qif");
    expect(shown(second)).toEqual([["Statement", null, ["new", "new"]]]);
    await commit(db, second);
    // One at the end of the first account's days, the file's other row after them.
    const third = await read(qif(["01/28/2025", "-12.00", "MCARD 4411"], ["02/02/2025", "-9.00", "MCARD KIOSK"]), "export.qif");
    expect(shown(third)).toEqual([["export", null, ["new", "new"]]]);
    // Saved under the first account's name, it still goes to an account of its own.
    const alike = await read(qif(["01/20/2025", "-40.00", "MATM WITHDRAWAL"], ["01/22/2025", "-9.00", "MCARD KIOSK"]), "download.qif");
    expect(shown(alike)).toEqual([["download 2", null, ["new", "new"]]]);
    // A joint account's other card, an account of its own: one grocer's bill of the same day and amount among the first
    // account's days stays apart; a download of the first account's own rows, the overlap's last day grown by rows
    // posted since, finds it.
    const card = await read(qif(["01/10/2025", "-25.00", "PGrocer"], ["01/14/2025", "-31.00", "PBooks"], ["02/01/2025", "-8.00", "PCafe"]), "card.qif");
    expect(shown(card)).toEqual([["card", null, ["new", "new", "new"]]]);
    const grown = await read(qif(["01/28/2025", "-12.00", "PCafe"], ["01/28/2025", "-3.00", "PKiosk"], ["02/01/2025", "-8.00", "PCafe"]), "download (1).qif");
    expect(shown(grown)).toEqual([["download", 1, ["duplicate", "new", "new"]]]);
    // The memo-only account's next download finds it by the rows its overlap repeats, memos and all.
    const next = await read(qif(["01/12/2025", "-15.00", "MCARD PHARMACY"], ["02/03/2025", "-20.00", "MATM WITHDRAWAL"]), "Statement_2025-02.qif");
    expect(shown(next)).toEqual([["Statement", 2, ["duplicate", "new"]]]);
    // Renamed by the user, whose name its fingerprints no longer carry, it still takes the next download by the memo
    // of the one row the overlap repeats.
    await commit(db, next);
    await updateAccount(db, 2, { name: "Joint Savings" });
    const renamed = await read(qif(["02/03/2025", "-20.00", "MATM WITHDRAWAL"], ["02/06/2025", "-7.00", "MCARD BAKERY"]), "Statement_2025-03.qif");
    expect(shown(renamed)).toEqual([["Joint Savings", 2, ["duplicate", "new"]]]);
    await expectInvariants(db);
  });

  it("proposes a QIF file that names no account as a new account named after the file", async () => {
    const db = await books(kind);
    const qif = (payee: string) => `!Type:Bank\nD01/05/2025\nT-5.00\nP${payee}\n^\n`;
    // An earlier file without an account of its own, read without its file's name, made "Imported".
    const earlier = parseQif(qif("Florist"));
    await commit(db, await previewImport(db, earlier, await matchImportAccounts(db, earlier)));
    const parsed = parseQif(qif("Bakery"));
    nameAfterFile(parsed, "march statement.qif");
    const p = await previewImport(db, parsed, await matchImportAccounts(db, parsed));
    expect(p.accounts.map((a) => [a.name, a.targetId, a.txns.map((r) => r.status)])).toEqual([["march statement", null, ["new"]]]);
    expect(await commit(db, p)).toMatchObject({ accountsCreated: 1, transactions: 1 });
    // Without a file name it is still a new account, never the unrelated "Imported".
    const unnamed = parseQif(qif("Butcher"));
    const q = await previewImport(db, unnamed, await matchImportAccounts(db, unnamed));
    expect(q.accounts.map((a) => [a.name, a.targetId])).toEqual([["Imported 2", null]]);
    // The same file again finds the account it made.
    const again = parseQif(qif("Bakery"));
    nameAfterFile(again, "march statement.qif");
    const r = await previewImport(db, again, await matchImportAccounts(db, again));
    expect(r.accounts.map((a) => [a.name, a.targetId, a.txns.map((x) => x.status)])).toEqual([["march statement", 2, ["duplicate"]]]);
  });

  it("proposes each month's QIF download that names no account into the account the last one went to, under any file name", async () => {
    const db = await books(kind);
    const qif = (...rows: string[][]) => `!Type:Bank\n${rows.map(([d, t, p]) => `D${d}\nT${t}\nP${p}\n^\n`).join("")}`;
    const read = async (text: string, file: string) => {
      const parsed = parseQif(text);
      nameAfterFile(parsed, file);
      return previewImport(db, parsed, await matchImportAccounts(db, parsed));
    };
    const shown = (p: ImportPreview) => p.accounts.map((a) => [a.name, a.targetId, a.txns.map((r) => r.status)]);
    const january = await read(qif(["01/05/2025", "-5.00", "Bakery"], ["01/28/2025", "-10.00", "Grocer"], ["01/30/2025", "-3.00", "Fee"]), "download.qif");
    expect(shown(january)).toEqual([["download", null, ["new", "new", "new"]]]);
    await commit(db, january);
    // February's reaches back over January's last days, saved by the browser under another name; March's again.
    const february = await read(qif(["01/28/2025", "-10.00", "Grocer"], ["01/30/2025", "-3.00", "Fee"], ["02/03/2025", "-7.00", "Florist"]), "download (1).qif");
    expect(shown(february)).toEqual([["download", 1, ["duplicate", "duplicate", "new"]]]);
    expect(await commit(db, february)).toMatchObject({ accountsCreated: 0, transactions: 1, skipped: 2 });
    const march = await read(qif(["02/03/2025", "-7.00", "Florist"], ["03/02/2025", "-1.00", "Kiosk"]), "Statement_2025-03.qif");
    expect(shown(march)).toEqual([["download", 1, ["duplicate", "new"]]]);
    await commit(db, march);
    expect(await db.query("SELECT name, balance_cached AS b FROM accounts ORDER BY id")).toEqual([{ name: "download", b: -2600 }]);
    // Another bank's first download sharing one row by chance (its fee, the same amount on the same day) stays apart.
    const otherBank = qif(["01/06/2025", "-9.00", "Garage"], ["01/20/2025", "-40.00", "Power"], ["01/30/2025", "-3.00", "Fee"]);
    expect(shown(await read(otherBank, "Statement_2025-01.qif"))).toEqual([["Statement_2025-01", null, ["new", "new", "new"]]]);
    // Renamed by the user, the account still takes April's download, found by date, amount and payee.
    await updateAccount(db, 1, { name: "Everyday Checking" });
    expect(shown(await read(qif(["03/02/2025", "-1.00", "Kiosk"], ["04/01/2025", "-2.00", "Bakery"]), "download (2).qif"))).toEqual([
      ["Everyday Checking", 1, ["duplicate", "new"]],
    ]);
    // A brokerage's QIF download, month after month, likewise; its records are found by date, action, shares and security.
    const invest = (...rows: string[][]) => `!Type:Invst\n${rows.map(([d, n, q, t]) => `D${d}\nN${n}\nYAcme Corp\nI10.00\nQ${q}\nT${t}\n^\n`).join("")}`;
    const records = (p: ImportPreview) => p.accounts.map((a) => [a.name, a.targetId, a.inv.map((r) => r.status)]);
    const december = await read(invest(["12/05/2024", "Buy", "2", "20.00"], ["12/28/2024", "Buy", "1", "10.00"]), "download.qif");
    expect(records(december)).toEqual([["download", null, ["new", "new"]]]);
    await commit(db, december);
    expect(records(await read(invest(["12/28/2024", "Buy", "1", "10.00"], ["01/03/2025", "Sell", "3", "33.00"]), "download (1).qif"))).toEqual([
      ["download", 2, ["duplicate", "new"]],
    ]);
    // Another register's file, no row in common, stays apart; so does one the books hold nothing of, read without a name.
    expect(shown(await read(qif(["02/03/2025", "-7.00", "Garage"]), "Statement_2025-02.qif"))).toEqual([["Statement_2025-02", null, ["new"]]]);
    const unnamed = parseQif(qif(["02/04/2025", "-8.00", "Florist"]));
    expect((await previewImport(db, unnamed, await matchImportAccounts(db, unnamed))).accounts.map((a) => [a.name, a.targetId])).toEqual([["Imported", null]]);
    await expectInvariants(db);
  });

  it("finds the accounts a QIF file names once the user renamed them, by the rows they hold", async () => {
    const db = await books(kind);
    const rows = (list: string[][]) => list.map(([d, t, p]) => `D${d}\nT${t}\nP${p}\n^\n`).join("");
    const file = (checking: string[][], savings: string[][]) =>
      `!Account\nNChecking\nTBank\n^\n!Type:Bank\n${rows(checking)}!Account\nNSavings\nTBank\n^\n!Type:Bank\n${rows(savings)}`;
    const checking = [["01/03/2025", "-60.00", "ATM"], ["01/10/2025", "-25.00", "Grocer"], ["01/28/2025", "-12.00", "Cafe"]];
    const savings = [["01/15/2025", "100.00", "Transfer in"], ["01/31/2025", "0.12", "Interest"]];
    const read = async (text: string) => {
      const parsed = parseQif(text);
      nameAfterFile(parsed, "export.qif");
      return previewImport(db, parsed, await matchImportAccounts(db, parsed));
    };
    await commit(db, await read(file(checking, savings)));
    await updateAccount(db, 1, { name: "Joint Checking" });
    await updateAccount(db, 2, { name: "Rainy Day" });
    const next = await read(file([...checking.slice(-2), ["02/02/2025", "-5.00", "Kiosk"]], [...savings.slice(-1), ["02/15/2025", "50.00", "Transfer in"]]));
    expect(next.accounts.map((a) => [a.name, a.targetId, a.txns.map((r) => r.status)])).toEqual([
      ["Joint Checking", 1, ["duplicate", "duplicate", "new"]],
      ["Rainy Day", 2, ["duplicate", "new"]],
    ]);
    // An account of the name the file gives, made since, is still the one it names.
    await commit(db, await previewImport(db, parseQif(`!Account\nNChecking\nTBank\n^\n!Type:Bank\n${rows([["03/01/2025", "-1.00", "Fee"]])}`), [null]));
    const named = await read(file(checking.slice(-1), []));
    expect(named.accounts.map((a) => [a.name, a.targetId])[0]).toEqual(["Checking", 3]);
    await expectInvariants(db);
  });

  it("finds the account a QIF file names once the user gave its old name to another account, which keeps a file no other holds", async () => {
    const db = await books(kind);
    const rows = (list: string[][]) => list.map(([d, t, p]) => `D${d}\nT${t}\nP${p}\n^\n`).join("");
    const file = (checking: string[][], savings: string[][]) =>
      `!Account\nNChecking\nTBank\n^\n!Type:Bank\n${rows(checking)}!Account\nNSavings\nTBank\n^\n!Type:Bank\n${rows(savings)}`;
    const checking = [["01/03/2025", "-60.00", "ATM"], ["01/10/2025", "-25.00", "Grocer"], ["01/28/2025", "-12.00", "Cafe"]];
    const savings = [["01/15/2025", "100.00", "Transfer in"], ["01/31/2025", "0.12", "Interest"]];
    const read = async (text: string) => {
      const parsed = parseQif(text);
      return previewImport(db, parsed, await matchImportAccounts(db, parsed));
    };
    const shown = (p: ImportPreview) => p.accounts.map((a) => [a.name, a.targetId, a.txns.map((r) => r.status)]);
    await commit(db, await read(file(checking, savings)));
    // The checking account renamed, then the savings account given its old name.
    await updateAccount(db, 1, { name: "Household" });
    await updateAccount(db, 2, { name: "Checking" });
    const next = file([...checking.slice(-2), ["02/02/2025", "-5.00", "Kiosk"]], [...savings.slice(-1), ["02/15/2025", "50.00", "Transfer in"]]);
    expect(shown(await read(next))).toEqual([
      ["Household", 1, ["duplicate", "duplicate", "new"]],
      ["Checking", 2, ["duplicate", "new"]],
    ]);
    // The account of the name, holding a row of its own on the file's days, takes a file no other account holds: the
    // name the file gives weighs as a row.
    await saveTransaction(db, { accountId: 2, date: "2025-02-03", payee: "Bank fee", splits: [{ amount: -100, categoryId: null }] });
    expect(shown(await read(file([["02/03/2025", "-7.00", "Florist"]], [])))[0]).toEqual(["Checking", 2, ["new"]]);
    await expectInvariants(db);
  });

  it("finds the account the user renamed and tidied by the rows the bank sent, and keeps another account's download apart", async () => {
    const db = await books(kind);
    const qif = (...rows: string[][]) => `!Type:Bank\n${rows.map(([d, t, p]) => `D${d}\nT${t}\nP${p}\n^\n`).join("")}`;
    const read = async (text: string, file: string) => {
      const parsed = parseQif(text);
      nameAfterFile(parsed, file);
      return previewImport(db, parsed, await matchImportAccounts(db, parsed));
    };
    const shown = (p: ImportPreview) => p.accounts.map((a) => [a.name, a.targetId, a.txns.map((r) => r.status)]);
    // What the user does to a row after the import, as the register saves it.
    const tidy = async (date: string, change: { payee?: string; date?: string; amount?: number; category?: string }) => {
      const row = (await db.get<{ id: number; amount: number; payee: string }>(
        "SELECT t.id, t.amount, p.name AS payee FROM transactions t JOIN payees p ON p.id = t.payee_id WHERE t.date = ?",
        [date],
      ))!;
      const amount = change.amount ?? row.amount;
      const categoryId = change.category === undefined ? null : await ensureCategoryPath(db, change.category);
      await saveTransaction(db, { id: row.id, accountId: 1, date: change.date ?? date, payee: change.payee ?? row.payee, splits: [{ amount, categoryId }] });
    };
    await saveRule(db, { match: "contains", pattern: "SHELL OIL", rename: "Shell" });
    await commit(db, await read(qif(
      ["01/05/2025", "-42.17", "AMZN MKTP US*2K4"], ["01/09/2025", "-4.50", "SQ *BLUE BOTTLE 0021"], ["01/16/2025", "-60.00", "ATM WITHDRAWAL 0831"],
      ["01/22/2025", "-5.25", "SQ *BLUE BOTTLE COFFEE"], ["01/27/2025", "-38.90", "SHELL OIL 5744"], ["01/30/2025", "-12.99", "NETFLIX.COM"],
    ), "download.qif"));
    // Payees renamed and two merged; one row recategorised and re-amounted, another redated.
    await tidy("2025-01-05", { payee: "Amazon" });
    await tidy("2025-01-09", { payee: "Blue Bottle" });
    await tidy("2025-01-22", { payee: "Blue Bottle" });
    await tidy("2025-01-27", { amount: -3980, category: "Auto:Fuel" });
    await tidy("2025-01-30", { date: "2025-01-31", category: "Entertainment" });
    const februaryFile = qif(
      ["01/22/2025", "-5.25", "SQ *BLUE BOTTLE COFFEE"], ["01/27/2025", "-38.90", "SHELL OIL 5744"], ["01/30/2025", "-12.99", "NETFLIX.COM"],
      ["02/02/2025", "-20.00", "ATM WITHDRAWAL 0907"], ["02/05/2025", "-42.17", "AMZN MKTP US*7Q1"],
    );
    const overlap: ImportPreviewRow["status"][] = ["duplicate", "duplicate", "duplicate", "new", "new"];
    expect(shown(await read(februaryFile, "download (1).qif"))).toEqual([["download", 1, overlap]]);
    // Then the account renamed: found all the same, and its rows are duplicates when it is chosen by hand.
    await updateAccount(db, 1, { name: "Checking" });
    const february = await read(februaryFile, "download (1).qif");
    expect(shown(february)).toEqual([["Checking", 1, overlap]]);
    expect(shown(await previewImport(db, parseQif(februaryFile), [1]))).toEqual([["Checking", 1, overlap]]);
    expect(await commit(db, february)).toMatchObject({ accountsCreated: 0, transactions: 2, skipped: 3 });
    // Renamed again and tidied again, it takes March's download, whose overlap February's download brought.
    await updateAccount(db, 1, { name: "Everyday" });
    await tidy("2025-02-02", { payee: "Cash" });
    await tidy("2025-02-05", { payee: "Amazon" });
    const march = await read(qif(["02/02/2025", "-20.00", "ATM WITHDRAWAL 0907"], ["02/05/2025", "-42.17", "AMZN MKTP US*7Q1"], ["03/01/2025", "-9.99", "SPOTIFY"]), "Statement_2025-03.qif");
    expect(shown(march)).toEqual([["Everyday", 1, ["duplicate", "duplicate", "new"]]]);
    // Another account at the bank, its first download sharing everyday amounts on the same days, is an account of its own.
    const other = await read(qif(["01/16/2025", "-60.00", "ATM WITHDRAWAL 1290"], ["01/22/2025", "-5.25", "SQ *BLUE BOTTLE 0007"], ["01/24/2025", "-15.00", "CVS"]), "download (2).qif");
    expect(shown(other)).toEqual([["download (2)", null, ["new", "new", "new"]]]);
    await expectInvariants(db);
  });

  it("puts a bank's first OFX download into the account its QIF downloads made, holding its overlap", async () => {
    const db = await books(kind);
    const qif = parseQif("!Type:Bank\nD01/10/2025\nT-25.00\nPGROCER\n^\nD01/28/2025\nT-12.00\nPCAFE\n^\n");
    nameAfterFile(qif, "download.qif");
    await commit(db, await previewImport(db, qif, await matchImportAccounts(db, qif)));
    await updateAccount(db, 1, { name: "Everyday" });
    const trn = (date: string, amount: string, fitid: string, name: string) =>
      `<STMTTRN><TRNTYPE>OTHER<DTPOSTED>${date}<TRNAMT>${amount}<FITID>${fitid}<NAME>${name}</STMTTRN>`;
    const statement = (id: string, ...rows: string[]) =>
      `OFXHEADER:100\nDATA:OFXSGML\n\n<OFX><BANKMSGSRSV1><STMTTRNRS><STMTRS><CURDEF>USD<BANKACCTFROM><BANKID>111<ACCTID>${id}<ACCTTYPE>CHECKING</BANKACCTFROM>` +
      `<BANKTRANLIST>${rows.join("")}</BANKTRANLIST></STMTRS></STMTTRNRS></BANKMSGSRSV1></OFX>`;
    const shown = (p: ImportPreview) => p.accounts.map((a) => [a.name, a.targetId, a.txns.map((r) => r.status)]);
    const first = await preview(db, statement("123456789", trn("20250128", "-12.00", "A1", "CAFE"), trn("20250203", "-7.00", "A2", "FLORIST")));
    expect(shown(first)).toEqual([["Everyday", 1, ["duplicate", "new"]]]);
    // Another account's first download, sharing no row, is an account of its own.
    const other = await preview(db, statement("987654321", trn("20250128", "-4.00", "B1", "KIOSK"), trn("20250203", "-9.00", "B2", "GARAGE")));
    expect(shown(other)).toEqual([["Account …4321", null, ["new", "new"]]]);
    await expectInvariants(db);
  });

  it("proposes a CSV into the account holding its rows, else a new account, never the first of its kind or currency", async () => {
    const db = await books(kind);
    // The books' first checking account, in dollars, made by a bank's OFX download.
    await commit(db, await preview(db, bankFile(bankStatement("111", "4001", "CHECKING", [["-1.00", "1"]], "0"))));
    const checking = 1;
    const csv = (text: string, name: string) => {
      const rows = parseCsvText(text);
      const account = csvToParsedImport(rows, guessCsvMapping(rows)).accounts[0]!;
      account.name = name;
      return account;
    };
    const euros = (...rows: string[]) => csv(`Datum;Text;Betrag;Währung\n${rows.join("\n")}`, "umsaetze");
    const january = euros("02.01.2025;Rewe;-4,50;EUR", "28.01.2025;Miete;-500,00;EUR");
    // A euro file is proposed into a new account, never the dollar one.
    expect(await csvTargetOf(db, january)).toBeNull();
    await commit(db, await previewImport(db, { ...csvToParsedImport([], { date: 0, dateOrder: "DMY", hasHeader: false }), accounts: [january] }, [null]));
    const girokonto = 2;
    expect(await db.get("SELECT currency FROM accounts WHERE id = ?", [girokonto])).toEqual({ currency: "EUR" });
    // February's overlaps it; a euro file with nothing in common is a new account: nothing tells whose it is.
    const february = euros("28.01.2025;Miete;-500,00;EUR", "03.02.2025;Bäcker;-2,10;EUR");
    expect(await csvTargetOf(db, february)).toBe(girokonto);
    expect(await csvTargetOf(db, euros("03.03.2025;Kiosk;-1,00;EUR"))).toBeNull();
    // A file naming no currency, whose rows the books do not hold, goes to a new account; the dollar account's own rows
    // downloaded again as a CSV go to it.
    const plain = (...rows: string[]) => csv(`Date,Description,Amount\n${rows.join("\n")}`, "export");
    expect(await csvTargetOf(db, plain("01/05/2025,Coffee,-3.50"))).toBeNull();
    const dollars = plain("01/05/2025,Coffee,-3.50", "01/06/2025,Books,-12.00");
    await commit(db, await previewImport(db, { ...csvToParsedImport([], { date: 0, dateOrder: "MDY", hasHeader: false }), accounts: [dollars] }, [checking]));
    expect(await csvTargetOf(db, plain("01/06/2025,Books,-12.00", "01/09/2025,Taxi,-9.00"))).toBe(checking);
    await expectInvariants(db);
  });

  it("proposes a second bank's and a new bank's CSV into accounts of their own beside an old OFX account, then finds each by its rows", async () => {
    const db = await books(kind);
    // The books' first checking account, "Account …3456", made by a bank's OFX download, with a month of rows.
    const trn = (date: string, amount: string, fitid: string, name: string) =>
      `<STMTTRN><TRNTYPE>OTHER<DTPOSTED>${date}<TRNAMT>${amount}<FITID>${fitid}<NAME>${name}</STMTTRN>`;
    const ofx = bankFile(bankStatement("111", "123456", "CHECKING", [], "0")).replace(
      "<BANKTRANLIST>",
      `<BANKTRANLIST>${trn("20250103", "-60.00", "A1", "ATM WITHDRAWAL")}${trn("20250115", "2150.00", "A2", "ACME CORP PAYROLL")}${trn("20250128", "-12.99", "A3", "NETFLIX.COM")}`,
    );
    await commit(db, await preview(db, ofx));
    expect(await db.query("SELECT id, name FROM accounts")).toEqual([{ id: 1, name: "Account …3456" }]);
    const csv = (name: string, ...rows: string[]) => {
      const parsed = parseCsvText(`Date,Description,Amount\n${rows.join("\n")}`);
      return Object.assign(csvToParsedImport(parsed, guessCsvMapping(parsed)).accounts[0]!, { name });
    };
    // A new bank's statement sharing the old account's days, one row by chance (the same employer's pay): a new account.
    expect(await csvTargetOf(db, csv("Statement", "01/06/2025,Grocer,-41.20", "01/15/2025,ACME CORP PAYROLL,2150.00", "01/22/2025,Pharmacy,-9.80"))).toBeNull();
    // A second bank's monthly CSVs: January's to a new account, February's (reaching back a row) to the one January made.
    const january = csv("Statement_2025-01", "01/04/2025,Power,-80.31", "01/20/2025,Cafe,-4.50", "01/30/2025,Kiosk,-3.00");
    expect(await csvTargetOf(db, january)).toBeNull();
    await commit(db, await previewImport(db, { ...csvToParsedImport([], { date: 0, dateOrder: "MDY", hasHeader: false }), accounts: [january] }, [null]));
    const february = csv("Statement_2025-02", "01/30/2025,Kiosk,-3.00", "02/03/2025,Florist,-7.00");
    expect(await csvTargetOf(db, february)).toBe(2);
    await expectInvariants(db);
  });

  it("previews a file of many statements of two accounts as one account each, as the commit writes them", async () => {
    const db = await books(kind);
    // A month's statement each, some empty, the checking ones overlapping by a row.
    const checking = (rows: string[][]) => bankStatement("111", "4001", "CHECKING", rows, "0");
    const savings = (rows: string[][]) => bankStatement("111", "4002", "SAVINGS", rows, "0");
    const months = bankFile(
      checking([["-1.00", "1"], ["-2.00", "2"]]), savings([]), checking([["-2.00", "2"], ["-3.00", "3"]]),
      savings([["10.00", "S1"]]), checking([]), savings([]),
    );
    expect(parseOfx(months).accounts).toHaveLength(6);
    const p = await preview(db, months);
    expect(p.accounts.map((a) => [a.name, a.targetId, a.txns.map((r) => `${r.item.fitid}:${r.status}`)])).toEqual([
      ["Account …4001", null, ["1:new", "2:new", "2:duplicate", "3:new"]],
      ["Account …4002", null, ["S1:new"]],
    ]);
    expect(await commit(db, p)).toMatchObject({ accountsCreated: 2, transactions: 4, skipped: 1 });
    expect(await db.query("SELECT name, balance_cached AS b FROM accounts ORDER BY id")).toEqual([
      { name: "Account …4001", b: -600 },
      { name: "Account …4002", b: 1000 },
    ]);
    // Pointed at an account, the card takes all its statements there.
    const again = await preview(db, months);
    expect(again.accounts.map((a) => a.targetId)).toEqual([1, 2]);
    expect(retargeted(again, 1, null)).toEqual([1, null, 1, null, 1, null]);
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
    // Without numbers, a checking and a savings download of one bank, each alone, make two accounts, and the next
    // month's of each, reaching back a row, finds its own.
    const numberless = (type: string, rows: string[][]) => bankFile(bankStatement("333", "", type, rows, "0"));
    for (const [type, month, target, statuses] of [
      ["CHECKING", [["-1.00", "C1"]], null, ["new"]], ["SAVINGS", [["2.00", "S1"]], null, ["new"]],
      ["CHECKING", [["-1.00", "C1"], ["-3.00", "C2"]], 3, ["duplicate", "new"]],
      ["SAVINGS", [["2.00", "S1"], ["4.00", "S2"]], 4, ["duplicate", "new"]],
    ] as const) {
      const p = await preview(db, numberless(type, month.map((r) => [...r])));
      expect([type, p.accounts.map((a) => [a.targetId, a.txns.map((r) => r.status)])]).toEqual([type, [[target, statuses]]]);
      await commit(db, p);
    }
    expect(await db.query("SELECT name, balance_cached AS b FROM accounts WHERE id > 2 ORDER BY id")).toEqual([
      { name: "Account at 333", b: -400 },
      { name: "Savings at 333", b: 600 },
    ]);
    await expectInvariants(db);
  });
});

/** A QIF file's rows from the shared table: date, amount, payee, memo (an empty text is none). */
const qifRows = (rows: readonly (readonly string[])[]) =>
  rows.map(([d, t, p, m]) => `D${d}\nT${t}\n${p ? `P${p}\n` : ""}${m ? `M${m}\n` : ""}^\n`).join("");

type MatchCase = {
  name: string;
  books: { account: string; rows: string[][]; renamedTo?: string }[];
  file: { path: string; rows: string[][]; names?: string };
  expect: string | null;
  note?: string;
};

/**
 * A household's downloads in the order imported, as cases: each file goes to the account of its series once that
 * series has been imported (a new account the first time), which then holds the series' rows imported so far.
 */
function seriesCases(s: (typeof matchTable.series)[number]): MatchCase[] {
  const held = new Map<string, Map<string, string[]>>();
  return s.files.map((f, i) => {
    const books = [...held].map(([account, rows]) => ({ account, rows: [...rows.values()] }));
    const c: MatchCase = { name: `${s.name}: file ${i + 1}, ${f.account}'s ${f.path}`, books, file: f, expect: held.has(f.account) ? f.account : null };
    if ("note" in f && typeof f.note === "string") c.note = f.note;
    const rows = held.get(f.account) ?? new Map<string, string[]>();
    for (const r of f.rows) rows.set(r.join("|"), r);
    held.set(f.account, rows);
    return c;
  });
}

// The table the staged import's suite reads too: both propose the same account for every file, ties included.
describe.each(driverKinds)("the account a QIF file is proposed into, as the staged import proposes it, on $name", (kind) => {
  it.each<MatchCase>([...matchTable.cases, ...matchTable.series.flatMap(seriesCases)])("$name", async (c) => {
    const db = await books(kind);
    for (const b of c.books) {
      const parsed = parseQif(`!Type:Bank\n${qifRows(b.rows)}`);
      nameAfterFile(parsed, `${b.account}.qif`);
      await commit(db, await previewImport(db, parsed, [null]));
      const made = (await db.get<{ id: number }>("SELECT max(id) AS id FROM accounts"))!.id;
      if ("renamedTo" in b && b.renamedTo) await updateAccount(db, made, { name: b.renamedTo });
    }
    const f = c.file;
    const names = "names" in f && f.names ? `!Account\nN${f.names}\nTBank\n^\n` : "";
    const parsed = parseQif(`${names}!Type:Bank\n${qifRows(f.rows)}`);
    nameAfterFile(parsed, f.path);
    const { targets, notes } = await proposeImportAccounts(db, parsed);
    const target = (await listAccounts(db)).find((x) => x.id === targets[0])?.name ?? null;
    expect([target, notes]).toEqual([c.expect, "note" in c && c.note ? [c.note] : []]);
  });
});
