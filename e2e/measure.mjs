// Measurements, not tests (make measure-shell runs it):
// 1. Start to first paint: the real program in a virtual display on data files of 100,
//    10,000 and 1,000,000 transactions, run in turn (side by side under the same load).
//    The display is photographed over and over from the spawn on; the rows count as
//    painted in the first photograph whose register rows equal those of the settled
//    window. Also the wall time to the "boot" PERF line and the page's own marks
//    ("interactive" comes after the first screen is painted).
// 2. Search on the 1,000,000-row file, in chromium through the command host: time from
//    the search's first query (after the filter's pause) and from typing the text to the
//    frame that paints the newest matches, and to the one that paints the count of all matches.
// 3. Keystroke to paint in the register of a 100,000-row account, in headless chromium
//    on a real data file through the command host: ArrowUp moving the selection, and a
//    character typed into the filter (the instant client-side filter).
// Usage: node e2e/measure.mjs <brackwin> [<other brackwin>...]   (BRACKWIN_COMMAND_HOST names the
// command host; MEASURE_RUNS the runs per file, default 3; MEASURE_SIZES the file sizes,
// comma-separated; MEASURE_PARTS which of "start", "search" and "keys" run, default all;
// MEASURE_DIR a folder that keeps the data files for the next run). Further programs (an
// older build) start in turn with the first on the same files, so both meet the same load.
// The search gives each program a copy of the file; the files are built by this checkout's
// page, so to search with an older build whose schema is older, keep a file it built in MEASURE_DIR.
import { spawn, spawnSync } from "node:child_process";
import { cpus, loadavg } from "node:os";
import { copyFileSync, existsSync, mkdirSync, rmSync, statSync } from "node:fs";
import { dirname, join } from "node:path";
import { bridgedPage, buildDataFile, launchBrowser, serveDist, startHost, tempDir } from "./harness.mjs";

const programs = process.argv.slice(2);
if (programs.length === 0) throw new Error("usage: node e2e/measure.mjs <brackwin> [<other brackwin>...]");
const parts = new Set((process.env.MEASURE_PARTS ?? "start,search,keys").split(","));
const runs = Number(process.env.MEASURE_RUNS ?? 3);
const sizes = (process.env.MEASURE_SIZES ?? "100,10000,1000000").split(",").map(Number);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const machine = () => `${cpus().length} cores, load ${loadavg().map((l) => l.toFixed(1)).join(" ")}`;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The register's rows in a 1600 x 1000 display with the 1360 x 860 window at its corner.
const rowsArea = { x: 260, y: 100, w: 1000, h: 200 };

function photograph(display) {
  const shot = spawnSync("import", ["-display", display, "-window", "root", "-crop",
    `${rowsArea.w}x${rowsArea.h}+${rowsArea.x}+${rowsArea.y}`, "rgb:-"], { maxBuffer: 64 << 20 });
  return shot.status === 0 ? shot.stdout : null;
}

// A display of its own: Xvfb picks a free number and writes it to the pipe.
async function startDisplay() {
  const server = spawn("Xvfb", ["-displayfd", "3", "-screen", "0", "1600x1000x24", "-nolisten", "tcp"], {
    stdio: ["ignore", "ignore", "ignore", "pipe"],
  });
  const number = await new Promise((resolve, reject) => {
    let text = "";
    server.stdio[3].on("data", (d) => {
      text += d.toString();
      if (text.includes("\n")) resolve(text.trim());
    });
    server.on("exit", () => reject(new Error("Xvfb did not start")));
  });
  const display = `:${number}`;
  for (let i = 0; i < 100 && photograph(display) === null; i++) await sleep(100);
  return { display, close: () => server.kill("SIGTERM") };
}

// One start of the program on `dbPath`: photographs until the boot line has come and the
// window has settled, then the time of the first photograph that shows the settled rows.
async function bootOnce(program, dbPath, work, display) {
  const home = join(work, "home");
  mkdirSync(home, { recursive: true });
  const env = { ...process.env, DISPLAY: display, VARNEL_DB: dbPath, XDG_DATA_HOME: join(work, "data"), HOME: home,
    NO_AT_BRIDGE: "1", GTK_A11Y: "none" };
  const t0 = performance.now();
  const child = spawn("dbus-run-session", ["--", program], { env, stdio: ["ignore", "pipe", "ignore"], detached: true });
  let buffer = "";
  let boot = null;
  child.stdout.on("data", (chunk) => {
    buffer += chunk.toString();
    const line = buffer.split("\n").find((l) => l.startsWith("PERF ") && l.includes('"label":"boot'));
    if (line && !boot) boot = { wall: performance.now() - t0, perf: JSON.parse(line.slice(5)) };
  });
  const shots = [];
  let settledAt = null;
  let ended = false;
  child.on("exit", () => (ended = true));
  const closed = new Promise((r) => child.on("close", r));
  while (performance.now() - t0 < 600_000 && !ended) {
    const at = performance.now() - t0;
    const image = photograph(display);
    if (image) shots.push({ at, image });
    if (boot && settledAt === null) settledAt = performance.now();
    if (settledAt !== null && performance.now() - settledAt > 2500) break;
    // The photographs are taken synchronously: the program's output is read between them.
    await new Promise((r) => setImmediate(r));
  }
  try {
    process.kill(-child.pid, "SIGTERM");
  } catch {
    // already gone
  }
  await closed;
  if (!boot) throw new Error("no boot line within 10 minutes");
  const settled = shots.at(-1).image;
  const first = shots.find((s) => s.image.equals(settled));
  const mark = (name) => boot.perf.marks.find((m) => m.name === name)?.t;
  return { painted: first.at, wall: boot.wall, open: mark("db_open") - mark("boot_start"), interactive: mark("interactive") };
}

const server = await serveDist();
const browser = await launchBrowser();
const kept = process.env.MEASURE_DIR;
const dir = kept ?? tempDir("brackwin-measure-");
if (kept) mkdirSync(kept, { recursive: true });
try {
  const files = [];
  for (const rows of sizes) {
    const path = join(dir, `books-${rows}.sqlite3`);
    const t0 = performance.now();
    if (!existsSync(path)) await buildDataFile(browser.context, server.url, path, rows);
    console.log(`data file of ${rows.toLocaleString("en-US")} transactions: ${(statSync(path).size / 1048576).toFixed(1)} MB, built in ${((performance.now() - t0) / 1000).toFixed(1)} s`);
    files.push({ rows, path });
  }
  if (parts.has("start")) await measureStarts(files);
  if (parts.has("search")) await measureSearch(files.at(-1));
  if (parts.has("keys")) await measureKeys();
} finally {
  await browser.close();
  await server.close();
  if (!kept) rmSync(dir, { recursive: true, force: true });
}

async function measureStarts(files) {
  // Each file's first start makes the day's backup; it is reported apart from the later starts.
  const results = new Map(programs.map((p) => [p, files.map(() => ({ first: null, later: [] }))]));
  const screen = await startDisplay();
  try {
    for (let i = 0; i <= runs; i++) {
      for (const [k, f] of files.entries()) {
        for (const program of programs) {
          const work = join(dir, `run-${f.rows}-${i}`);
          const r = await bootOnce(program, f.path, work, screen.display);
          rmSync(work, { recursive: true, force: true });
          const slot = results.get(program)[k];
          if (slot.first === null) slot.first = r;
          else slot.later.push(r);
        }
      }
    }
  } finally {
    screen.close();
  }
  for (const program of programs) {
    const all = results.get(program);
    console.log(`start to first paint of ${program} (${machine()}), median of ${runs} starts after the day's backup exists:`);
    const base = median(all[0].later.map((r) => r.painted));
    for (const [k, f] of files.entries()) {
      const { first, later } = all[k];
      const fmt = (key) => `${median(later.map((r) => r[key])).toFixed(0)} ms`;
      const painted = median(later.map((r) => r.painted));
      console.log(`  ${f.rows.toLocaleString("en-US")} transactions: rows painted ${painted.toFixed(0)} ms` +
        ` (${(painted - base) >= 0 ? "+" : ""}${(painted - base).toFixed(0)} ms against ${files[0].rows.toLocaleString("en-US")});` +
        ` boot line ${fmt("wall")}; interactive mark ${fmt("interactive")}; openDb ${fmt("open")};` +
        ` first start (with the backup, if the day had none): rows painted ${first.painted.toFixed(0)} ms`);
    }
  }
}

// Search on the largest file, as the user sees it: the newest matches, then the count. Each
// program searches its own copy of the file (an older build never sees a newer schema), with
// the command host and page beside it when it has them, and the programs take turns.
async function measureSearch(largest) {
  const sides = [];
  for (const [k, program] of programs.entries()) {
    const path = largest.path.replace(/\.sqlite3$/, `-search-${k}.sqlite3`);
    if (!existsSync(path)) copyFileSync(largest.path, path);
    const dir = dirname(program);
    const pageDir = existsSync(join(dir, "dist", "index.html")) ? join(dir, "dist") : undefined;
    const own = existsSync(join(dir, "command_host")) ? join(dir, "command_host") : undefined;
    const pageServer = pageDir ? await serveDist(pageDir) : server;
    const host = startHost(path, { program: own });
    const page = await bridgedPage(browser.context, host);
    await page.goto(pageServer.url);
    await page.getByRole("heading", { level: 1, name: "Big" }).waitFor({ timeout: 600_000 });
    sides.push({ program, page, host, pageServer, filter: page.getByPlaceholder("Filter…  (payee, category, memo, amount)") });
  }
  for (const text of ["lunch", "payee 17", "12.34", "zzz"]) {
    const times = sides.map(() => ({ shown: [], counted: [], searched: [], searchedCount: [] }));
    for (let i = 0; i < runs; i++) {
      for (const [k, { page, filter }] of sides.entries()) {
        // A page behind another gets no animation frames: the one measured is in front.
        await page.bringToFront();
        await filter.fill("");
        await page.locator('.rows[data-full="0"]').waitFor({ timeout: 600_000 });
        await page.locator(".page-head .sub", { hasText: /transactions/ }).waitFor({ timeout: 600_000 });
        await page.evaluate(watchFrames);
        await filter.fill(text);
        await page.locator('.rows[data-full="1"]').waitFor({ timeout: 600_000 });
        await page.locator(".page-head .sub", { hasText: /match/ }).waitFor({ timeout: 600_000 });
        await page.waitForFunction(() => globalThis.__searchPainted.shown > 0 && globalThis.__searchPainted.counted > 0);
        const at = await page.evaluate(() => globalThis.__searchPainted);
        times[k].shown.push(at.shown - at.typed);
        times[k].counted.push(at.counted - at.typed);
        times[k].searched.push(at.shown - at.started);
        times[k].searchedCount.push(at.counted - at.started);
      }
    }
    for (const [k, { program, page }] of sides.entries()) {
      const t = times[k];
      const sub = await page.locator(".page-head .sub").innerText();
      console.log(`search "${text}" in ${largest.rows.toLocaleString("en-US")} rows, ${program} (${machine()}): from its first` +
        ` query to the frame that paints the matches ${median(t.searched).toFixed(0)} ms, their count` +
        ` ${median(t.searchedCount).toFixed(0)} ms; from the key stroke (with the filter's 150 ms pause)` +
        ` ${median(t.shown).toFixed(0)} ms and ${median(t.counted).toFixed(0)} ms (${sub.replace(/^.*· /, "")})`);
    }
  }
  for (const { page, host, pageServer } of sides) {
    await page.close();
    await host.close();
    if (pageServer !== server) await pageServer.close();
  }
}

// In the page: the time of the text's input event, of the search's first call to the back end
// (the filter's pause is over), of the frame that first paints the whole account's matches, and
// of the one that first paints their count (timed from playwright, its own delays would count).
function watchFrames() {
  const seen = {};
  globalThis.__searchPainted = seen;
  const input = document.querySelector(".register input.search");
  input.addEventListener("input", () => (seen.typed = performance.now()), { once: true, capture: true });
  const bridge = globalThis.__BRACKWIN__;
  bridge.plainInvoke ??= bridge.invoke;
  bridge.invoke = (cmd, args) => {
    if (seen.typed !== undefined && seen.started === undefined) seen.started = performance.now();
    return bridge.plainInvoke(cmd, args);
  };
  const afterPaint = (key) =>
    requestAnimationFrame(() => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => (seen[key] = performance.now());
      channel.port2.postMessage(null);
    });
  const check = () => {
    if (!("shown" in seen) && document.querySelector('.rows[data-full="1"]')) {
      seen.shown = undefined;
      afterPaint("shown");
    }
    if (!("counted" in seen) && /match/.test(document.querySelector(".page-head .sub")?.textContent ?? "")) {
      seen.counted = undefined;
      afterPaint("counted");
    }
    if ("shown" in seen && "counted" in seen) observer.disconnect();
  };
  const observer = new MutationObserver(check);
  observer.observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });
  return performance.now();
}

// Keystroke to paint in the register of a 100,000-row account.
async function measureKeys() {
  const path = join(dir, "books-100k.sqlite3");
  if (!existsSync(path)) await buildDataFile(browser.context, server.url, path, 100_000);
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
}
