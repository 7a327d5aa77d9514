// End-to-end test of the portfolio in headless chromium, on a real data file
// through the real back end (the command host standing in for the window's
// bridge): an investment account, a buy of negative shares refused, a buy, a
// reinvested dividend, a two-for-one split, a second buy and a sale of picked
// lots, whose realized gains the portfolio shows; the rows are then read back
// from the data file. A refusal inside a dialog stands above that dialog, readable
// and cut to a few lines however long, and goes on a click that leaves the dialog
// open with what was typed.
// Usage: node e2e/portfolio.e2e.mjs [screenshot folder]
import assert from "node:assert/strict";
import { mkdirSync, rmSync } from "node:fs";
import { join } from "node:path";
import { addAccount, bridgedPage, launchBrowser, serveDist, startHost, tempDir } from "./harness.mjs";

const wait = { timeout: 30_000 };
const artefacts = process.argv[2];
if (artefacts) mkdirSync(artefacts, { recursive: true });

async function enter(page, fields) {
  await page.getByRole("button", { name: "+ Transaction" }).click();
  const dialog = page.getByRole("dialog", { name: "Investment transaction" });
  for (const [label, value] of fields) {
    // A chooser's label text runs on into its options' texts.
    const field = label === "Action" ? dialog.getByLabel(/^Action/) : dialog.getByLabel(label, { exact: true });
    if (label === "Action") await field.selectOption(value);
    else await field.fill(value);
  }
  return dialog;
}

// The notice a dialog's refusal raised: above the dialog and beside it, where nothing (the
// backdrop) lies over it, and no taller than four lines.
async function noticeAbove(page, dialog, text) {
  const notice = page.getByRole("status").filter({ hasText: text });
  await notice.waitFor(wait);
  const at = await notice.boundingBox();
  const frame = await dialog.boundingBox();
  assert.ok(at.y + at.height <= frame.y, `the notice ${JSON.stringify(at)} is not above the dialog ${JSON.stringify(frame)}`);
  assert.ok(at.x < frame.x + frame.width && frame.x < at.x + at.width, "the notice is not beside the dialog");
  const seen = await notice.evaluate((n) => {
    const r = n.getBoundingClientRect();
    const style = getComputedStyle(n);
    const edges = ["paddingTop", "paddingBottom", "borderTopWidth", "borderBottomWidth"];
    const lines = (r.height - edges.reduce((sum, e) => sum + parseFloat(style[e]), 0)) / parseFloat(style.lineHeight);
    return { onTop: n.contains(document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2)), lines };
  });
  assert.equal(seen.onTop, true, "something lies over the notice");
  assert.ok(seen.lines <= 4.05, `the notice runs to ${seen.lines} lines`);
  return notice;
}

// The notice goes and the dialog stays where it stood: a button aimed at as the notice left is the one pressed.
async function dismiss(notice, dialog) {
  const before = await dialog.boundingBox();
  await notice.click();
  await notice.waitFor({ state: "detached", ...wait });
  assert.equal(await dialog.isVisible(), true);
  assert.deepEqual(await dialog.boundingBox(), before, "the dialog moved as its notice left");
}

async function save(dialog) {
  await dialog.getByRole("button", { name: "Save" }).click();
  await dialog.waitFor({ state: "detached", ...wait });
}

function localToday() {
  const d = new Date();
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`;
}

const dir = tempDir();
const server = await serveDist();
const browser = await launchBrowser();
try {
  const path = join(dir, "portfolio.sqlite3");
  const host = startHost(path);
  const page = await bridgedPage(browser.context, host);
  const errors = [];
  page.on("pageerror", (e) => errors.push(e.message));
  await page.goto(server.url);
  await addAccount(page, { name: "Brokerage", type: "investment", fresh: true });
  await page.locator(".sidebar .accounts button", { hasText: "Brokerage" }).click();
  await page.getByText("No holdings yet", { exact: false }).waitFor(wait);

  // A buy of a negative share count is refused with the field named, and the dialog stays open.
  const refused = await enter(page, [["Action", "buy"], ["Date", "2023-01-10"], ["Symbol", "acme"],
    ["Security name (new)", "Acme Corp"], ["Shares", "-10"], ["Price", "300"]]);
  await refused.getByRole("button", { name: "Save" }).click();
  await dismiss(await noticeAbove(page, refused, "Shares must be above 0"), refused);
  assert.equal(await refused.getByLabel("Shares", { exact: true }).inputValue(), "-10");
  await refused.getByRole("button", { name: "Cancel" }).click();
  await refused.waitFor({ state: "detached", ...wait });

  await save(await enter(page, [["Action", "buy"], ["Date", "2023-01-10"], ["Symbol", "acme"],
    ["Security name (new)", "Acme Corp"], ["Shares", "10"], ["Price", "100"]]));
  await save(await enter(page, [["Action", "reinv"], ["Date", "2023-06-30"], ["Symbol", "ACME"], ["Shares", "1"],
    ["Price", "110"]]));
  await save(await enter(page, [["Action", "split"], ["Date", "2024-01-02"], ["Symbol", "ACME"],
    ["Ratio (new/old, e.g. 2)", "2"]]));
  await save(await enter(page, [["Action", "buy"], ["Date", "2025-03-01"], ["Symbol", "ACME"], ["Shares", "5"],
    ["Price", "60"]]));
  const today = localToday();
  const sale = await enter(page, [["Action", "sell"], ["Date", today], ["Symbol", "ACME"], ["Shares", "4"], ["Price", "70"]]);
  await sale.getByRole("button", { name: "Specific lots" }).click();
  await sale.getByLabel("Sell shares from lot of 2023-06-30").fill("2");
  await sale.getByLabel("Sell shares from lot of 2025-03-01").fill("2");
  await save(sale);

  // 20 + 0 + 3 shares left, at a cost of 1,000.00 + 0 + 180.00 and the sale's price.
  const holding = page.locator("table.holdings tbody tr", { hasText: "$1,180.00" });
  await holding.waitFor(wait).catch(async (e) => {
    if (artefacts) await page.screenshot({ path: join(artefacts, "browser-portfolio-failed.png"), fullPage: true });
    console.error(await page.locator("main").innerText());
    throw e;
  });
  assert.match(await holding.innerText(), /ACME[\s\S]*\b23\s+70\.00\s+\$1,610\.00\s+\$1,180\.00/);
  await holding.click();
  assert.equal(await page.locator("table.holdings tr.lot").count(), 2);
  const realized = page.locator("table.realized tbody tr");
  await realized.first().waitFor(wait);
  const lines = await realized.allInnerTexts();
  assert.equal(lines.length, 2);
  assert.match(lines[0], /2023-06-30[\s\S]*\$140\.00[\s\S]*\$110\.00[\s\S]*\$30\.00[\s\S]*Long/);
  assert.match(lines[1], /2025-03-01[\s\S]*\$140\.00[\s\S]*\$120\.00[\s\S]*\$20\.00/);
  assert.match(await page.locator(".page-head .stats").innerText(), /\$50\.00/);
  if (artefacts) await page.screenshot({ path: join(artefacts, "browser-portfolio.png"), fullPage: true });

  // A refusal that quotes a long typed text quotes it cut short, above the wide price dialog, its advice whole.
  await page.getByRole("button", { name: "Update prices" }).click();
  const prices = page.getByRole("dialog", { name: "Update prices" });
  const typed = "seventy and a bit ".repeat(40).trim();
  await prices.getByLabel("New price for ACME").fill(typed);
  await prices.getByRole("button", { name: "Save prices" }).click();
  const long = await noticeAbove(page, prices, "is not a price");
  assert.equal(await long.textContent(), `"${typed.slice(0, 31)}…" is not a price`);
  if (artefacts) await page.screenshot({ path: join(artefacts, "browser-notice-over-dialog.png") });
  await dismiss(long, prices);
  assert.equal(await prices.getByLabel("New price for ACME").inputValue(), typed);
  await prices.getByRole("button", { name: "Cancel" }).click();
  assert.deepEqual(errors, []);
  await page.close();

  const rows = await host.invoke("db_query", {
    sql: "SELECT action, qty, amount FROM inv_txns ORDER BY id", params: [],
  });
  assert.deepEqual(rows.map((r) => r.action), ["buy", "reinv", "split", "buy", "sell"]);
  const picks = await host.invoke("db_query", { sql: "SELECT lot_id, qty FROM lot_picks ORDER BY lot_id", params: [] });
  assert.deepEqual(picks.map((p) => p.qty), [2, 2]);
  const cash = await host.invoke("db_query", { sql: "SELECT balance_cached AS b FROM accounts", params: [] });
  assert.equal(cash[0].b, -100000 - 30000 + 28000);
  await host.close();
  console.log("PASS portfolio: buy, reinvested dividend, split, sale of picked lots, realized gains shown");
} finally {
  await browser.close();
  await server.close();
  rmSync(dir, { recursive: true, force: true });
}
