// End-to-end test of the set-up screens in headless chromium, in browser mode on
// an empty database: the welcome screen and the add-account dialog (a balance it
// cannot read is refused), the categories screen, and the settings screen with
// an account rename, an exchange rate and an import rule, then undo.
// Usage: node e2e/settings.e2e.mjs [screenshot folder]
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { launchBrowser, serveDist } from "./harness.mjs";

const wait = { timeout: 30_000 };
const artefacts = process.argv[2];
if (artefacts) mkdirSync(artefacts, { recursive: true });
const shot = async (page, name) => {
  if (artefacts) await page.screenshot({ path: join(artefacts, name) });
};
const sidebarLine = (page, name) => page.locator(".sidebar .accounts button", { hasText: name });
const longPath = "Home and family:Repairs, maintenance and improvements of the house:Kitchen appliances and dishwasher service";
const toast = (page, text) => page.locator(".toast", { hasText: text }).waitFor(wait);

async function setUpPath(context, url) {
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(e.message));
  await page.goto(`${url}?empty`);
  await page.getByRole("heading", { name: "Welcome to Brackwin" }).waitFor(wait);
  await page.getByRole("button", { name: /^Import from Quicken/ }).waitFor(wait);
  await shot(page, "screens-welcome.png");

  await page.getByRole("button", { name: /Start fresh/ }).click();
  const dialog = page.getByRole("dialog", { name: "Add account" });
  await dialog.getByLabel("Name").fill("Checking");
  await dialog.getByLabel("Opening balance").fill("twelve hundred");
  await dialog.getByRole("button", { name: "Add" }).click();
  await toast(page, '"Opening balance" cannot be read as an amount');
  await dialog.getByLabel("Opening balance").fill("1,200.00");
  await shot(page, "screens-add-account.png");
  await dialog.getByLabel("Opening balance").press("Enter");
  await page.getByRole("heading", { level: 1, name: "Checking" }).waitFor(wait);

  await page.getByRole("button", { name: "+ Add account" }).click();
  await dialog.getByLabel("Name").fill("Euro Savings");
  await dialog.getByLabel("Type").selectOption("savings");
  await dialog.getByLabel("Opening balance").fill("500");
  await dialog.getByLabel("Currency").selectOption("EUR");
  await dialog.getByRole("button", { name: "Add" }).click();
  await sidebarLine(page, "Euro Savings").getByText("€500.00").waitFor(wait);

  // Categories: a nested path, a rename in place, a deleted subtree.
  await page.getByRole("button", { name: "Categories" }).click();
  await page.getByRole("heading", { level: 1, name: "Categories" }).waitFor(wait);
  const field = page.getByPlaceholder("New category, e.g. Auto:Parking");
  for (const path of ["Auto:Parking", "Food:Groceries", "Salary", longPath]) {
    await field.fill(path);
    await field.press("Enter");
    await page.getByRole("cell", { name: path.split(":").at(-1), exact: true }).waitFor(wait);
  }
  await page.getByRole("cell", { name: "Parking", exact: true }).dblclick();
  await page.getByRole("textbox", { name: "New name of Auto:Parking" }).fill("Parking Fees");
  await page.getByRole("textbox", { name: "New name of Auto:Parking" }).press("Enter");
  await page.getByRole("cell", { name: "Parking Fees", exact: true }).waitFor(wait);
  await page.locator("tr", { hasText: "Food" }).first().getByRole("button", { name: "Delete" }).click();
  await page.getByRole("cell", { name: "Groceries", exact: true }).waitFor({ state: "detached", ...wait });
  assert.equal(await page.locator("tr", { hasText: "Salary" }).locator("td").nth(1).innerText(), "Income");
  await shot(page, "screens-categories.png");

  // Settings: the euro account is counted 1:1 until a rate is added.
  await page.getByRole("button", { name: "Settings" }).click();
  await page.getByRole("heading", { level: 1, name: "Settings" }).waitFor(wait);
  await page.getByText("No exchange rate yet for EUR: amounts are counted 1:1 until you add one.").waitFor(wait);
  assert.equal(await page.locator(".card code").first().innerText(), "In-memory demo (browser mode)");
  await page.getByLabel("Rate currency").selectOption("EUR");
  await page.getByLabel("Rate date").fill("1/2/2020");
  await page.getByLabel("Rate", { exact: true }).fill("1.0850");
  await page.getByRole("button", { name: "Add rate" }).click();
  await page.getByRole("button", { name: "Delete rate EUR 2020-01-02" }).waitFor(wait);
  await page.getByText(/No exchange rate yet/).waitFor({ state: "detached", ...wait });
  assert.match(await page.locator(".networth").innerText(), /\$1,742\.50/);

  await page.getByLabel("Name of Checking").fill("Main Checking");
  await page.getByLabel("Name of Checking").press("Tab");
  await sidebarLine(page, "Main Checking").waitFor(wait);

  await page.getByLabel("If payee").selectOption("starts");
  await page.getByLabel("Rule text").fill("AMZN");
  await page.getByLabel("Rename to").fill("Amazon");
  await page.getByLabel("Rule category").selectOption({ label: "Auto:Parking Fees" });
  await page.getByLabel("Rule tags").fill("online");
  await page.getByRole("button", { name: "Add rule" }).click();
  const rule = page.locator("tr", { has: page.getByRole("button", { name: "Delete rule AMZN" }) });
  await rule.waitFor(wait);
  assert.equal(await rule.innerText(), "starts with\tAMZN\tAmazon\tAuto:Parking Fees\tonline\tDelete");
  await page.getByRole("heading", { name: "Import rules" }).scrollIntoViewIfNeeded();
  await shot(page, "screens-settings.png");

  // However long a category path is, every field and button stays inside its card.
  await page.getByLabel("Rule category").selectOption({ label: longPath });
  for (const width of [1360, 1024]) {
    await page.setViewportSize({ width, height: 860 });
    const outside = await page.evaluate(() =>
      [...document.querySelectorAll("main .card")].flatMap((card) => {
        const box = card.getBoundingClientRect();
        return [...card.querySelectorAll("input, select, button")]
          .filter((el) => el.getBoundingClientRect().right > box.right + 0.5)
          .map((el) => el.getAttribute("aria-label") ?? el.textContent);
      }),
    );
    assert.deepEqual(outside, [], `fields outside their card at ${width} px`);
  }
  await page.setViewportSize({ width: 1360, height: 860 });

  await page.locator("main h1").click();
  await page.keyboard.press("Control+z");
  await toast(page, "Undid: Add rule");
  await rule.waitFor({ state: "detached", ...wait });
  assert.deepEqual(errors, []);
  await page.close();
}

const server = await serveDist();
const browser = await launchBrowser();
try {
  await setUpPath(browser.context, server.url);
  console.log("PASS set-up screens: welcome, add account, categories, settings with rates and rules, undo");
} finally {
  await browser.close();
  await server.close();
}
