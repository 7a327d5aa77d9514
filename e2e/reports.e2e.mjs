// End-to-end test of the reports screen in headless chromium, on a real data
// file through the real back end (the command host standing in for the
// window's bridge): each report's chart and table for this year and last year,
// with a screenshot of each chart.
// Usage: node e2e/reports.e2e.mjs [screenshot folder]
import assert from "node:assert/strict";
import { join } from "node:path";
import { mkdirSync, rmSync } from "node:fs";
import { bridgedPage, launchBrowser, serveDist, startHost, tempDir } from "./harness.mjs";

const wait = { timeout: 30_000 };

function localToday() {
  const d = new Date();
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`;
}

// Two years of monthly salary, rent, groceries and dining, and a card, up to today.
async function books(context, url, path) {
  const host = startHost(path);
  const page = await bridgedPage(context, host);
  await page.goto(url);
  await page.getByText("Welcome to Brackwin").waitFor(wait);
  await page.close();
  await host.invoke("db_exec", {
    sql: `INSERT INTO accounts (id, name, type) VALUES (1, 'Checking', 'checking'), (2, 'Visa', 'credit');
      INSERT INTO categories (id, name, parent_id, is_income) VALUES (1, 'Food', NULL, 0), (2, 'Dining', 1, 0),
        (3, 'Groceries', 1, 0), (4, 'Home', NULL, 0), (5, 'Rent', 4, 0), (6, 'Income', NULL, 1), (7, 'Salary', 6, 1);`,
  });
  // Month m of 24 ends m months before this month; every amount varies with m so bars differ.
  await host.invoke("db_run", {
    sql: `WITH RECURSIVE m(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM m WHERE i < 23),
            k(cat, acct, base, day) AS (VALUES (7, 1, 520000, 1), (5, 1, -180000, 2), (3, 2, -45000, 3), (2, 2, -16000, 4))
          INSERT INTO transactions (account_id, date, amount, inl, category_id)
          SELECT acct, date(?, 'start of month', '-' || i || ' months', '+' || (day - 1) || ' days'),
                 base + (CASE WHEN base > 0 THEN 1 ELSE -1 END) * ((i * 7919) % 60000), 1, cat
          FROM m, k WHERE date(?, 'start of month', '-' || i || ' months', '+' || (day - 1) || ' days') <= ?`,
    params: [localToday(), localToday(), localToday()],
  });
  return host;
}

async function reports(context, url, artefacts) {
  const dir = tempDir();
  const host = await books(context, url, join(dir, "reports.sqlite3"));
  try {
    const page = await bridgedPage(context, host);
    const errors = [];
    page.on("pageerror", (e) => errors.push(e.message));
    await page.setViewportSize({ width: 1400, height: 1000 });
    await page.goto(url);
    await page.locator(".sidebar .views button", { hasText: "Reports" }).click();
    await page.getByRole("heading", { level: 1, name: "Reports" }).waitFor(wait);
    const year = localToday().slice(0, 4);
    assert.equal(await page.locator(".page-head .sub").innerText(), `${year}-01-01 → ${localToday()}`);

    // Spending: bars for the top categories, Home first (rent is the largest), and the table.
    await page.locator(".hbar").first().waitFor(wait);
    assert.deepEqual(await page.locator(".hbar .hbar-label").allInnerTexts(), ["Home", "Food"]);
    assert.match(await page.locator(".card h3").first().innerText(), /^Top categories · total \$[\d,]+\.\d\d$/);
    assert.deepEqual(
      (await page.locator(".table tbody tr td:first-child").allInnerTexts()).map((t) => t.trim()),
      ["Home", "Rent", "Food", "Groceries", "Dining"],
    );
    if (artefacts) await page.screenshot({ path: join(artefacts, "reports-spending.png"), fullPage: true });

    // Income against expense: one income and one expense bar per month so far, with tooltips.
    await page.getByRole("button", { name: "Income vs expense" }).click();
    const bars = page.getByRole("img", { name: "Income vs expense" });
    await bars.waitFor(wait);
    const months = Number(localToday().slice(5, 7));
    assert.equal(await bars.locator("rect.inc").count(), months);
    // On the first of a month only its salary is in.
    assert.ok((await bars.locator("rect.exp").count()) >= months - 1);
    assert.match(await bars.locator("rect.inc title").first().textContent(), new RegExp(`^${year}-01 income \\$[\\d,]+\\.\\d\\d$`));
    if (artefacts) await page.screenshot({ path: join(artefacts, "reports-income.png"), fullPage: true });

    // Net worth over the last 24 months: three lines and the filled area, newest point first in the table.
    await page.getByRole("combobox", { name: "Period" }).selectOption("Last 24 months");
    await page.getByRole("button", { name: "Net worth" }).click();
    const nw = page.getByRole("img", { name: "Net worth" });
    await nw.waitFor(wait);
    await page.waitForFunction(() => document.querySelectorAll(".table tbody tr").length >= 24);
    assert.equal(await nw.locator("path.ln").count(), 3);
    assert.equal(await nw.locator("path.area").count(), 1);
    assert.equal((await page.locator(".table tbody tr td:first-child").first().innerText()).trim(), localToday());
    if (artefacts) await page.screenshot({ path: join(artefacts, "reports-networth.png"), fullPage: true });

    // Last year in the spending tab, through the period select.
    await page.getByRole("combobox", { name: "Period" }).selectOption("Last year");
    await page.getByRole("button", { name: "Spending by category" }).click();
    const last = String(Number(year) - 1);
    await page.locator(".page-head .sub", { hasText: `${last}-01-01 → ${last}-12-31` }).waitFor(wait);
    await page.locator(".hbar").first().waitFor(wait);
    assert.deepEqual(errors, []);
    await page.close();
  } finally {
    await host.close();
    rmSync(dir, { recursive: true, force: true });
  }
}

const artefacts = process.argv[2];
if (artefacts) mkdirSync(artefacts, { recursive: true });
const server = await serveDist();
const browser = await launchBrowser();
try {
  await reports(browser.context, server.url, artefacts);
  console.log("PASS reports: spending, income against expense and net worth charts and tables on a real data file");
} finally {
  await browser.close();
  await server.close();
}
