// End-to-end test of the Import screen in headless chromium, browser mode on an
// empty database, with bank CSV files as banks write them: money in and money
// out columns without a header in Windows-1252, a stray quote inside a cell of
// a semicolon file, and amounts written in pounds. Each is mapped as proposed,
// previewed and committed into a new account.
// Usage: node e2e/csvfiles.e2e.mjs [screenshot folder]
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { emptyImportScreen, inBrowser, root } from "./harness.mjs";

const wait = { timeout: 30_000 };
const artefacts = process.argv[2];
if (artefacts) mkdirSync(artefacts, { recursive: true });

const fixture = (name) => join(root, "src/import/fixtures/banks", name);

async function run(context, url) {
  const { page, errors } = await emptyImportScreen(context, url, wait);
  const main = page.locator("main");
  const account = (name, balance) => page.locator(".sidebar").getByRole("button", { name: `${name} ${balance}`, exact: true });
  const shot = async (name) => {
    if (artefacts) await page.screenshot({ path: join(artefacts, name) });
  };
  const menus = (n) => Promise.all(Array.from({ length: n }, (_, i) => page.getByLabel(`Column ${i + 1}`).inputValue()));
  const mapAndPreview = async (file, columns, selected, note) => {
    await page.getByLabel("Import file").setInputFiles(fixture(file));
    await page.getByRole("heading", { name: "Map CSV columns" }).waitFor(wait);
    if (note) await page.getByText(note).waitFor(wait);
    assert.deepEqual(await menus(columns.length), columns);
    await page.getByLabel("Import into").selectOption({ label: "New account…" });
    await shot(`csv-files-${file.replace(/\.csv$/, "")}-mapping.png`);
    await page.getByRole("button", { name: "Preview" }).click();
    await page.getByText(`${selected} transactions · ${selected} selected`).waitFor(wait);
  };
  const commit = async (name) => {
    await main.getByRole("button", { name: "Import", exact: true }).click();
    await page.getByRole("heading", { name: "Import complete" }).waitFor(wait);
    await shot(name);
    await page.getByRole("button", { name: "Import another file" }).click();
  };

  // Money in and money out, no header: the column of purchases is the debit, the income the credit.
  await mapAndPreview("money-in-out-tab.csv", ["date", "", "", "credit", "debit"], 5, "Read as Windows-1252 text");
  assert.equal(await main.getByText(/ warnings$/).count(), 0);
  await main.getByRole("cell", { name: "-$850.00" }).waitFor(wait);
  await commit("csv-files-money-in-out-done.png");
  await account("money-in-out-tab", "$1,524.35").waitFor(wait);

  // A quote inside a cell is part of it: all eight rows, no warning.
  await mapAndPreview("stray-quote.csv", ["date", "", "payee", "memo", "amount"], 8);
  await main.getByRole("cell", { name: 'Müller Firma"' }).waitFor(wait);
  await main.getByRole("cell", { name: "Kiosk; Zeitungen" }).waitFor(wait);
  assert.equal(await main.getByText(/ warnings$/).count(), 0);
  await commit("csv-files-stray-quote-done.png");
  await account("stray-quote", "$1,438.00").waitFor(wait);

  // Amounts in pounds make a pound account.
  await mapAndPreview("pounds.csv", ["date", "payee", "amount"], 3);
  await main.getByRole("cell", { name: "£1,500.00" }).waitFor(wait);
  await commit("csv-files-pounds-done.png");
  await account("pounds", "£1,480.20").waitFor(wait);
  assert.deepEqual(errors, []);
  await page.close();
}

await inBrowser(run, "PASS browser CSV files: money in and out without a header, a stray quote inside a cell, amounts in pounds");
