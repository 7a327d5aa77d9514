// Measures imports as the window runs them: the built page in headless chromium
// with the command host standing in for the window's bridge, on a real data file.
// A 100,000-row OFX and a 100,000-row CSV file from choosing the file to "Import
// complete" (with the longest main-thread task seen meanwhile), and a 1,000,000-row
// QIF file through the large-QIF screen from choosing the file to the summary on
// screen, then to its commit. Prints one JSON line per figure.
// Commands reach the host as JSON text over HTTP, as the window's bridge sends JSON text; the long
// tasks and the bridge calls are told apart by phase (reading to preview, commit). MEASURE_DIST names
// another page build.
// Usage: node e2e/measure-import.mjs [rows] [large rows]
import { availableParallelism } from "node:os";
import { rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { launchBrowser, serveDist, startHost, tempDir } from "./harness.mjs";

const rows = Number(process.argv[2] ?? 100_000);
const largeRows = Number(process.argv[3] ?? 1_000_000);
const wait = { timeout: 600_000 };

const day = (i) => new Date(Date.UTC(2015, 0, 1) + Math.floor(i / 40) * 86_400_000).toISOString().slice(0, 10);
const cents = (i) => {
  const a = ((i * 7919) % 200_000) - 150_000;
  return `${a < 0 ? "-" : ""}${Math.floor(Math.abs(a) / 100)}.${String(Math.abs(a) % 100).padStart(2, "0")}`;
};

function ofx(n) {
  const out = ["<OFX><BANKMSGSRSV1><STMTTRNRS><STMTRS><CURDEF>USD",
    "<BANKACCTFROM><ACCTID>123456789<ACCTTYPE>CHECKING</BANKACCTFROM><BANKTRANLIST>"];
  for (let i = 0; i < n; i++)
    out.push(`<STMTTRN><DTPOSTED>${day(i).replaceAll("-", "")}<TRNAMT>${cents(i)}<FITID>F${i}<NAME>Payee ${i % 500}</STMTTRN>`);
  out.push("</BANKTRANLIST></STMTRS></STMTTRNRS></BANKMSGSRSV1></OFX>");
  return out.join("\n");
}

function csv(n) {
  const out = ["Date,Description,Amount"];
  for (let i = 0; i < n; i++) out.push(`${day(i)},Payee ${i % 500},${cents(i)}`);
  return out.join("\n");
}

function qif(n) {
  const out = ["!Account", "NLarge", "TBank", "^", "!Type:Bank"];
  for (let i = 0; i < n; i++) {
    const [y, m, d] = day(i).split("-");
    out.push(`D${m}/${d}/${y}`, `T${cents(i)}`, `PPayee ${i % 500}`, `LCategory ${i % 40}`, "^");
  }
  return out.join("\n");
}

/**
 * A page in desktop mode whose commands travel as JSON text to the current host over HTTP, as the
 * window's bridge sends JSON text to its back end; the file dialog answers `picked.path`. The page
 * keeps every long task (start, duration) it sees.
 */
async function desktopPage(context, picked) {
  const page = await context.newPage();
  await page.exposeBinding("__pickPath", () => picked.path);
  await page.addInitScript(() => {
    // The page's thread only makes and reads the JSON text; a worker carries it, so what the
    // browser's own request bookkeeping costs is not counted against the page.
    const carrier = new Worker(URL.createObjectURL(new Blob([
      `onmessage = async ({ data: [id, text] }) => postMessage([id, await (await fetch("${location.origin}/invoke", { method: "POST", body: text })).text()]);`,
    ])));
    const waiting = new Map();
    let next = 0;
    carrier.onmessage = ({ data: [id, text] }) => {
      const answer = JSON.parse(text);
      const w = waiting.get(id);
      waiting.delete(id);
      if ("err" in answer) w.reject(answer.err);
      else w.resolve(answer.ok);
    };
    globalThis.__calls = 0;
    const invoke = (cmd, args) => {
      if (cmd === "pick_path") return globalThis.__pickPath();
      globalThis.__calls++;
      const id = next++;
      carrier.postMessage([id, JSON.stringify({ cmd, args: args ?? {} })]);
      return new Promise((resolve, reject) => waiting.set(id, { resolve, reject }));
    };
    globalThis.__BRACKWIN__ = { invoke, listen: () => () => undefined };
    globalThis.__tasks = [];
    new PerformanceObserver((list) => {
      for (const e of list.getEntries()) globalThis.__tasks.push([e.startTime, e.duration]);
    }).observe({ type: "longtask", buffered: true });
  });
  return page;
}

const now = (page) => page.evaluate(() => performance.now());
const calls = (page) => page.evaluate(() => globalThis.__calls);

// Waits by plain selectors and a slow poll: role queries over a page of 200 rows are long tasks of their own.
const importButton = (page) => page.locator("main .sticky-foot button.primary");
const complete = (page) =>
  page.waitForFunction(() => [...document.querySelectorAll("main h2, main h3")].some((h) => h.textContent === "Import complete"), null, {
    polling: 250, ...wait,
  });

/**
 * A trace of the page's own thread (chromium's), from now until `stop`: the long-task observer does not
 * see every block (a layout forced by a pointer move is none of its tasks), the trace's top-level tasks
 * are all of them. `stop` gives each task's start and length in ms, and the time of each `mark` made meanwhile.
 */
async function mainThreadTrace(page) {
  const cdp = await page.context().newCDPSession(page);
  const events = [];
  cdp.on("Tracing.dataCollected", ({ value }) => events.push(...value));
  await cdp.send("Tracing.start", {
    categories: "toplevel,devtools.timeline,disabled-by-default-devtools.timeline", transferMode: "ReportEvents",
  });
  return {
    mark: (name) => page.evaluate((n) => console.timeStamp(n), name),
    async stop() {
      const done = new Promise((resolve) => cdp.once("Tracing.tracingComplete", resolve));
      await cdp.send("Tracing.end");
      await done;
      await cdp.detach();
      const mains = new Set(events.filter((e) => e.name === "thread_name" && e.args.name === "CrRendererMain").map((e) => `${e.pid}:${e.tid}`));
      const onMain = events.filter((e) => mains.has(`${e.pid}:${e.tid}`));
      const tasks = onMain
        .filter((e) => e.ph === "X" && (e.name === "RunTask" || e.name === "ThreadControllerImpl::RunTask"))
        .map((e) => [e.ts / 1000, e.dur / 1000]);
      const marks = new Map(onMain.filter((e) => e.name === "TimeStamp").map((e) => [e.args.data.message, e.ts / 1000]));
      return { tasks, marks };
    },
  };
}

/** The longest of the traced tasks that started between two trace times, and how many went over 100 ms. */
function tracedLong(tasks, from, to) {
  const inside = tasks.filter(([start]) => start >= from && start < to);
  return { longestMs: Math.round(Math.max(0, ...inside.map(([, d]) => d))), over100: inside.filter(([, d]) => d > 100).length };
}

/** The longest task that started between two page times, and how many went over 100 ms. */
async function longTasks(page, from, to) {
  const tasks = (await page.evaluate(() => globalThis.__tasks)).filter(([start]) => start >= from && start < to);
  return { longestTaskMs: Math.round(Math.max(0, ...tasks.map(([, d]) => d))), tasksOver100: tasks.filter(([, d]) => d > 100).length };
}

const dir = tempDir();
const current = { host: null };
const server = await serveDist(process.env.MEASURE_DIST, { invoke: (cmd, args) => current.host.invoke(cmd, args) });
const browser = await launchBrowser();
try {
  console.log(JSON.stringify({ bench: "machine", cores: availableParallelism() }));
  for (const [format, text] of [["ofx", ofx(rows)], ["csv", csv(rows)]]) {
    const file = join(dir, `statement.${format}`);
    writeFileSync(file, text);
    const host = (current.host = startHost(join(dir, `${format}.sqlite3`)));
    const page = await desktopPage(browser.context, { path: null });
    await page.goto(server.url);
    await page.getByRole("heading", { name: "Welcome to Brackwin" }).waitFor(wait);
    await page.locator(".sidebar nav.views button", { hasText: "Import" }).click();
    const t0 = Date.now();
    const trace = await mainThreadTrace(page);
    await trace.mark("read");
    const p0 = await now(page);
    const c0 = await calls(page);
    await page.getByLabel("Import file").setInputFiles(file);
    if (format === "csv") await page.getByRole("button", { name: "Preview" }).click(wait);
    await importButton(page).waitFor(wait);
    const toPreview = Date.now() - t0;
    const p1 = await now(page);
    const c1 = await calls(page);
    await trace.mark("commit");
    await importButton(page).click();
    await complete(page);
    const total = Date.now() - t0;
    const p2 = await now(page);
    const c2 = await calls(page);
    await trace.mark("end");
    const { tasks, marks } = await trace.stop();
    const tracedReading = tracedLong(tasks, marks.get("read"), marks.get("commit"));
    const tracedCommitting = tracedLong(tasks, marks.get("commit"), marks.get("end"));
    const reading = await longTasks(page, p0, p1);
    const committing = await longTasks(page, p1, p2);
    console.log(JSON.stringify({
      bench: "window_import", format, rows, toPreviewMs: toPreview, toCommittedMs: total,
      longestTaskMs: Math.max(reading.longestTaskMs, committing.longestTaskMs),
      tasksOver100: reading.tasksOver100 + committing.tasksOver100,
      previewLongestTaskMs: reading.longestTaskMs, commitLongestTaskMs: committing.longestTaskMs,
      previewBridgeCalls: c1 - c0, commitBridgeCalls: c2 - c1,
      tracedPreviewLongestMs: tracedReading.longestMs, tracedCommitLongestMs: tracedCommitting.longestMs,
      tracedOver100: tracedReading.over100 + tracedCommitting.over100,
    }));
    await page.close();
    await host.close();
  }
  if (largeRows > 0) {
    const file = join(dir, "large.qif");
    writeFileSync(file, qif(largeRows));
    const host = (current.host = startHost(join(dir, "large.sqlite3")));
    const page = await desktopPage(browser.context, { path: file });
    await page.goto(server.url);
    await page.getByRole("heading", { name: "Welcome to Brackwin" }).waitFor(wait);
    await page.locator(".sidebar nav.views button", { hasText: "Import" }).click();
    const t0 = Date.now();
    await page.getByRole("button", { name: "Large QIF file (100k+ transactions)…" }).click();
    await page.getByText(/^[\d,]+ transactions · checked in/).waitFor(wait);
    await page.locator("tbody tr").first().waitFor(wait);
    const toSummary = Date.now() - t0;
    const t1 = Date.now();
    await importButton(page).click();
    await complete(page);
    console.log(JSON.stringify({ bench: "window_large_qif", rows: largeRows, toSummaryMs: toSummary, commitMs: Date.now() - t1 }));
    await page.close();
    await host.close();
  }
} finally {
  await browser.close();
  await server.close();
  rmSync(dir, { recursive: true, force: true });
}
