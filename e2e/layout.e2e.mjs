// The layout of the built page in headless chromium at the window's smallest size and at 1024 x 768, on browser
// mode's demo books: every register column and button on screen under its heading, the page never scrolled
// sideways (not even by the focus reaching the split button), a suggestion list of the new-transaction row inside
// the window and wide enough to read, Escape on a dialog's suggestion list closing only the list, a very long
// account name leaving every screen's width alone, and a split row opened at the bottom of the view shown whole.
// Texts cut short in the smallest window (names in the sidebar and headings, amounts of billions) give their whole
// text on hover.
// At 960 x 600, 1024 x 768 and 1360 x 860 the schedule dialog and the capital gains form hold their controls whole, long
// names in the bills, budget and capital gains break between words (or are cut, whole on hover), and the budget's
// period buttons stay where they were clicked. Every dialog (add account, update prices, investment transaction, match
// holdings, reconcile, schedule) lies inside the window with its fields and buttons inside its edges.
// Each check runs on its own and all failures are reported together. Screenshots are kept.
// Usage: node e2e/layout.e2e.mjs [screenshot folder] [register | screens | planning | dialogs]
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { addAccount, inBrowser } from "./harness.mjs";

const wait = { timeout: 60_000 };
const today = "2025-06-15";
const sizes = [[960, 600], [1024, 768]];
const artefacts = process.argv[2];
if (artefacts) mkdirSync(artefacts, { recursive: true });
const shot = async (page, name) => {
  if (artefacts) await page.screenshot({ path: join(artefacts, `layout-${name}.png`) });
};
const longName = `${"Joint household checking with a very long name ".repeat(6)}end`.slice(0, 292);

async function demoPage(context, url, [width, height]) {
  const page = await context.newPage();
  await page.setViewportSize({ width, height });
  await page.clock.setFixedTime(new Date(`${today}T12:00:00`));
  await page.goto(`${url}?today=${today}`);
  await page.locator(".rows > .row").first().waitFor(wait);
  return page;
}

// Nothing scrolled or scrollable sideways: the document, the shell and the rows box.
async function noSidewaysScroll(page, where) {
  const s = await page.evaluate(() => {
    const rows = document.querySelector(".register .rows");
    return {
      doc: document.documentElement.scrollWidth - innerWidth,
      shifted: [document.documentElement, document.querySelector(".app"), document.querySelector("main")].map((e) => e?.scrollLeft ?? 0),
      rows: rows ? rows.scrollWidth - rows.clientWidth : 0,
    };
  });
  assert.deepEqual(s, { doc: 0, shifted: [0, 0, 0], rows: 0 }, `sideways scroll ${where}`);
}

// Every column's heading over its cells in the rows and in the new-transaction row, all inside the window, and
// the head's tools and the row's buttons on screen.
async function columns(page, size) {
  const found = await page.evaluate(() => {
    const edges = (cells) => [...cells].map((c) => { const r = c.getBoundingClientRect(); return [Math.round(r.left), Math.round(r.right)]; });
    const visible = (el) => { const r = el.getBoundingClientRect(); return r.width > 0 && r.left >= 0 && r.right <= innerWidth && r.bottom <= innerHeight; };
    const buttons = [...document.querySelectorAll(".register .page-head button, .editing.new button")];
    return {
      head: edges(document.querySelectorAll(".register .grid.head > *")),
      row: edges(document.querySelector(".rows > .row").children),
      entry: edges(document.querySelector(".editing.new > .grid").children),
      offScreen: buttons.filter((b) => !visible(b)).map((b) => b.textContent || b.title),
      width: innerWidth,
    };
  });
  assert.equal(found.head.length, 9);
  assert.deepEqual(found.row, found.head, `row cells under their headings at ${size}`);
  assert.deepEqual(found.entry, found.head, `new-row fields under their headings at ${size}`);
  assert.ok(found.head.every(([l, r]) => l >= 260 && r <= found.width && r - l > 20), `every column on screen at ${size}: ${JSON.stringify(found.head)}`);
  assert.deepEqual(found.offScreen, [], `buttons off screen at ${size}`);
  await noSidewaysScroll(page, `at ${size}`);
  // The focus walking the new row's fields to the split button moves nothing sideways.
  const entry = page.locator(".editing.new");
  await entry.getByLabel("Date").focus();
  const split = entry.getByRole("button", { name: "Split", exact: true });
  for (let i = 0; i < 12 && !(await split.evaluate((b) => b === document.activeElement)); i++) await page.keyboard.press("Tab");
  assert.equal(await split.evaluate((b) => b === document.activeElement), true, "the split button reached by Tab");
  await noSidewaysScroll(page, `with the split button focused at ${size}`);
}

// The payee suggestions of the new row at the window's bottom: inside the window, several entries, readable width.
async function suggestionsInView(page, size) {
  const payee = page.locator(".editing.new").getByRole("combobox", { name: "Payee" });
  await payee.fill("");
  await payee.pressSequentially("a");
  const list = page.locator(".editing.new").getByRole("listbox", { name: "Payee suggestions" });
  await list.waitFor(wait);
  const [box, field, entries, view] = await Promise.all([
    list.boundingBox(), payee.boundingBox(), list.getByRole("option").count(), page.viewportSize(),
  ]);
  assert.ok(entries >= 4, `entries offered: ${entries}`);
  assert.ok(box.y >= 0 && box.y + box.height <= view.height && box.x + box.width <= view.width, `list inside the window at ${size}: ${JSON.stringify(box)}`);
  assert.ok(box.height >= entries * 16, `every entry shown at ${size}: ${box.height} px for ${entries}`);
  assert.ok(box.width >= field.width, `list as wide as its field at ${size}: ${box.width} px`);
  const cut = await list.getByRole("option").evaluateAll((items) => items.filter((li) => li.scrollWidth > li.clientWidth).map((li) => li.textContent));
  assert.deepEqual(cut, [], `entries cut at ${size}`);
  await shot(page, `suggestions-${size}`);
  await payee.press("Escape");
  await payee.press("Escape");
}

// Escape on the symbol's suggestions in the investment dialog closes the list, not the dialog.
async function escapeInDialog(page) {
  await page.locator(".sidebar .accounts button", { hasText: "Fidelity" }).first().click();
  await page.getByRole("button", { name: "+ Transaction" }).click();
  const dialog = page.getByRole("dialog", { name: "Investment transaction" });
  await dialog.getByLabel("Shares", { exact: true }).fill("3");
  const symbol = dialog.getByRole("combobox", { name: "Symbol" });
  await symbol.pressSequentially("V");
  await dialog.getByRole("listbox", { name: "Symbol suggestions" }).waitFor(wait);
  await symbol.press("Escape");
  await dialog.getByRole("listbox").waitFor({ state: "detached", ...wait });
  assert.equal(await dialog.isVisible(), true, "the dialog stays open");
  assert.equal(await dialog.getByLabel("Shares", { exact: true }).inputValue(), "3");
  await symbol.press("Escape");
  await dialog.waitFor({ state: "detached", ...wait });
}

// A very long account name: every screen keeps the window's width, its choosers a readable one.
async function longAccountName(page) {
  await addAccount(page, { name: longName });
  const screens = ["Reports", "Cash-flow forecast", "Loan calculator", "Import", "Settings", "Budget"];
  const wide = [];
  for (const name of [...screens, longName]) {
    const button = screens.includes(name) ? page.locator(".sidebar .views button", { hasText: name }) : page.locator(".sidebar .accounts button", { hasText: "Joint household" });
    await button.click();
    await page.locator("main .page h1").first().waitFor(wait);
    const found = await page.evaluate(() => ({
      doc: document.documentElement.scrollWidth - innerWidth,
      choosers: [...document.querySelectorAll("main select")].filter((s) => s.getBoundingClientRect().right > innerWidth || s.offsetWidth > 300).length,
      head: [...document.querySelectorAll(".page-head *")].filter((e) => e.getBoundingClientRect().right > innerWidth + 0.5).length,
    }));
    if (found.doc > 0 || found.choosers > 0 || found.head > 0) wide.push(`${name.slice(0, 20)}: ${JSON.stringify(found)}`);
  }
  await shot(page, "long-name");
  assert.deepEqual(wide, [], "screens wider than the window");
  await noSidewaysScroll(page, "on the long-named account");
}

// A split row that is the last row in view: its editor with the split panel lies inside the rows box once open.
async function splitAtBottom(page) {
  const rows = page.locator(".register .rows");
  const split = page.locator(".rows > .row", { hasText: "— Split —" }).last();
  await split.evaluate((row) => {
    const box = row.parentElement;
    box.scrollTop = row.offsetTop + row.offsetHeight - box.clientHeight;
  });
  await split.dblclick();
  const editor = page.locator(".rows .editing");
  await editor.getByLabel("Split 2 amount").waitFor(wait);
  await page.waitForFunction(() => {
    const e = document.querySelector(".rows .editing").getBoundingClientRect();
    const b = document.querySelector(".register .rows").getBoundingClientRect();
    return e.top >= b.top - 0.5 && e.bottom <= b.bottom + 0.5;
  }, null, wait).catch(() => undefined);
  const [e, b] = await Promise.all([editor.boundingBox(), rows.boundingBox()]);
  // The floating editor's fields stand under the column headings too.
  const [head, fields] = await page.evaluate(() => [".register .grid.head", ".rows .editing > .grid"].map((sel) =>
    [...document.querySelector(sel).children].map((c) => Math.round(c.getBoundingClientRect().left))));
  assert.deepEqual(fields, head, "the row editor's fields under their headings");
  await shot(page, "split-at-bottom");
  assert.ok(e.y >= b.y - 0.5 && e.y + e.height <= b.y + b.height + 0.5, `editor ${JSON.stringify(e)} inside the rows ${JSON.stringify(b)}`);
  await editor.getByLabel("Date").press("Escape");
}

// Every control of the screen beside the sidebar and inside the window, and nothing scrolled or scrollable
// sideways (a screen reached sideways moves its left edge under the sidebar). Below the window is fine: the
// screen's body scrolls down under its head.
async function withinWindow(page, where) {
  const found = await page.evaluate(() => {
    const main = document.querySelector("main").getBoundingClientRect();
    const right = Math.min(main.right, innerWidth);
    const named = (e) => `${e.tagName.toLowerCase()} "${(e.getAttribute("aria-label") || e.textContent || e.title || "").trim().slice(0, 24)}"`;
    const outside = [...document.querySelectorAll("main :is(button, input, select, textarea, a, th, td, [role=img])")]
      .filter((e) => { const r = e.getBoundingClientRect(); return r.width > 0 && (r.left < main.left - 0.5 || r.right > right + 0.5); })
      .map(named);
    const boxes = [document.documentElement, document.querySelector(".app"), ...document.querySelectorAll("main, main *")];
    const sideways = boxes
      .filter((e) => e.scrollLeft > 0 || (e.scrollWidth > e.clientWidth + 1 && /auto|scroll/.test(getComputedStyle(e).overflowX)))
      .map((e) => `${e.tagName.toLowerCase()}.${e.className} ${e.scrollWidth}/${e.clientWidth}`);
    if (document.documentElement.scrollWidth > innerWidth) sideways.push(`document ${document.documentElement.scrollWidth}`);
    return { outside: outside.slice(0, 6), sideways };
  });
  assert.deepEqual(found, { outside: [], sideways: [] }, `controls out of the window on ${where}`);
}

// The screens of the demo books, each with what shows once its data is there.
const view = (page, name) => page.locator(".sidebar .views button", { hasText: name }).first();
const account = (page, name) => page.locator(".sidebar .accounts button", { hasText: name }).first();
const screens = [
  ["register", (page) => account(page, "Chase Checking"), ".rows > .row"],
  ["card register", (page) => account(page, "Amex Blue Cash"), ".rows > .row"],
  ["euro register", (page) => account(page, "Wise Euro"), ".rows > .row"],
  ["portfolio", (page) => account(page, "Fidelity"), "tr.clickable"],
  ["all holdings", (page) => view(page, "Portfolio"), "tr.clickable"],
  ["reports", (page) => view(page, "Reports"), ".hbar"],
  ["income vs expense", (page) => page.getByRole("button", { name: "Income vs expense", exact: true }), ".chart rect"],
  ["net worth", (page) => page.getByRole("button", { name: "Net worth", exact: true }), ".chart path"],
  ["capital gains", (page) => page.getByRole("button", { name: "Capital gains (tax)", exact: true }), ".tax-table tbody tr"],
  ["bills", (page) => view(page, "Bills & reminders"), "tr.due"],
  ["budget", (page) => view(page, "Budget"), ".budget-table .budget-input"],
  ["budget year", (page) => page.getByRole("button", { name: "Year", exact: true }), ".bh-bars"],
  ["forecast", (page) => view(page, "Cash-flow forecast"), ".forecast-table tbody tr"],
  ["loan calculator", (page) => view(page, "Loan calculator"), ".loan-form"],
  ["mortgage", (page) => account(page, "Home Mortgage"), ".rows > .row"],
  ["amortization", (page) => page.getByRole("button", { name: "Amortization…" }), ".amort-table tbody tr"],
  ["import", (page) => view(page, "Import"), ".card"],
  ["categories", (page) => view(page, "Categories"), "tbody tr"],
  ["settings", (page) => view(page, "Settings"), ".card"],
];

async function everyScreen(page) {
  const failures = [];
  for (const [name, button, ready] of screens) {
    await button(page).click();
    await page.locator(`main ${ready}`).first().waitFor(wait);
    try {
      await withinWindow(page, name);
    } catch (e) {
      failures.push(e.message);
    }
    if (["bills", "capital gains", "budget year"].includes(name)) await shot(page, `${name.replace(" ", "-")}-960x600`);
  }
  assert.deepEqual(failures, [], "screens at 960x600");
}

// A budget with rollover on, at the smallest window and after the window shrank to it with the screen open:
// the Progress bars and every row's buttons inside the window, the screen not moved sideways by the click.
async function budgetWithRollover(page) {
  await view(page, "Budget").click();
  const rollover = page.locator(".budget-table button.rollover").first();
  await rollover.click();
  await page.locator(".budget-table button.rollover.on").first().waitFor(wait);
  await page.locator(".budget-table th", { hasText: "Rolled over" }).waitFor(wait);
  await withinWindow(page, "the budget with rollover");
  await shot(page, "budget-rollover-960x600");
  await page.setViewportSize({ width: 1360, height: 860 });
  await page.waitForFunction(() => document.querySelector("main").getBoundingClientRect().width > 1000);
  await page.locator(".budget-table button.rollover").last().click();
  await page.locator(".budget-table button.rollover.on").nth(1).waitFor(wait);
  await page.setViewportSize({ width: 960, height: 600 });
  await page.waitForFunction(() => document.querySelector("main").getBoundingClientRect().width === 700);
  await withinWindow(page, "the budget with rollover after the window shrank");
}

// A register of long names: each text cut in its column gives its whole text as its tooltip.
async function longNamesReadable(page) {
  await account(page, "Chase Checking").click();
  const entry = page.locator(".editing.new");
  await entry.getByLabel("Payee").fill("Neighbourhood Grocery Cooperative of the Eastern Districts");
  await entry.getByLabel("Memo").fill("the weekly shop, a few other things and a birthday cake #party");
  await entry.getByLabel("Payment").fill("12.34");
  await entry.getByLabel("Payment").press("Enter");
  await page.locator(".rows > .row", { hasText: "Neighbourhood Grocery" }).waitFor(wait);
  await page.locator(".rows > .row", { hasText: "Neighbourhood Grocery" }).hover();
  await shot(page, "register-long-names-960x600");
  const cells = await page.locator(".rows > .row").evaluateAll((rows) => rows.flatMap((row) => [...row.children].slice(2, 5)
    .filter((c) => c.scrollWidth > c.clientWidth).map((c) => [c.textContent, c.getAttribute("title") ?? ""])));
  assert.ok(cells.length >= 3, `texts cut: ${cells.length}`);
  const unreadable = cells.filter(([text, title]) => text.replace(/\s+/g, "") !== title.replace(/\s+/g, ""));
  assert.deepEqual(unreadable, [], "cut texts without their whole text on hover");
}

// Every text the smallest window cuts short (names in the sidebar and in the headings of a portfolio and a loan, amounts of billions
// in the register's columns) gives its whole text on hover, its own or its holder's title.
async function cutTextsReadable(page) {
  const name = `Retirement brokerage held jointly ${"with a very long name ".repeat(8)}`.trim();
  await addAccount(page, { name, type: "investment" });
  await account(page, "Chase Checking").click();
  const entry = page.locator(".editing.new");
  await entry.getByLabel("Payee").fill("Lottery");
  await entry.getByLabel("Deposit").fill("9876543210.55");
  await entry.getByLabel("Deposit").press("Enter");
  await page.locator(".rows > .row", { hasText: "Lottery" }).waitFor(wait);
  const unreadable = [];
  const look = async (where) => {
    const cut = await page.evaluate(() => [...document.querySelectorAll("body *")]
      .filter((e) => e.children.length === 0 && e.textContent.trim() && getComputedStyle(e).textOverflow === "ellipsis" && e.scrollWidth > e.clientWidth + 0.5)
      .filter((e) => !(e.closest("[title]")?.getAttribute("title") ?? "").replace(/\s+/g, "").includes(e.textContent.replace(/\s+/g, "")))
      .map((e) => e.textContent.trim().slice(0, 30)));
    if (cut.length > 0) unreadable.push(`${where}: ${JSON.stringify([...new Set(cut)])}`);
  };
  await look("register");
  await account(page, "Retirement brokerage").click();
  await page.locator("main .page-head h1", { hasText: "Retirement brokerage" }).waitFor(wait);
  await shot(page, "cut-texts-960x600");
  await look("portfolio");
  await addAccount(page, { name: name.replace("Retirement brokerage", "Car loan"), type: "loan", owed: "12000" });
  await account(page, "Car loan").click();
  await page.getByRole("button", { name: "Amortization…" }).click();
  await page.locator("main .page-head h1", { hasText: "amortization" }).waitFor(wait);
  await look("amortization");
  assert.deepEqual(unreadable, [], "cut texts without their whole text on hover");
}

// A long notice in the sidebar of the smallest window leaves several accounts in view and the screen list whole.
async function noticeAndAccounts(page) {
  await account(page, "Chase Checking").click();
  const entry = page.locator(".editing.new");
  await entry.getByLabel("Payee").fill("Test");
  await entry.getByLabel("Payment").fill("9".repeat(400));
  await entry.getByLabel("Payment").press("Enter");
  await page.locator(".sidebar .toast").waitFor(wait);
  await shot(page, "notice-960x600");
  const found = await page.evaluate(() => {
    const nav = document.querySelector(".sidebar nav.accounts").getBoundingClientRect();
    const whole = (b, box) => { const r = b.getBoundingClientRect(); return r.top >= box.top - 0.5 && r.bottom <= box.bottom + 0.5; };
    const views = [...document.querySelectorAll(".sidebar nav.views button")];
    return {
      accounts: [...document.querySelectorAll(".sidebar nav.accounts button")].filter((b) => whole(b, nav)).length,
      viewsOff: views.filter((b) => !whole(b, { top: 0, bottom: innerHeight })).map((b) => b.textContent),
    };
  });
  assert.ok(found.accounts >= 5, `accounts in view beside the notice: ${found.accounts}`);
  assert.deepEqual(found.viewsOff, [], "screens off the sidebar");
  // The refused row stays whole until the user corrects or cancels it: Escape cancels it before the next step.
  await entry.getByLabel("Payment").press("Escape");
  await page.waitForFunction(() => [...document.querySelectorAll(".editing.new input")].every((i) => !i.value.includes("999")), null, wait);
}

// Texts of the main screen's tables that a line breaks inside a word ("Mortgag/e"): a break is fine between words and
// after the ":" of a category path only. A text cut with an ellipsis instead must give its whole text on hover.
async function namesWhole(page, where) {
  const found = await page.evaluate(() => {
    const broken = [];
    const range = document.createRange();
    for (const cell of document.querySelectorAll("main .table td")) {
      const walker = document.createTreeWalker(cell, NodeFilter.SHOW_TEXT);
      let prev = null;
      for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        const text = node.textContent;
        for (let i = 0; i < text.length; i++) {
          range.setStart(node, i);
          range.setEnd(node, i + 1);
          const box = range.getClientRects()[0];
          if (!box) continue;
          if (prev && box.top > prev.top + 2 && /\S/.test(prev.ch) && /\S/.test(text[i]) && prev.ch !== ":")
            broken.push(`${prev.before}${prev.ch}/${text.slice(i, i + 6)}`);
          prev = { top: box.top, ch: text[i], before: text.slice(Math.max(0, i - 10), i) };
        }
      }
    }
    const cut = [...document.querySelectorAll("main .table td > span")]
      .filter((e) => e.scrollWidth > e.clientWidth + 0.5 && getComputedStyle(e).textOverflow === "ellipsis")
      .filter((e) => (e.closest("[title]")?.getAttribute("title") ?? "").replace(/\s+/g, "") !== e.textContent.replace(/\s+/g, ""))
      .map((e) => e.textContent.slice(0, 30));
    return { broken, cut };
  });
  assert.deepEqual(found, { broken: [], cut: [] }, `names broken inside a word, or cut without their whole text, on ${where}`);
}

// The schedule dialog, the bills and budget with long names, the capital gains form and the budget's period buttons,
// at one window size: each control whole inside its dialog or card, every name whole or cut with its text on hover.
async function planningAndGains(page, size) {
  const failed = [];
  const step = async (name, run) => run().catch((e) => failed.push(`${name}: ${e.message}`));
  await view(page, "Bills & reminders").click();
  await page.locator("main tr.due").first().waitFor(wait);
  await step("schedule dialog", async () => {
    await page.getByRole("button", { name: "+ Schedule" }).click();
    const dialog = page.getByRole("dialog", { name: "Schedule a bill or deposit" });
    await dialog.getByLabel("Payee").fill("Neighbourhood Mortgage Corporation");
    await dialog.getByLabel("Category or [Account]").fill("Entertainment:Streaming Subscriptions");
    await dialog.getByLabel("Amount (negative = payment)").fill("-1450");
    await shot(page, `schedule-dialog-${size}`);
    const outside = await dialog.evaluate((box) => {
      const edge = box.getBoundingClientRect();
      const right = edge.right - parseFloat(getComputedStyle(box).paddingRight);
      return [...box.querySelectorAll("input, select, button, label")]
        .filter((e) => { const r = e.getBoundingClientRect(); return r.right > right + 0.5 || e.scrollWidth > e.clientWidth + 0.5 && e.tagName === "BUTTON"; })
        .map((e) => `${e.tagName.toLowerCase()} "${(e.getAttribute("aria-label") || e.textContent).trim().slice(0, 20)}" ${Math.round(e.getBoundingClientRect().right)}/${Math.round(right)}`)
        .concat(box.scrollWidth > box.clientWidth ? [`dialog ${box.scrollWidth}/${box.clientWidth}`] : []);
    });
    assert.deepEqual(outside, [], `controls cut by the schedule dialog at ${size}`);
    await dialog.getByRole("button", { name: "Save" }).click();
    await dialog.waitFor({ state: "detached", ...wait });
    await page.locator("main td", { hasText: "Neighbourhood Mortgage" }).first().waitFor(wait);
  });
  await shot(page, `bills-long-names-${size}`);
  await step("bills", () => namesWhole(page, `the bills at ${size}`));

  await view(page, "Budget").click();
  await page.locator(".budget-table .budget-input").first().waitFor(wait);
  await step("budget", async () => {
    await page.getByLabel("Category", { exact: true }).fill("Entertainment:Streaming Subscriptions");
    await page.getByLabel("Amount", { exact: true }).fill("45");
    await page.getByRole("button", { name: "Add budget" }).click();
    await page.locator(".budget-table td", { hasText: "Streaming" }).first().waitFor(wait);
    await shot(page, `budget-long-names-${size}`);
    await namesWhole(page, `the budget at ${size}`);
  });
  await step("budget period buttons", async () => {
    // Each of the period buttons clicked twice where it first was: it stays under the pointer.
    for (const name of ["Previous period", "Next period"]) {
      const button = page.getByRole("button", { name });
      const before = await button.boundingBox();
      const label = await page.locator(".period-label").textContent();
      await page.mouse.click(before.x + before.width / 2, before.y + before.height / 2);
      await page.waitForFunction((was) => document.querySelector(".period-label").textContent !== was, label);
      const after = await button.boundingBox();
      assert.deepEqual([after.x, after.y], [before.x, before.y], `${name} moved at ${size}`);
    }
  });

  await view(page, "Reports").click();
  await page.getByRole("button", { name: "Capital gains (tax)", exact: true }).click();
  await page.locator(".tax-table tbody tr").first().waitFor(wait);
  const gainsFit = async (where) => {
    const wide = await page.evaluate(() => [...document.querySelectorAll(".tax-table")].map((t) => {
      const card = t.closest(".card");
      const inner = card.clientWidth - parseFloat(getComputedStyle(card).paddingLeft) - parseFloat(getComputedStyle(card).paddingRight);
      return [Math.round(t.getBoundingClientRect().width), Math.round(inner)];
    }).filter(([table, inner]) => table > inner));
    assert.deepEqual(wide, [], `capital gains tables wider than their cards ${where}`);
  };
  await shot(page, `capital-gains-${size}`);
  await step("capital gains", () => gainsFit(`at ${size}`));
  await step("capital gains names", () => namesWhole(page, `capital gains at ${size}`));
  if (size === "1360x860") {
    await page.setViewportSize({ width: 960, height: 600 });
    await page.waitForFunction(() => document.querySelector("main").getBoundingClientRect().width === 700);
    await shot(page, "capital-gains-resized-to-960x600");
    await step("capital gains resized", () => gainsFit("after the window shrank to 960x600"));
  }
  assert.deepEqual(failed, [], `planning and capital gains at ${size}`);
}

// A dialog whole at one window size: inside the window, nothing in it scrolled or scrollable sideways, and each of
// its fields, labels and buttons inside its padding.
async function dialogWhole(dialog, where) {
  const found = await dialog.evaluate((box) => {
    const edge = box.getBoundingClientRect();
    const left = edge.left + parseFloat(getComputedStyle(box).paddingLeft);
    const right = edge.right - parseFloat(getComputedStyle(box).paddingRight);
    const named = (e) => `${e.tagName.toLowerCase()} "${(e.getAttribute("aria-label") || e.textContent).trim().slice(0, 20)}"`;
    const out = [...box.querySelectorAll("input, select, textarea, button, label, th, td")]
      .filter((e) => { const r = e.getBoundingClientRect(); return r.width > 0 && (r.left < left - 0.5 || r.right > right + 0.5); })
      .map((e) => `${named(e)} ${Math.round(e.getBoundingClientRect().left)}-${Math.round(e.getBoundingClientRect().right)}/${Math.round(left)}-${Math.round(right)}`);
    // A field scrolls its own long text: that is no cut.
    const sideways = [box, ...box.querySelectorAll(":not(input, textarea)")]
      .filter((e) => e.scrollLeft > 0 || (e.scrollWidth > e.clientWidth + 1 && /auto|scroll/.test(getComputedStyle(e).overflowX)))
      .map((e) => `${e.tagName.toLowerCase()}.${e.className} ${e.scrollWidth}/${e.clientWidth}`);
    const window = edge.left >= 0 && edge.top >= 0 && edge.right <= innerWidth + 0.5 && edge.bottom <= innerHeight + 0.5 ? [] : [
      `dialog ${Math.round(edge.left)},${Math.round(edge.top)} to ${Math.round(edge.right)},${Math.round(edge.bottom)} in ${innerWidth}x${innerHeight}`,
    ];
    return { out: out.slice(0, 6), sideways, window };
  });
  assert.deepEqual(found, { out: [], sideways: [], window: [] }, `${where} not whole`);
}

// Every dialog of the books at one window size, with long names and large amounts where it takes them.
async function dialogs(page, size) {
  const failed = [];
  const open = async (name, title, start, fill = async () => {}) => {
    try {
      await start();
      const dialog = page.getByRole("dialog", { name: title });
      await dialog.waitFor(wait);
      await fill(dialog);
      await shot(page, `dialog-${name}-${size}`);
      await dialogWhole(dialog, `the ${name} dialog at ${size}`);
    } catch (e) {
      failed.push(`${name}: ${e.message}`);
    }
    const dialog = page.getByRole("dialog", { name: title });
    if (await dialog.count()) {
      await dialog.getByRole("button", { name: "Close" }).first().click();
      await dialog.waitFor({ state: "detached", ...wait });
    }
  };
  await open("add account", "Add account", () => page.getByRole("button", { name: "+ Add account" }).click(), async (d) => {
    await d.getByLabel(/name/i).first().fill(longName);
  });
  await account(page, "Fidelity").click();
  await page.locator("main tr.clickable").first().waitFor(wait);
  await open("update prices", "Update prices", () => page.getByRole("button", { name: "Update prices" }).click());
  await open("investment transaction", "Investment transaction", () => page.getByRole("button", { name: "+ Transaction" }).click());
  await open("match holdings", "Match holdings", () => page.getByRole("button", { name: "Match holdings" }).click());
  await account(page, "Chase Checking").click();
  await page.locator(".rows > .row").first().waitFor(wait);
  await open("reconcile", "Reconcile", () => page.getByRole("button", { name: "Reconcile…" }).click());
  await view(page, "Bills & reminders").click();
  await page.locator("main tr.due").first().waitFor(wait);
  await open("schedule", "Schedule a bill or deposit", () => page.getByRole("button", { name: "+ Schedule" }).click(), async (d) => {
    await d.getByLabel("Payee").fill(longName);
    await d.getByLabel("Amount (negative = payment)").fill("-12345678901.23");
  });
  assert.deepEqual(failed, [], `dialogs at ${size}`);
}

// The checks in four groups, each a test of its own, so that a busy machine's slow openings of the demo books are
// shared out and one group's failures never wait behind another's.
const groups = {
  register: async (check) => {
    for (const size of sizes) {
      const label = size.join("x");
      await check(`columns ${label}`, size, async (page) => {
        await shot(page, `register-${label}`);
        await columns(page, label);
      });
      await check(`suggestions ${label}`, size, (page) => suggestionsInView(page, label));
      await check(`split at the bottom ${label}`, size, (page) => splitAtBottom(page));
    }
    await check("escape in a dialog", sizes[0], escapeInDialog);
    await check("long account name", sizes[0], longAccountName);
  },
  // The screens one after the other on one page; each step's failure is reported and the next step still runs.
  screens: (check) => check("every screen 960x600", sizes[0], async (page) => {
    const failed = [];
    for (const step of [everyScreen, budgetWithRollover, longNamesReadable, noticeAndAccounts, cutTextsReadable]) {
      await step(page).catch((e) => failed.push(`${step.name}: ${e.message}`));
    }
    assert.deepEqual(failed, [], "steps at 960x600");
  }),
  planning: async (check) => {
    for (const size of [...sizes, [1360, 860]]) await check(`planning and capital gains ${size.join("x")}`, size, (page) => planningAndGains(page, size.join("x")));
  },
  dialogs: async (check) => {
    for (const size of [...sizes, [1360, 860]]) await check(`dialogs ${size.join("x")}`, size, (page) => dialogs(page, size.join("x")));
  },
};
const chosen = process.argv[3] ? [process.argv[3]] : Object.keys(groups);
if (!chosen.every((name) => name in groups)) throw new Error(`no layout group ${process.argv[3]}: ${Object.keys(groups).join(", ")}`);

await inBrowser(async (context, url) => {
  const failures = [];
  // Each check on a page of its own, so that one failing leaves the others' screens as they should start. Its time
  // is printed, so that a run stopped for taking too long still shows how far it came.
  const check = async (name, size, run) => {
    const began = Date.now();
    const page = await demoPage(context, url, size);
    const errors = [];
    page.on("pageerror", (e) => errors.push(e.message));
    try {
      await run(page);
      assert.deepEqual(errors, [], "page errors");
    } catch (e) {
      failures.push(`${name}: ${e.message}`);
    }
    await page.close();
    console.log(`${name}: ${failures.at(-1)?.startsWith(`${name}:`) ? "FAILED" : "passed"} in ${((Date.now() - began) / 1000).toFixed(1)} s`);
  };
  for (const name of chosen) await groups[name](check);
  if (failures.length > 0) throw new Error(`layout failures:\n${failures.join("\n")}`);
}, `PASS layout (${chosen.join(", ")})`);
