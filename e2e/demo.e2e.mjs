// End-to-end test of browser mode's start in headless chromium: with no back end
// the page starts on sql.js with two years of demo data as of the `today` in its
// address (the page's clock is set to that day too, so every screen's "today"
// agrees and the screenshots stay the same from run to run), and every screen
// has something to show; a screenshot of each is kept. With `empty` it starts
// on the welcome screen of an empty file.
// Usage: node e2e/demo.e2e.mjs [screenshot folder]
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { launchBrowser, serveDist } from "./harness.mjs";

const wait = { timeout: 60_000 };
const today = "2025-06-15";
const artefacts = process.argv[2];
if (artefacts) mkdirSync(artefacts, { recursive: true });
const shot = async (page, name) => {
  if (artefacts) await page.screenshot({ path: join(artefacts, name) });
};

const view = (page, name) => page.locator(".sidebar .views button", { hasText: name });
const account = (page, name) => page.locator(".sidebar .accounts button", { hasText: name });
const heading = (page, name) => page.getByRole("heading", { level: 1, name, exact: true });

async function demoScreens(context, url) {
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(e.message));
  await page.clock.setFixedTime(new Date(`${today}T12:00:00`));
  await page.goto(`${url}?today=${today}`);

  // The register of the checking account, its newest rows dated on or before the day.
  await heading(page, "Chase Checking").waitFor(wait);
  await page.locator(".rows > .row").first().waitFor(wait);
  const dates = await page.locator(".rows > .row").evaluateAll((rows) => rows.map((r) => r.textContent.slice(0, 10)));
  assert.ok(dates.length > 10, "register rows shown");
  assert.ok(dates.every((d) => d <= today), `no row after ${today}: ${dates.at(-1)}`);
  assert.equal(await account(page, "Wise Euro").count(), 1);
  await shot(page, "demo-register.png");

  await account(page, "Amex Blue Cash").click();
  await heading(page, "Amex Blue Cash").waitFor(wait);
  await page.locator(".rows > .row", { hasText: "Amex Payment" }).first().waitFor(wait);
  await shot(page, "demo-card.png");

  // The portfolio with a holding opened on its lots, and the year's realized gains.
  await view(page, "Portfolio").click();
  await heading(page, "Portfolio").waitFor(wait);
  const aapl = page.locator("tr.clickable", { hasText: "AAPL" });
  await aapl.waitFor(wait);
  await aapl.click();
  assert.equal(await page.getByText("Lot acquired").count(), 3);
  const realized = page.getByRole("heading", { name: "Realized gains 2025" });
  await realized.waitFor(wait);
  // The AAPL sale of the dearest lot four months back and the VTI sale two months back.
  const sold = await page.locator("table", { hasText: "Proceeds" }).last().locator("tbody tr").allInnerTexts();
  assert.deepEqual(sold.map((r) => r.split("\t").slice(0, 2).join(" ")), ["2025-02-15 AAPL", "2025-04-15 VTI"]);
  await shot(page, "demo-portfolio.png");

  await view(page, "Reports").click();
  await heading(page, "Reports").waitFor(wait);
  for (const [tab, file, ready] of [
    ["Spending by category", "demo-reports-spending.png", ".hbar"],
    ["Income vs expense", "demo-reports-income.png", "svg rect"],
    ["Net worth", "demo-reports-networth.png", "svg path"],
    ["Capital gains (tax)", "demo-reports-gains.png", "table tbody tr"],
  ]) {
    await page.getByRole("button", { name: tab, exact: true }).click();
    await page.locator(`main ${ready}`).first().waitFor(wait);
    await shot(page, file);
  }

  await view(page, "Bills & reminders").click();
  await heading(page, "Bills & reminders").waitFor(wait);
  await page.locator("main tr", { hasText: "Wells Fargo Home Mortgage" }).first().waitFor(wait);
  assert.equal(await page.locator("main tr", { hasText: "Acme Corp Payroll" }).count() >= 1, true);
  await shot(page, "demo-bills.png");

  await view(page, "Cash-flow forecast").click();
  await heading(page, "Cash-flow forecast").waitFor(wait);
  await page.locator(".forecast-table tbody tr", { hasText: "Acme Corp Payroll" }).first().waitFor(wait);
  await shot(page, "demo-forecast.png");

  await account(page, "Home Mortgage").click();
  await page.getByRole("button", { name: "Amortization…" }).click();
  await heading(page, "Home Mortgage — amortization").waitFor(wait);
  assert.equal(await page.getByLabel("Loan amount").inputValue(), "312000.00");
  await shot(page, "demo-loan.png");

  // Screens that may not be in this build yet are shown when their view is.
  for (const [name, file, text] of [
    ["Budget", "demo-budget.png", "Food"],
    ["Categories", "demo-categories.png", "Groceries"],
    ["Settings", "demo-settings.png", "AMZN MKTP"],
    ["Import", "demo-import.png", "QIF"],
  ]) {
    if ((await view(page, name).count()) === 0) continue;
    await view(page, name).click();
    await heading(page, name).waitFor(wait);
    await page.locator("main").getByText(text).first().waitFor(wait);
    await shot(page, file);
  }
  assert.deepEqual(errors, []);
  await page.close();
}

async function emptyStart(context, url) {
  const page = await context.newPage();
  await page.goto(`${url}?empty`);
  await page.getByRole("heading", { name: "Welcome to Brackwin" }).waitFor(wait);
  assert.equal(await page.locator(".sidebar .accounts button").count(), 0);
  await shot(page, "demo-empty.png");
  await page.close();
}

const server = await serveDist();
const browser = await launchBrowser();
try {
  await demoScreens(browser.context, server.url);
  await emptyStart(browser.context, server.url);
  console.log("PASS demo: browser mode starts on demo data and every screen shows it; ?empty starts empty");
} finally {
  await browser.close();
  await server.close();
}
