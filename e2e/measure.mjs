// Measurements, not tests (make measure-shell runs it):
// 1. Start to interactive: the real program in a virtual display on data files of
//    1,000 and 1,000,000 transactions; wall time from spawning the program to its
//    "boot" PERF line, and the page's own "interactive" mark (ms since the page began);
//    then, in chromium on the same file and back end, the time until the register's rows show.
// 2. Keystroke to paint in the register of a 100,000-row account, in headless chromium
//    on a real data file through the command host: ArrowUp moving the selection, and a
//    character typed into the filter (the instant client-side filter).
// Usage: node e2e/measure.mjs <brackwin>   (BRACKWIN_COMMAND_HOST names the command host)
import { spawn } from "node:child_process";
import { mkdirSync, rmSync, statSync } from "node:fs";
import { join } from "node:path";
import { bridgedPage, buildDataFile, launchBrowser, serveDist, startHost, tempDir } from "./harness.mjs";

const program = process.argv[2];
if (!program) throw new Error("usage: node e2e/measure.mjs <brackwin>");
const runs = Number(process.env.MEASURE_RUNS ?? 3);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

function bootOnce(dbPath, work) {
  return new Promise((resolve, reject) => {
    const home = join(work, "home");
    mkdirSync(home, { recursive: true });
    const env = { ...process.env, VARNEL_DB: dbPath, XDG_DATA_HOME: join(work, "data"), HOME: home, NO_AT_BRIDGE: "1", GTK_A11Y: "none" };
    const t0 = performance.now();
    const child = spawn("xvfb-run", ["-a", "-s", "-screen 0 1600x1000x24", "dbus-run-session", "--", program], {
      env, stdio: ["ignore", "pipe", "ignore"], detached: true,
    });
    let buffer = "";
    const timer = setTimeout(() => finish(new Error("no boot line within 10 minutes")), 600_000);
    function finish(result) {
      clearTimeout(timer);
      try {
        process.kill(-child.pid, "SIGTERM");
      } catch {
        // already gone
      }
      child.on("close", () => (result instanceof Error ? reject(result) : resolve(result)));
    }
    child.stdout.on("data", (chunk) => {
      buffer += chunk.toString();
      const line = buffer.split("\n").find((l) => l.startsWith("PERF ") && l.includes('"label":"boot'));
      if (!line || timer === null) return;
      const wall = performance.now() - t0;
      const perf = JSON.parse(line.slice(5));
      const mark = (name) => perf.marks.find((m) => m.name === name)?.t;
      buffer = "";
      finish({ label: perf.label, wall, open: mark("db_open") - mark("boot_start"), interactive: mark("interactive") });
    });
  });
}

const server = await serveDist();
const browser = await launchBrowser();
const dir = tempDir("brackwin-measure-");
try {
  for (const rows of [1_000, 1_000_000]) {
    const path = join(dir, `books-${rows}.sqlite3`);
    const t0 = performance.now();
    await buildDataFile(browser.context, server.url, path, rows);
    console.log(`data file of ${rows.toLocaleString("en-US")} transactions: ${(statSync(path).size / 1048576).toFixed(1)} MB, built in ${((performance.now() - t0) / 1000).toFixed(1)} s`);
    const results = [];
    for (let i = 0; i < runs; i++) {
      const work = join(dir, `run-${rows}-${i}`);
      results.push(await bootOnce(path, work));
      rmSync(work, { recursive: true, force: true });
    }
    const fmt = (k) => `${median(results.map((r) => r[k])).toFixed(0)} ms`;
    console.log(`  start to boot line (wall, median of ${runs}): ${fmt("wall")}; page's interactive mark: ${fmt("interactive")}; openDb: ${fmt("open")}`);
    // The interactive mark comes before the shell's first load; this is when the register's rows show.
    const shown = [];
    for (let i = 0; i < runs; i++) {
      const host = startHost(path);
      const page = await bridgedPage(browser.context, host);
      await page.goto(server.url);
      await page.locator(".rows > .row").first().waitFor({ timeout: 600_000 });
      shown.push(await page.evaluate(() => performance.now()));
      await page.close();
      await host.close();
    }
    console.log(`  page start to the register's first rows (chromium, same back end): ${median(shown).toFixed(0)} ms`);
  }

  const path = join(dir, "books-100k.sqlite3");
  await buildDataFile(browser.context, server.url, path, 100_000);
  const host = startHost(path);
  const page = await bridgedPage(browser.context, host);
  await page.goto(server.url);
  await page.getByRole("heading", { level: 1, name: "Big" }).waitFor({ timeout: 60_000 });
  await page.locator(".rows").focus();
  // Each key press: time from the key event reaching the page to the frame after the DOM changed.
  await page.evaluate(() => {
    globalThis.__samples = [];
    const observer = new MutationObserver(() => {
      if (globalThis.__pending === undefined) return;
      const t0 = globalThis.__pending;
      globalThis.__pending = undefined;
      requestAnimationFrame(() => setTimeout(() => globalThis.__samples.push(performance.now() - t0), 0));
    });
    observer.observe(document.querySelector(".register"), { subtree: true, childList: true, attributes: true, characterData: true });
    window.addEventListener("keydown", () => (globalThis.__pending = performance.now()), { capture: true });
  });
  const take = async (keys) => {
    await page.evaluate(() => (globalThis.__samples = []));
    for (const k of keys) {
      await page.keyboard.press(k);
      await page.waitForFunction((n) => globalThis.__samples.length >= n, keys.indexOf(k) + 1, { timeout: 10_000 }).catch(() => undefined);
    }
    return page.evaluate(() => globalThis.__samples);
  };
  const arrows = await take(Array(30).fill("ArrowUp"));
  console.log(`register of 100,000 rows, ArrowUp to paint: median ${median(arrows).toFixed(1)} ms, max ${Math.max(...arrows).toFixed(1)} ms (${arrows.length} keys)`);
  await page.getByPlaceholder("Filter…  (payee, category, memo, amount)").focus();
  const typed = await take([..."payee 1"]);
  console.log(`register of 100,000 rows, filter key to paint: median ${median(typed).toFixed(1)} ms, max ${Math.max(...typed).toFixed(1)} ms (${typed.length} keys)`);
  await page.close();
  await host.close();
} finally {
  await browser.close();
  await server.close();
  rmSync(dir, { recursive: true, force: true });
}
