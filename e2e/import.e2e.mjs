// End-to-end test of the Import screen in headless chromium, browser mode on an
// empty database: a QIF export with two accounts and a transfer, an OFX
// statement whose balance then matches, and a CSV file through the column
// mapping; every import committed, then the last one undone from the File menu;
// then a CSV file in Windows-1252 with title lines above its table, mapped and
// previewed. Then on a data file through the real back end's command host: an OFX download
// of two overlapping statements of one account, and a QIF whose income moves on
// to another account, each committed and read back from the data file.
// Usage: node e2e/import.e2e.mjs [screenshot folder]
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { bridgedPage, emptyImportScreen, inBrowser, sidebarShows, startHost } from "./harness.mjs";

const wait = { timeout: 30_000 };
const artefacts = process.argv[2];
if (artefacts) mkdirSync(artefacts, { recursive: true });

const qif = `!Account
NChecking
TBank
^
NSavings
TBank
^
!Account
NChecking
TBank
^
!Type:Bank
D01/02/2025
T1,000.00
POpening Balance
L[Checking]
^
D01/05/2025
T-200.00
PRainy day
L[Savings]
^
D01/06/2025
T-45.10
PGrocer
LFood:Groceries
^
!Account
NSavings
TBank
^
!Type:Bank
D01/05/2025
T200.00
PRainy day
L[Checking]
^
`;

const ofx = `OFXHEADER:100
DATA:OFXSGML

<OFX><BANKMSGSRSV1><STMTTRNRS><STMTRS><CURDEF>USD
<BANKACCTFROM><ACCTID>000123456789<ACCTTYPE>CHECKING</BANKACCTFROM>
<BANKTRANLIST>
<STMTTRN><DTPOSTED>20250110<TRNAMT>-12.34<FITID>X1<NAME>Corner Cafe</STMTTRN>
<STMTTRN><DTPOSTED>20250111<TRNAMT>500.00<FITID>X2<NAME>Salary</STMTTRN>
</BANKTRANLIST>
<LEDGERBAL><BALAMT>487.66<DTASOF>20250131</LEDGERBAL>
</STMTRS></STMTTRNRS></BANKMSGSRSV1></OFX>
`;

const csv = `Posted,Details,Money out,Money in
15/01/2025,Bus pass,30.00,
16/01/2025,Refund,,5.50
`;

// Title and account lines above a semicolon table whose dates need the day-first menu.
const bank = `Kontoauszug Girokonto
Konto;DE12 3456 7890 1234 5678 90
Zeitraum;01.02.2025 - 28.02.2025
Kontostand;1.234,56 EUR
Buchungstag;Wertstellung;Empfänger;Verwendungszweck;Betrag;Währung
01.02.2025;01.02.2025;Miete GmbH;Miete Februar;-850,00;EUR
03.02.2025;03.02.2025;Firma AG;Gehalt;3.100,00;EUR
`;

async function importFile(page, path) {
  await page.getByLabel("Import file").setInputFiles(path);
}

async function commit(page, shot) {
  await page.locator("main").getByRole("button", { name: "Import", exact: true }).click();
  await page.getByRole("heading", { name: "Import complete" }).waitFor(wait);
  if (artefacts) await page.screenshot({ path: join(artefacts, shot) });
}

async function run(context, url, dir) {
  const { page, errors } = await emptyImportScreen(context, url, wait);

  // QIF: two accounts, the transfer's savings side recognised as its other side.
  const files = { qif: join(dir, "export.qif"), ofx: join(dir, "statement.ofx"), csv: join(dir, "card.csv"), bank: join(dir, "giro.csv") };
  // Written in Windows-1252, as such banks do: read so, and the step says so.
  writeFileSync(files.bank, Buffer.from(bank, "latin1"));
  writeFileSync(files.qif, qif);
  writeFileSync(files.ofx, ofx);
  writeFileSync(files.csv, csv);
  await importFile(page, files.qif);
  await page.getByText("3 items will be imported · 0 likely duplicates skipped").waitFor(wait);
  assert.equal(await page.locator(".badge.counterpart").count(), 1);
  if (artefacts) await page.screenshot({ path: join(artefacts, "browser-import-1-qif-preview.png") });
  await commit(page, "browser-import-2-qif-done.png");
  assert.match(await page.locator("main").innerText(), /3 transactions and 0 investment transactions imported; 1 skipped; 2 accounts created\./);
  // The sidebar's balances are read again apart from the result, and can be drawn after it.
  await sidebarShows(page, /Checking\s+\$754\.90/);
  assert.match(await page.locator(".sidebar").innerText(), /Checking\s+\$754\.90/);
  await sidebarShows(page, /Savings\s+\$200\.00/);
  assert.match(await page.locator(".sidebar").innerText(), /Savings\s+\$200\.00/);

  // OFX: a new account named after its number, and a balance check that matches.
  await page.getByRole("button", { name: "Import another file" }).click();
  await importFile(page, files.ofx);
  await page.getByText("Account …6789", { exact: true }).waitFor(wait);
  await commit(page, "browser-import-3-ofx-done.png");
  await page.getByText("✓ Balance on 2025-01-31 matches the bank ($487.66).").waitFor(wait);

  // CSV: day-first dates and money out/in columns guessed, into a new account.
  await page.getByRole("button", { name: "Import another file" }).click();
  await page.getByLabel("Dates in QIF/CSV").selectOption("DMY");
  await importFile(page, files.csv);
  await page.getByRole("heading", { name: "Map CSV columns" }).waitFor(wait);
  assert.equal(await page.getByLabel("Column 1").inputValue(), "date");
  assert.equal(await page.getByLabel("Column 3").inputValue(), "debit");
  assert.equal(await page.getByLabel("Column 4").inputValue(), "credit");
  await page.getByLabel("Import into").selectOption({ label: "New account…" });
  await page.getByRole("button", { name: "Preview" }).click();
  await page.getByText("2 transactions · 2 selected").waitFor(wait);
  await commit(page, "browser-import-4-csv-done.png");
  await sidebarShows(page, /card\s+-\$24\.50/);
  assert.match(await page.locator(".sidebar").innerText(), /card\s+-\$24\.50/);

  // One undo removes the whole CSV import and the account it created.
  await page.getByRole("button", { name: "File menu" }).click();
  await page.getByRole("menuitem", { name: /^Undo Import/ }).click();
  await page.getByRole("status").filter({ hasText: "Undid: Import" }).waitFor(wait);
  await page.waitForFunction(() => !document.querySelector(".sidebar")?.textContent?.includes("card"));
  // The result of the undone import goes with it: the screen offers a file again.
  await page.getByLabel("Import file").waitFor(wait);
  assert.equal(await page.getByRole("heading", { name: "Import complete" }).count(), 0);

  // CSV under title lines: a menu per column of the table, the lines skipped, the menu's date order in use.
  await importFile(page, files.bank);
  await page.getByRole("heading", { name: "Map CSV columns" }).waitFor(wait);
  assert.equal(await page.getByRole("combobox", { name: /^Column \d+$/ }).count(), 6);
  await page.getByText("Skipped 4 lines above the header").waitFor(wait);
  await page.getByText("Read as Windows-1252 text").waitFor(wait);
  await page.getByRole("cell", { name: "Empfänger" }).waitFor(wait);
  assert.equal(await page.getByRole("combobox", { name: "Date format" }).inputValue(), "DMY");
  await page.getByText("01.02.2025 reads as 2025-02-01").waitFor(wait);
  assert.deepEqual(
    await Promise.all([1, 3, 5].map((c) => page.getByRole("combobox", { name: `Column ${c}` }).inputValue())),
    ["date", "payee", "amount"],
  );
  if (artefacts) await page.screenshot({ path: join(artefacts, "browser-import-5-csv-title-lines.png") });
  await page.getByRole("button", { name: "Preview" }).click();
  await page.getByText("2 transactions · 2 selected").waitFor(wait);
  await page.getByRole("cell", { name: "2025-02-03" }).waitFor(wait);
  assert.deepEqual(errors, []);
  await page.close();
}

// Two statements of one card in one download, the second repeating the first's last row.
const overlapping = `OFXHEADER:100
DATA:OFXSGML

<OFX><CREDITCARDMSGSRSV1>${[
  [["20250110", "-10.00", "F1", "Cafe"], ["20250111", "-20.00", "F2", "Books"], ["20250112", "-30.00", "F3", "Hotel"]],
  [["20250112", "-30.00", "F3", "Hotel"], ["20250113", "-40.00", "F4", "Train"], ["20250114", "-50.00", "F5", "Shoes"]],
].map((rows) => `<CCSTMTTRNRS><CCSTMTRS><CURDEF>USD<CCACCTFROM><ACCTID>4111222233334444</CCACCTFROM>
<BANKTRANLIST>${rows.map(([d, a, f, n]) => `<STMTTRN><TRNTYPE>DEBIT<DTPOSTED>${d}<TRNAMT>${a}<FITID>${f}<NAME>${n}</STMTTRN>`).join("\n")}
</BANKTRANLIST></CCSTMTRS></CCSTMTTRNRS>`).join("\n")}</CREDITCARDMSGSRSV1></OFX>
`;

// Income booked in the brokerage account and moved on to the bank account, both named in one L field.
const miscIncome = `!Account
NSchwab
TBank
^
!Account
NBrokerage
TInvst
^
!Type:Invst
D01/15/2025
NMiscIncX
PFederal tax refund
T36.00
LC Inc:fedtax|[Schwab]
$36.00
^
`;

async function onDataFile(context, url, dir) {
  const host = startHost(join(dir, "books.sqlite3"));
  try {
    const page = await bridgedPage(context, host);
    const errors = [];
    page.on("pageerror", (e) => errors.push(e.message));
    await page.goto(url);
    await page.getByRole("heading", { name: "Welcome to Brackwin" }).waitFor(wait);
    await page.locator(".sidebar nav.views button", { hasText: "Import" }).click();
    await page.getByRole("heading", { level: 1, name: "Import" }).waitFor(wait);
    const files = { ofx: join(dir, "overlap.ofx"), qif: join(dir, "income.qif") };
    writeFileSync(files.ofx, overlapping);
    writeFileSync(files.qif, miscIncome);
    const rows = (sql) => host.invoke("db_query", { sql, params: [] });

    // The row both statements hold is shown once as a duplicate of the first, and left out.
    await importFile(page, files.ofx);
    await page.getByText("5 items will be imported · 1 likely duplicates skipped").waitFor(wait);
    assert.deepEqual(await page.locator(".badge.duplicate").evaluateAll((els) => els.map((e) => e.title)), [
      "Same bank transaction id as an earlier statement in this file",
    ]);
    if (artefacts) await page.screenshot({ path: join(artefacts, "desktop-import-1-overlapping-statements.png") });
    await commit(page, "desktop-import-2-overlapping-statements-done.png");
    assert.match(await page.locator("main").innerText(), /5 transactions and 0 investment transactions imported; 1 skipped; 1 accounts created\./);
    assert.deepEqual(await rows("SELECT fitid, amount FROM transactions ORDER BY id"), [
      { fitid: "F1", amount: -1000 }, { fitid: "F2", amount: -2000 }, { fitid: "F3", amount: -3000 },
      { fitid: "F4", amount: -4000 }, { fitid: "F5", amount: -5000 },
    ]);

    // The income lands in the file's category and moves on: the brokerage account ends at 0.
    await page.getByRole("button", { name: "Import another file" }).click();
    await importFile(page, files.qif);
    await page.getByText("2 items will be imported · 0 likely duplicates skipped").waitFor(wait);
    await commit(page, "desktop-import-3-income-moved-done.png");
    assert.deepEqual(await rows(`SELECT a.name AS account, t.amount, p.name || ':' || c.name AS category, x.name AS transfer
      FROM transactions t JOIN accounts a ON a.id = t.account_id JOIN all_splits s ON s.txn_id = t.id
      LEFT JOIN categories c ON c.id = s.category_id LEFT JOIN categories p ON p.id = c.parent_id
      LEFT JOIN accounts x ON x.id = s.transfer_account_id WHERE a.name IN ('Brokerage', 'Schwab') ORDER BY t.id`), [
      { account: "Brokerage", amount: 3600, category: "C Inc:fedtax", transfer: null },
      { account: "Brokerage", amount: -3600, category: null, transfer: "Schwab" },
      { account: "Schwab", amount: 3600, category: null, transfer: "Brokerage" },
    ]);
    assert.deepEqual(await rows("SELECT name, balance_cached AS b FROM accounts WHERE name IN ('Brokerage', 'Schwab') ORDER BY name"), [
      { name: "Brokerage", b: 0 }, { name: "Schwab", b: 3600 },
    ]);
    assert.deepEqual(errors, []);
    await page.close();
  } finally {
    await host.close();
  }
}

await inBrowser(async (context, url, dir) => {
  await run(context, url, dir);
  await onDataFile(context, url, dir);
}, "PASS browser import: QIF with a transfer pair, OFX with a balance check, CSV through the mapping, undo, CSV under title lines; on a data file, overlapping statements and an income moved on");
