// End-to-end tests of the built page in headless chromium. In browser mode, on an
// empty in-memory database: accounts, a transaction with splits and a tag, a
// transfer, the category suggestions by keyboard, search and export, reconciliation,
// undo and redo from the File menu. Then the register of an account of 100,000 rows
// on a real data file through the real back end (the command host standing in for
// the window's bridge): the newest screenful first, then the rest of the page without
// a jump; scrolling keeps the number of row elements bounded.
// Usage: node e2e/browser.e2e.mjs [screenshot folder]
import assert from "node:assert/strict";
import { join } from "node:path";
import { mkdirSync, rmSync } from "node:fs";
import { addAccount, bridgedPage, buildDataFile, launchBrowser, serveDist, sidebarShows, startHost, tempDir } from "./harness.mjs";

const wait = { timeout: 30_000 };

// The category field's suggestions, by role: Down highlights, Enter takes without
// saving, Escape closes the list and only a second Escape cancels the edit; Enter on
// the untouched new row saves nothing.
async function suggestions(page, row) {
  const rows = page.locator(".rows .row");
  const before = await rows.count();
  await row.getByLabel("Payee").fill("Kiosk");
  const category = row.getByRole("combobox", { name: "Category" });
  await category.pressSequentially("[Sa");
  const list = row.getByRole("listbox", { name: "Category suggestions" });
  await list.waitFor(wait);
  await category.press("ArrowDown");
  assert.equal(await list.getByRole("option", { selected: true }).innerText(), "[Savings]");
  await category.press("Enter");
  await list.waitFor({ state: "detached", ...wait });
  assert.equal(await category.inputValue(), "[Savings]");
  await category.fill("[Sa");
  await list.waitFor(wait);
  await category.press("Escape");
  await list.waitFor({ state: "detached", ...wait });
  assert.equal(await row.getByLabel("Payee").inputValue(), "Kiosk");
  await category.press("Escape");
  assert.equal(await row.getByLabel("Payee").inputValue(), "");
  await row.getByLabel("Date").press("Enter");
  await row.getByLabel("Date").press("Enter");
  await page.waitForTimeout(500);
  assert.equal(await rows.count(), before);
  assert.doesNotMatch(await page.locator(".rows").innerText(), /Kiosk/);
}

// The editor of a row lies over it; its split panel pushes the rows below down (by all of it
// but the 4 px of the next row the editor always covers) rather than hiding them.
async function rowsBelowTheEditor(page) {
  await page.locator(".rows > .row", { hasText: "Grocer" }).dblclick();
  const editor = page.locator(".rows .editing");
  await editor.getByLabel("Split 2 amount").waitFor(wait);
  const panel = await editor.boundingBox();
  const next = await page.locator(".rows > .row", { hasText: "Rainy day" }).boundingBox();
  assert.ok(panel.height > 60, `the panel is open (${panel.height} px)`);
  assert.equal(Math.round(next.y), Math.round(panel.y + panel.height - 4));
  await editor.getByLabel("Date").press("Escape");
  await editor.waitFor({ state: "detached", ...wait });
}

async function mainPath(context, url) {
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(e.message));
  await page.goto(`${url}?empty`);
  await page.getByRole("heading", { name: "Welcome to Brackwin" }).waitFor(wait);

  await addAccount(page, { name: "Checking", balance: "1,000.00", fresh: true });
  await page.getByRole("heading", { level: 1, name: "Checking" }).waitFor(wait);
  await addAccount(page, { name: "Savings", type: "savings" });
  await page.locator(".sidebar .accounts button", { hasText: "Checking" }).click();
  await page.getByRole("heading", { level: 1, name: "Checking" }).waitFor(wait);

  // A transaction with two split lines and a tag, typed in the new row.
  const row = page.locator(".editing.new");
  await row.getByLabel("Date").fill("2025-03-02");
  await row.getByLabel("Payee").fill("Grocer");
  await row.getByLabel("Memo").fill("Weekly shop #food");
  await row.getByRole("button", { name: "Split", exact: true }).click();
  await row.getByLabel("Split 1 category").fill("Food:Groceries");
  await row.getByLabel("Split 1 amount").fill("-30");
  await row.getByLabel("Split 2 category").fill("Home");
  await row.getByLabel("Split 2 amount").fill("-20");
  await row.getByLabel("Split 2 amount").press("Enter");
  const grocer = page.locator(".rows .row", { hasText: "Grocer" });
  await grocer.waitFor(wait);
  assert.match(await grocer.innerText(), /— Split —/);
  assert.equal(await grocer.locator(".tag").innerText(), "#food");
  assert.match(await grocer.innerText(), /50\.00/);

  // A transfer: the other side appears in Savings.
  await row.getByLabel("Date").fill("2025-03-03");
  await row.getByLabel("Payee").fill("Rainy day");
  await row.getByLabel("Category").fill("[Savings]");
  await row.getByLabel("Payment").fill("200");
  await row.getByLabel("Payment").press("Enter");
  await page.locator(".rows .row", { hasText: "Rainy day" }).waitFor(wait);
  // The sidebar's balances are read again apart from the register's rows, and can be drawn after them.
  await sidebarShows(page, /Savings\s+\$200\.00/);
  assert.match(await page.locator(".sidebar").innerText(), /Savings\s+\$200\.00/);
  await rowsBelowTheEditor(page);

  await suggestions(page, row);

  // Search: the sub line counts the matches once the whole-account search is on screen.
  await page.getByPlaceholder("Filter…  (payee, category, memo, amount)").fill("groc");
  await page.locator('.rows[data-full="1"]').waitFor(wait);
  assert.equal(await page.locator(".rows .row").count(), 1);
  assert.match(await page.locator(".page-head .sub").innerText(), /· 1 match$/);
  // Export respects the filter: in the browser the file arrives as a download.
  const download = page.waitForEvent("download");
  await page.getByRole("button", { name: "Export CSV" }).click();
  const file = await download;
  assert.equal(file.suggestedFilename(), "Checking.csv");
  const csv = await new Promise((resolve, reject) => {
    file.createReadStream().then((stream) => {
      let text = "";
      stream.on("data", (c) => (text += c));
      stream.on("end", () => resolve(text));
      stream.on("error", reject);
    }, reject);
  });
  assert.equal(csv.split("\r\n")[0], "Date,Num,Payee,Category,Memo,Tags,Amount,Cleared,Balance");
  assert.match(csv, /^2025-03-02,,Grocer,— Split —,Weekly shop,food,-50.00,,-50.00\r$/m);
  assert.equal(csv.trim().split("\r\n").length, 2);
  await page.getByRole("status").filter({ hasText: "Register exported" }).waitFor(wait);
  await page.getByPlaceholder("Filter…  (payee, category, memo, amount)").fill("");
  await page.locator(".rows .row", { hasText: "Rainy day" }).waitFor(wait);

  // Reconcile to a statement of 750.00: both rows ticked, difference zero, finished.
  await page.getByRole("button", { name: "Reconcile…" }).click();
  const step1 = page.getByRole("dialog", { name: "Reconcile" });
  await step1.getByLabel("Statement ending balance").fill("750.00");
  await step1.getByRole("button", { name: "Next" }).click();
  const step2 = page.getByRole("dialog", { name: /Reconcile to / });
  await step2.getByRole("button", { name: "Mark all" }).click();
  const finish = step2.getByRole("button", { name: "Finish", exact: true });
  await finish.and(page.locator(":enabled")).waitFor(wait);
  await finish.click();
  await step2.waitFor({ state: "detached", ...wait });
  await page.waitForFunction(() =>
    [...document.querySelectorAll(".rows .row .clr")].every((c) => c.textContent === "R"));

  // Undo and redo from the File menu, with the step's label.
  await page.getByRole("button", { name: "File menu" }).click();
  await page.getByRole("menuitem", { name: /^Undo Change/ }).click();
  await page.getByRole("status").filter({ hasText: "Undid: Change" }).waitFor(wait);
  await page.waitForFunction(() =>
    [...document.querySelectorAll(".rows .row .clr")].filter((c) => c.textContent === "R").length === 1);
  await page.getByRole("button", { name: "File menu" }).click();
  await page.getByRole("menuitem", { name: /^Redo Change/ }).click();
  await page.getByRole("status").filter({ hasText: "Redid: Change" }).waitFor(wait);
  await page.waitForFunction(() =>
    [...document.querySelectorAll(".rows .row .clr")].every((c) => c.textContent === "R"));
  await page.getByRole("button", { name: "File menu" }).click();
  assert.equal(await page.getByText("File commands need the desktop app").count(), 1);
  assert.equal(await page.getByText("Current: In-memory demo (browser mode)").count(), 1);
  assert.deepEqual(errors, []);
  if (artefacts) await page.screenshot({ path: join(artefacts, "browser-main-path.png") });
  await page.close();
}

async function bigRegister(context, url) {
  const dir = tempDir();
  try {
    const path = await buildDataFile(context, url, join(dir, "big.sqlite3"), 100_000);
    const host = startHost(path);
    const page = await bridgedPage(context, host);
    // Every frame from the first painted rows until the whole page is in: the newest row and
    // where it stands, the rows' height, the selection (an ArrowDown as soon as rows show).
    await page.addInitScript(() => {
      const frames = (globalThis.__registerFrames = []);
      const watch = () => {
        const box = document.querySelector(".register .rows");
        const rows = box ? box.querySelectorAll(":scope > .row") : [];
        if (rows.length > 0) {
          if (frames.length === 0) box.dispatchEvent(new KeyboardEvent("keydown", { key: "ArrowDown", bubbles: true }));
          const newest = rows[rows.length - 1];
          frames.push({ height: box.scrollHeight, newest: newest.textContent, top: newest.getBoundingClientRect().top,
            selected: box.querySelector(".row.sel")?.textContent ?? null, full: box.dataset.full });
        }
        if (box?.dataset.full !== "0") requestAnimationFrame(watch);
      };
      requestAnimationFrame(watch);
    });
    // The limits of the register's page queries, in the order asked.
    const limits = [];
    page.on("request", (r) => {
      const body = r.method() === "POST" && r.url().endsWith("/invoke") ? JSON.parse(r.postData()) : null;
      if (body?.cmd === "db_query" && /ORDER BY date DESC, id DESC LIMIT \?2/.test(body.args.sql)) limits.push(body.args.params[1]);
    });
    await page.goto(url);
    await page.getByRole("heading", { level: 1, name: "Big" }).waitFor(wait);
    // The newest screenful shows first, then the rest of the page above it, in room kept for
    // it: the newest row stays in place and selected.
    await page.locator('.rows[data-full="0"]').waitFor(wait);
    const frames = await page.evaluate(() => globalThis.__registerFrames);
    const last = frames.at(-1);
    assert.equal(last.full, "0");
    assert.ok(limits.length === 2 && limits[0] < 200 && limits[1] === 2500, `page limits ${limits}`);
    assert.ok(frames.every((f) => f.height === 2500 * 26), `rows' heights ${frames.map((f) => f.height)}`);
    for (const f of frames) assert.deepEqual([f.newest, Math.round(f.top)], [last.newest, Math.round(last.top)]);
    assert.ok(frames.some((f) => f.full !== "0" && f.selected === last.newest), "selected before the rest came");
    assert.equal(last.selected, last.newest);
    // The account's count is read after its first rows are painted.
    const sub = page.locator(".page-head .sub", { hasText: /100,000 transactions/ });
    await sub.waitFor(wait);
    assert.match(await sub.innerText(), /100,000 transactions \(showing newest; filter to search all\)/);
    const rows = page.locator(".rows");
    const counts = [];
    for (const fraction of [1, 0.5, 0, 0.25, 1]) {
      await rows.evaluate((el, f) => {
        el.scrollTop = (el.scrollHeight - el.clientHeight) * f;
      }, fraction);
      // Counted once the rows drawn reach the middle of the view at its new place, not from the place before.
      await page.waitForFunction(() => {
        const el = document.querySelector(".rows");
        const middle = el.getBoundingClientRect().top + el.clientHeight / 2;
        return [...el.querySelectorAll(":scope > .row")].some((r) => {
          const box = r.getBoundingClientRect();
          return box.top <= middle && box.bottom >= middle;
        });
      }, null, wait);
      counts.push(await page.locator(".rows > .row").count());
    }
    const visible = Math.ceil((await rows.evaluate((el) => el.clientHeight)) / 26);
    console.log(`row elements at scroll positions 1, 0.5, 0, 0.25, 1 of ${visible} visible rows: ${counts.join(", ")}`);
    for (const n of counts) assert.ok(n > 0 && n <= visible + 21, `rows in the DOM: ${counts}`);
    if (artefacts) await page.screenshot({ path: join(artefacts, "browser-register-100k.png") });
    // The whole account is searched: "lunch" is the memo of every tenth row.
    await page.getByPlaceholder("Filter…  (payee, category, memo, amount)").fill("lunch");
    await page.locator('.rows[data-full="1"]').waitFor(wait);
    // The newest matches show first; the count of all of them follows.
    await page.locator(".page-head .sub", { hasText: /10,000 matches \(showing newest 2,500\)/ }).waitFor(wait);
    assert.ok((await page.locator(".rows > .row").count()) <= visible + 21);
    await page.close();
    await host.close();
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

// Optional: a folder for screenshots.
const artefacts = process.argv[2];
if (artefacts) mkdirSync(artefacts, { recursive: true });
const server = await serveDist();
const browser = await launchBrowser();
try {
  await mainPath(browser.context, server.url);
  console.log("PASS browser mode: accounts, splits, tag, transfer, suggestions, search, export, reconcile, undo and redo");
  await bigRegister(browser.context, server.url);
  console.log("PASS register of 100,000 rows: bounded row elements while scrolling; whole-account search");
} finally {
  await browser.close();
  await server.close();
}
