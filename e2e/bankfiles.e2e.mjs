// End-to-end test of the Import screen in headless chromium, browser mode on an
// empty database, with the layouts of real bank and brokerage downloads: two
// statements whose account numbers end alike, a fee under its purchase's
// transaction id, a currency-less statement in a yen account, a brokerage fee, a
// QIF purchase without its total, a price line that does not read, text in
// Windows-1252, two brokerage accounts without account numbers, one number at two
// banks, an OFX without a statement and a picture.
// Usage: node e2e/bankfiles.e2e.mjs [screenshot folder]
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { emptyImportScreen, inBrowser } from "./harness.mjs";

const wait = { timeout: 30_000 };
const artefacts = process.argv[2];
if (artefacts) mkdirSync(artefacts, { recursive: true });

/** One bank statement; `rows` are [date, amount, fitid, name]. */
function statement(id, currency, rows, balance) {
  const trns = rows.map(([d, a, f, n]) => `<STMTTRN><TRNTYPE>DEBIT<DTPOSTED>${d}<TRNAMT>${a}<FITID>${f}<NAME>${n}</STMTTRN>`);
  return `<STMTTRNRS><STMTRS>${currency ? `<CURDEF>${currency}` : ""}
<BANKACCTFROM><BANKID>1<ACCTID>${id}<ACCTTYPE>CHECKING</BANKACCTFROM>
<BANKTRANLIST>${trns.join("\n")}</BANKTRANLIST>
${balance ? `<LEDGERBAL><BALAMT>${balance}<DTASOF>20240131</LEDGERBAL>` : ""}
</STMTRS></STMTTRNRS>`;
}
const ofx = (...statements) => `OFXHEADER:100\nDATA:OFXSGML\n\n<OFX><BANKMSGSRSV1>${statements.join("\n")}</BANKMSGSRSV1></OFX>\n`;

const fixtures = {
  "two-currencies.ofx": ofx(
    statement("000-12345-EOP", "CAD", [["20240105", "-10.00", "C1", "Grocer"]]),
    statement("000-11111-EOP", "USD", [["20240106", "-20.00", "U1", "Airline"]]),
  ),
  "card-fee.ofx": ofx(statement("4111", "USD", [
    ["20240110", "-100.00", "F1", "Hotel Paris"],
    ["20240110", "-3.00", "F1", "Foreign transaction fee"],
  ])),
  "yen.ofx": ofx(statement("7788", "JPY", [["20240102", "500", "Y0", "Opening"]])),
  "yen-no-currency.ofx": ofx(statement("7788", null, [["20240115", "1500.00", "Y1", "Deposit"]], "2000.00")),
  "brokerage.ofx": `OFXHEADER:100\n\n<OFX><INVSTMTMSGSRSV1><INVSTMTTRNRS><INVSTMTRS><CURDEF>USD
<INVACCTFROM><BROKERID>b.example<ACCTID>77001</INVACCTFROM>
<INVTRANLIST>
<INVBANKTRAN><STMTTRN><TRNTYPE>CREDIT<DTPOSTED>20240102<TRNAMT>1000.00<FITID>D1<NAME>Deposit</STMTTRN><SUBACCTFUND>CASH</INVBANKTRAN>
<INVEXPENSE><INVTRAN><FITID>E1<DTTRADE>20240103<MEMO>Account fee</INVTRAN><SECID><UNIQUEID>123<UNIQUEIDTYPE>CUSIP</SECID><TOTAL>-25.00<SUBACCTSEC>CASH<SUBACCTFUND>CASH</INVEXPENSE>
</INVTRANLIST></INVSTMTRS></INVSTMTTRNRS></INVSTMTMSGSRSV1></OFX>\n`,
  "buy.qif": "!Account\nNBroker\nTInvst\n^\n!Type:Invst\nD1/05/24\nNBuy\nYAcme\nI12.50\nQ10\nO5.00\n^\n",
  "prices.qif": '!Account\nNWallet\nTCash\n^\n!Type:Cash\nD1/04/24\nT-2.00\nPNews\n^\n!Type:Prices\n"AAPL",1.2.3,"1/2/24"\n^\n"AAPL",185.5,"1/3/24"\n^\n',
  "no-statement.ofx": "OFXHEADER:100\n\n<OFX><SIGNONMSGSRSV1><SONRS><STATUS><CODE>0</STATUS></SONRS></SIGNONMSGSRSV1></OFX>\n",
};
/** A brokerage statement as converters write it: the broker's id and no account number; `rows` are OFX aggregates. */
const brokerage = (broker, ...rows) => `OFXHEADER:100\n\n<OFX><INVSTMTMSGSRSV1><INVSTMTTRNRS><INVSTMTRS><CURDEF>USD
<INVACCTFROM><BROKERID>${broker}</INVACCTFROM>
<INVTRANLIST>${rows.join("\n")}</INVTRANLIST></INVSTMTRS></INVSTMTTRNRS></INVSTMTMSGSRSV1>
<SECLISTMSGSRSV1><SECLIST><STOCKINFO><SECINFO><SECID><UNIQUEID>ACME<UNIQUEIDTYPE>TICKER</SECID><SECNAME>Acme Corp<TICKER>ACME</SECINFO></STOCKINFO></SECLIST></SECLISTMSGSRSV1></OFX>\n`;
const secId = "<SECID><UNIQUEID>ACME<UNIQUEIDTYPE>TICKER</SECID>";
const dividend = (fitid, total) =>
  `<INCOME><INVTRAN><FITID>${fitid}<DTTRADE>20251219</INVTRAN>${secId}<INCOMETYPE>DIV<TOTAL>${total}<SUBACCTSEC>CASH<SUBACCTFUND>CASH</INCOME>`;
const deposit = (fitid, amount) =>
  `<INVBANKTRAN><STMTTRN><TRNTYPE>CREDIT<DTPOSTED>20251219<TRNAMT>${amount}<FITID>${fitid}<NAME>Deposit</STMTTRN><SUBACCTFUND>CASH</INVBANKTRAN>`;
fixtures["broker-first.ofx"] = brokerage("broker.example", dividend("20251219-1", "41.20"), deposit("20251219-2", "500.00"));
fixtures["broker-second.ofx"] = brokerage(
  "second.example",
  dividend("20251219-1", "12.07"),
  dividend("20251219-2", "3.15"),
  `<BUYSTOCK><INVBUY><INVTRAN><FITID>20251219-3<DTTRADE>20251219</INVTRAN>${secId}<UNITS>133.73<UNITPRICE>93.39<TOTAL>-12488.91` +
    "<SUBACCTSEC>CASH<SUBACCTFUND>CASH</INVBUY><BUYTYPE>BUY</BUYSTOCK>",
  deposit("20251219-4", "12500.00"),
);
/** One number at two banks: a checking and a savings statement in one file. */
const typed = (bank, type, rows) => statement("5555", "USD", rows).replace("<BANKID>1<ACCTID>", `<BANKID>${bank}<ACCTID>`).replace("CHECKING", type);
fixtures["checking-savings.ofx"] = ofx(
  typed("111000025", "CHECKING", [["20251201", "-20.00", "1", "Cafe"], ["20251202", "-5.00", "2", "Bakery"]]),
  typed("222000037", "SAVINGS", [["20251201", "100.00", "1", "Interest"], ["20251202", "8158.58", "2", "Deposit"]]),
);

// Windows-1252: curly quotes, an accented letter and the euro sign, in a line that is not UTF-8.
const cp1252 = Buffer.from("!Type:Cash\nD1/17/24\nT-12.00\nP\x93Caf\xe9\x94 \x80 menu\n^\n", "latin1");
// The first bytes of a PNG picture: its signature, header chunk and a little compressed data.
const png = Buffer.from([
  0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 0x0d, 0x49, 0x48, 0x44, 0x52, 0, 0, 0, 1, 0, 0, 0, 1, 8, 2, 0, 0, 0, 0x90,
  0x77, 0x53, 0xde, 0, 0, 0, 0x0c, 0x49, 0x44, 0x41, 0x54, 0x08, 0xd7, 0x63, 0xf8, 0xcf, 0xc0, 0, 0, 0x03, 0x01, 0x01, 0, 0x18,
]);

async function run(context, url, dir) {
  const { page, errors } = await emptyImportScreen(context, url, wait);
  const main = page.locator("main");
  const path = (name) => join(dir, name);
  for (const [name, text] of Object.entries(fixtures)) writeFileSync(path(name), text);
  writeFileSync(path("cp1252.qif"), cp1252);
  writeFileSync(path("photo.png"), png);
  const choose = (name) => page.getByLabel("Import file").setInputFiles(path(name));
  const shot = async (name) => {
    if (artefacts) await page.screenshot({ path: join(artefacts, name) });
  };
  const commit = async (name) => {
    await main.getByRole("button", { name: "Import", exact: true }).click();
    await page.getByRole("heading", { name: "Import complete" }).waitFor(wait);
    await shot(name);
  };
  const another = () => page.getByRole("button", { name: "Import another file" }).click();
  const startOver = () => page.getByRole("button", { name: "Start over" }).click();

  // Two statements whose numbers end alike: two accounts, each named apart, each in its currency.
  await choose("two-currencies.ofx");
  await page.getByRole("textbox", { name: "New account name" }).nth(1).waitFor(wait);
  const names = await page.getByRole("textbox", { name: "New account name" }).evaluateAll((els) => els.map((e) => e.value));
  assert.deepEqual(names, ["Account …5-EOP", "Account …1-EOP"]);
  await main.getByText("CA$10.00").waitFor(wait);
  await shot("bank-files-1-two-currencies.png");
  await commit("bank-files-2-two-currencies-done.png");
  assert.match(await main.innerText(), /2 transactions and 0 investment transactions imported; 0 skipped; 2 accounts created\./);
  const sidebar = await page.locator(".sidebar").innerText();
  assert.match(sidebar, /Account …5-EOP/);
  assert.match(sidebar, /Account …1-EOP/);

  // A fee under its purchase's transaction id: both rows, and the preview says so.
  await another();
  await choose("card-fee.ofx");
  await main.getByText("Bank transaction id F1 is repeated on 2024-01-10: this row is imported too, as F1#2").waitFor(wait);
  await page.getByText("2 items will be imported").waitFor(wait);
  await commit("bank-files-3-card-fee-done.png");
  assert.match(await main.innerText(), /2 transactions and 0 investment transactions imported/);

  // A yen account, then a statement of it without a currency: rows and balance in yen.
  await another();
  await choose("yen.ofx");
  await commit("bank-files-4-yen.png");
  await another();
  await choose("yen-no-currency.ofx");
  await main.locator("td", { hasText: "¥1,500" }).waitFor(wait);
  await commit("bank-files-5-yen-balance.png");
  await page.getByText("✓ Balance on 2024-01-31 matches the bank (¥2,000).").waitFor(wait);

  // A brokerage fee stays as cash; a QIF purchase without its total costs 10 × 12.50 + 5.00.
  await another();
  await choose("brokerage.ofx");
  await commit("bank-files-6-brokerage.png");
  assert.match(await main.innerText(), /2 transactions and 0 investment transactions imported/);
  await another();
  await choose("buy.qif");
  await main.locator("td", { hasText: "130.00" }).waitFor(wait);
  await commit("bank-files-7-buy.png");
  assert.match(await main.innerText(), /0 transactions and 1 investment transactions imported/);

  // A price line that does not read is a warning; the rest imports.
  await another();
  await choose("prices.qif");
  await main.getByText('Skipped price line: "AAPL",1.2.3,"1/2/24"').waitFor(wait);
  await commit("bank-files-8-prices.png");

  // Windows-1252 text reads as its letters.
  await another();
  await choose("cp1252.qif");
  await main.getByText("“Café” € menu").waitFor(wait);
  await shot("bank-files-9-cp1252.png");
  await startOver();

  // Two brokers' accounts without account numbers, their ids the same date sequence: each file its own account, every row kept.
  await choose("broker-first.ofx");
  await commit("bank-files-11-broker-first.png");
  await another();
  await choose("broker-second.ofx");
  await page.getByRole("textbox", { name: "New account name" }).waitFor(wait);
  assert.equal(await page.getByRole("textbox", { name: "New account name" }).inputValue(), "Brokerage at second.example");
  await page.getByText("4 items will be imported · 0 likely duplicates skipped").waitFor(wait);
  await commit("bank-files-12-broker-second.png");
  assert.match(await main.innerText(), /1 transactions and 3 investment transactions imported; 0 skipped; 1 accounts created\./);
  // The first file again finds the account it made: its investment row counts among the duplicates.
  await another();
  await choose("broker-first.ofx");
  await page.getByText("0 items will be imported · 2 likely duplicates skipped").waitFor(wait);
  await startOver();

  // One number at two banks, a checking and a savings statement: two cards, two accounts.
  await choose("checking-savings.ofx");
  await page.getByRole("textbox", { name: "New account name" }).nth(1).waitFor(wait);
  const typedNames = await page.getByRole("textbox", { name: "New account name" }).evaluateAll((els) => els.map((e) => e.value));
  assert.deepEqual(typedNames, ["Account …5555 (checking)", "Account …5555 (savings)"]);
  await commit("bank-files-13-checking-savings.png");
  assert.match(await main.innerText(), /4 transactions and 0 investment transactions imported; 0 skipped; 2 accounts created\./);
  const after = await page.locator(".sidebar").innerText();
  assert.match(after, /Account …5555 \(checking\)/);
  assert.match(after, /Account …5555 \(savings\)/);
  await another();

  // Files that are no statement at all are refused at once, with what is wrong.
  await choose("no-statement.ofx");
  await page.getByRole("alert").filter({ hasText: "Could not read file: This OFX file holds no bank, card or brokerage statement" }).waitFor(wait);
  await startOver();
  await choose("photo.png");
  await page.getByRole("alert").filter({ hasText: "Could not read file: This is not a QIF, OFX or CSV file" }).waitFor(wait);
  await shot("bank-files-10-picture.png");
  assert.equal(await page.getByRole("heading", { name: "Map CSV columns" }).count(), 0);
  assert.deepEqual(errors, []);
  await page.close();
}

await inBrowser(run, "PASS browser bank files: statements apart, repeated ids, yen balance, brokerage fee and buy, price line, Windows-1252, accounts without numbers, one number at two banks, refusals");
