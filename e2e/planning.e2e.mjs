// End-to-end test of planning in headless chromium, in browser mode on an empty
// database: a mortgage's terms saved from its register, its payment scheduled as
// a split bill and entered from the bills screen (principal to the loan, interest
// as an expense), a budget for the interest, and the forecast that follows.
// Usage: node e2e/planning.e2e.mjs [screenshot folder]
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { addAccount, launchBrowser, serveDist } from "./harness.mjs";

const wait = { timeout: 30_000 };
const artefacts = process.argv[2];
if (artefacts) mkdirSync(artefacts, { recursive: true });
const shot = async (page, name) => {
  if (artefacts) await page.screenshot({ path: join(artefacts, name) });
};

const sidebarLine = (page, name) => page.locator(".sidebar .accounts button", { hasText: name });

async function mortgagePath(context, url) {
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(e.message));
  await page.goto(`${url}?empty`);
  await addAccount(page, { name: "Checking", balance: "5,000.00", fresh: true });
  await page.getByRole("heading", { level: 1, name: "Checking" }).waitFor(wait);
  await addAccount(page, { name: "Mortgage", type: "loan", owed: "200,000" });

  // The loan's register leads to its amortization; the terms are saved on the account.
  await sidebarLine(page, "Mortgage").click();
  await page.getByRole("button", { name: "Amortization…" }).click();
  await page.getByRole("heading", { level: 1, name: "Mortgage — amortization" }).waitFor(wait);
  assert.equal(await page.getByLabel("Loan amount").inputValue(), "200000.00");
  await page.getByLabel("Interest rate").fill("6");
  await page.locator(".loan-figures").getByText("$1,199.10").waitFor(wait);
  // Only the rows in view are in the document; the table knows them all.
  assert.equal(await page.locator(".amort-table").getAttribute("aria-rowcount"), "362");
  const shown = await page.locator(".amort-table tbody tr.pay").count();
  assert.ok(shown > 10 && shown < 100, `payment rows in the document: ${shown}`);
  await page.locator(".amort-scroll").evaluate((el) => (el.scrollTop = el.scrollHeight));
  await page.waitForFunction(() => [...document.querySelectorAll(".amort-table tr.pay td:first-child")].some((td) => td.textContent === "360"), null, wait);
  await page.getByRole("button", { name: "Save terms" }).click();
  await page.getByRole("button", { name: "Update terms" }).waitFor(wait);
  await shot(page, "planning-loan.png");

  // Its payment as a split bill, entered from the bills screen.
  await page.getByRole("button", { name: "Schedule payment…" }).click();
  const dialog = page.getByRole("dialog", { name: "Schedule Mortgage payment" });
  assert.equal(await dialog.getByLabel("Interest category").inputValue(), "Housing:Mortgage Interest");
  await dialog.getByRole("button", { name: "Schedule" }).click();
  await page.getByRole("heading", { level: 1, name: "Bills & reminders" }).waitFor(wait);
  const bill = page.locator("tbody tr", { hasText: "Mortgage" });
  assert.match(await bill.innerText(), /— Split —/);
  assert.match(await bill.innerText(), /-\$1,199\.10/);
  const due = (await bill.locator("td").first().innerText()).slice(0, 10);
  await shot(page, "planning-bills.png");
  await bill.getByRole("button", { name: "Enter" }).click();
  await page.waitForFunction((d) => !document.querySelector(".page tbody")?.textContent?.includes(d), due, wait);
  await sidebarLine(page, "Mortgage").getByText("-$199,800.90").waitFor(wait);
  assert.match(await sidebarLine(page, "Checking").innerText(), /\$3,800\.90/);

  // The entered payment: principal to the loan, interest as an expense.
  await sidebarLine(page, "Checking").click();
  const entered = page.locator(".rows .row", { hasText: "Mortgage" });
  await entered.waitFor(wait);
  assert.match(await entered.innerText(), /— Split —/);
  await entered.click();
  await entered.press("Enter");
  const splits = page.locator(".splits");
  await splits.waitFor(wait);
  const values = await splits.locator("input").evaluateAll((inputs) => inputs.map((i) => i.value));
  assert.ok(values.includes("[Mortgage]") && values.includes("-199.10"), `principal split: ${values}`);
  assert.ok(values.includes("Housing:Mortgage Interest") && values.includes("-1,000.00"), `interest split: ${values}`);
  // Escape to the editor's own field: a key pressed at whatever has the focus may come before the editor took it.
  await page.locator(".rows .editing").getByLabel("Date").press("Escape");
  await page.locator(".rows .editing").waitFor({ state: "detached", ...wait });

  // A budget for the interest, followed at once by the payment entered this month or last.
  await page.getByRole("button", { name: "Budget", exact: true }).click();
  await page.getByRole("heading", { level: 1, name: "Budget" }).waitFor(wait);
  await page.getByLabel("Category", { exact: true }).fill("housing:mortgage interest");
  await page.getByLabel("Amount", { exact: true }).fill("1,200");
  await page.getByLabel("Amount", { exact: true }).press("Enter");
  const budget = page.getByRole("textbox", { name: "Budget for Housing:Mortgage Interest" });
  await budget.waitFor(wait);
  assert.equal(await budget.inputValue(), "1200.00");
  await shot(page, "planning-budget.png");

  // The forecast takes the next payment, and draws the projected balance.
  await page.getByRole("button", { name: "Cash-flow forecast" }).click();
  await page.getByRole("heading", { level: 1, name: "Cash-flow forecast" }).waitFor(wait);
  await page.locator(".forecast-table tbody tr", { hasText: "Mortgage" }).first().waitFor(wait);
  await page.getByRole("img", { name: "Projected balance chart" }).waitFor(wait);
  await shot(page, "planning-forecast.png");
  assert.deepEqual(errors, []);
  await page.close();
}

const server = await serveDist();
const browser = await launchBrowser();
try {
  await mortgagePath(browser.context, server.url);
  console.log("PASS planning: mortgage terms saved, its bill scheduled and entered as principal and interest, a budget, the forecast and its chart");
} finally {
  await browser.close();
  await server.close();
}
