// Measurement, not a test: keystroke to paint on the loan screen in headless
// chromium (browser mode), with schedules of 360 payments (30 years monthly) and
// 5,200 payments (100 years weekly). Each key changes the interest rate (a digit
// typed, then erased), so every key gives a new schedule. Three figures per key,
// each from the key event's own time stamp (when the browser took the key in):
// - until the page has painted the frame that shows the typed text and the new
//   figures, and until it has painted the frame that shows the schedule table's
//   new rows (a frame counts as painted when a task queued from its
//   animation-frame callback runs, which waits behind any task queued before it,
//   such as a render deferred to after the frame);
// - until chromium presented the first frame after the key on screen, from its
//   own input-latency trace (EventLatency, the figure its Interaction to Next
//   Paint stands on); that frame holds the table when the two figures above agree.
// The figure held against the 16 ms (360 payments) and 50 ms (5,200) targets is
// the last: it is what reaches the screen. The first two end when the page's
// main thread has painted, before chromium rasters, composites and presents the
// frame. A bare text field typed into in the same browser gives the floor of that
// pipeline (waiting for the next frame, software raster and compositing in
// headless chromium), which no page can go below; it is printed last.
// MEASURE_KEYS keys per term are measured after MEASURE_WARMUP keys typed into
// each term first, whose figures are printed apart. MEASURE_DIST serves another build
// of the page (default dist/); several, comma-separated, are measured in the same
// browser in turn, MEASURE_ROUNDS blocks of keys each per term, so an older and a newer
// build meet the same load.
// Usage: node e2e/measure-loan.mjs   (after npm run build)
import { availableParallelism, loadavg } from "node:os";
import { launchBrowser, serveDist } from "./harness.mjs";

const keys = Number(process.env.MEASURE_KEYS ?? 30);
const warmup = Number(process.env.MEASURE_WARMUP ?? 20);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const stats = (xs) => (xs.length ? `median ${median(xs).toFixed(1)} ms, max ${Math.max(...xs).toFixed(1)} ms` : "none");

/**
 * Chromium's key-press-to-presentation latencies (ms) of the keys pressed while `run` runs, and the
 * stages that its trace splits each into (waiting for the next frame, the frame's main-thread work,
 * raster, drawing and presenting), by name.
 */
async function presentedLatencies(page, run) {
  const cdp = await page.context().newCDPSession(page);
  const events = [];
  cdp.on("Tracing.dataCollected", ({ value }) => events.push(...value));
  const complete = new Promise((done) => cdp.once("Tracing.tracingComplete", done));
  await cdp.send("Tracing.start", { categories: "-*,input", transferMode: "ReportEvents" });
  const result = await run();
  // The last key's frame may reach the screen after the page saw it painted.
  await page.waitForTimeout(200);
  await cdp.send("Tracing.end");
  await complete;
  await cdp.detach();
  // The async begin and end of one EventLatency, and of each of its stages, share an id within a process.
  const idOf = (e) => `${e.pid}:${e.id2?.local ?? e.id}`;
  const spans = events.filter((e) => e.ph === "b" || e.ph === "e").sort((a, b) => a.ts - b.ts);
  const keyIds = new Set(
    spans.filter((e) => e.name === "EventLatency" && e.args?.event_latency?.event_type === "KEY_PRESSED").map(idOf),
  );
  const begins = new Map();
  const latencies = [];
  const stages = new Map();
  for (const e of spans) {
    const id = idOf(e);
    if (!keyIds.has(id)) continue;
    const span = `${id}:${e.name}`;
    if (e.ph === "b") begins.set(span, e.ts);
    else if (begins.has(span)) {
      const ms = (e.ts - begins.get(span)) / 1000;
      begins.delete(span);
      if (e.name === "EventLatency") latencies.push(ms);
      else stages.set(e.name, [...(stages.get(e.name) ?? []), ms]);
    }
  }
  return [result, latencies, stages];
}

const builds = (process.env.MEASURE_DIST || "").split(",").filter(Boolean);
if (builds.length === 0) builds.push("");
const rounds = Number(process.env.MEASURE_ROUNDS ?? 3);
const servers = [];
const browser = await launchBrowser();
try {
  const pages = [];
  for (const build of builds) {
    const server = await serveDist(build || undefined);
    servers.push(server);
    const page = await browser.context.newPage();
    await page.goto(`${server.url}?empty`);
    await page.getByRole("button", { name: "Loan calculator" }).click();
    await page.getByLabel("Loan amount").fill("200000");
    await page.getByLabel("Interest rate").fill("6.5");
    await page.evaluate(() => {
      globalThis.__first = [];
      globalThis.__table = [];
      const afterPaint = (list, t0) => requestAnimationFrame(() => setTimeout(() => list.push(performance.now() - t0), 0));
      new MutationObserver((records) => {
        const t0 = globalThis.__pending;
        if (t0 === undefined) return;
        if (!globalThis.__firstSeen) {
          globalThis.__firstSeen = true;
          afterPaint(globalThis.__first, t0);
        }
        if (records.some((r) => r.target instanceof Node && r.target.parentElement?.closest(".amort-table tbody"))) {
          globalThis.__pending = undefined;
          afterPaint(globalThis.__table, t0);
        }
      }).observe(document.querySelector(".scroll"), { subtree: true, childList: true, characterData: true, attributes: true });
      window.addEventListener("keydown", (e) => {
        globalThis.__pending = e.timeStamp;
        globalThis.__firstSeen = false;
      }, { capture: true });
    });
    pages.push({ page, name: build || "dist/" });
  }

  /** Sets the term and answers the schedule's row count (rounding can end it a few payments early). */
  const setTerm = async (page, perYear, years, rows) => {
    await page.bringToFront();
    await page.locator(".loan-form select").first().selectOption(perYear);
    await page.getByRole("textbox", { name: "Years", exact: true }).fill(years);
    const count = page.locator(".loan-figures").getByText(/^\d+ payments$/);
    await page.waitForFunction((n) => /^(\d+) payments$/.exec(document.querySelector(".loan-figures")?.innerText.split("\n").find((l) => l.endsWith(" payments")) ?? "")?.[1] > n * 0.99, rows, { timeout: 60_000 });
    return Number((await count.innerText()).split(" ")[0]);
  };
  /** Brings the page to the front with the caret at the end of the rate, before any key is timed. */
  const focusRate = async (page) => {
    await page.bringToFront();
    await page.getByLabel("Interest rate").focus();
    await page.keyboard.press("End");
  };
  /** Types `count` keys into the rate (a digit, then its erasure) and answers [field and figures, table] paints. */
  const typeKeys = async (page, count) => {
    await page.evaluate(() => {
      globalThis.__first = [];
      globalThis.__table = [];
    });
    for (let i = 0; i < count; i++) {
      await page.keyboard.press(i % 2 === 0 ? "1" : "Backspace");
      await page.waitForFunction((n) => globalThis.__table.length >= n, i + 1, { timeout: 30_000 });
    }
    return page.evaluate(() => [globalThis.__first, globalThis.__table]);
  };

  // The first keys after the page opens pay for compiling and first layouts for
  // many more keys than the first after a new term: both terms are typed into once
  // (the warm-up, reported apart) before either is measured.
  const terms = [["monthly", "12", "30", 360], ["weekly", "52", "100", 5200]];
  for (const [label, perYear, years, rows] of terms) {
    for (const { page, name } of pages) {
      const actual = await setTerm(page, perYear, years, rows);
      await focusRate(page);
      const [, coldTable] = await typeKeys(page, warmup);
      console.log(`${name}: warm-up, ${actual.toLocaleString("en-US")} payments (${label}): key to paint of the new schedule table ${stats(coldTable)} (${coldTable.length} keys)`);
    }
  }
  for (const [label, perYear, years, rows] of terms) {
    const figures = [];
    for (const { page } of pages) {
      const actual = await setTerm(page, perYear, years, rows);
      // A new term's first keys lay out its first rows: they are typed before the measured ones.
      await focusRate(page);
      await typeKeys(page, 4);
      figures.push({ actual, first: [], table: [], presented: [], stages: new Map() });
    }
    // Builds take turns, a block of keys each, so a change in the machine's load meets them all.
    for (let round = 0; round < rounds; round++) {
      for (const [i, { page }] of pages.entries()) {
        // An even number of keys leaves the rate as it was.
        const block = 2 * Math.ceil(keys / rounds / 2);
        await focusRate(page);
        const [[first, table], presented, stages] = await presentedLatencies(page, () => typeKeys(page, block));
        figures[i].first.push(...first);
        figures[i].table.push(...table);
        figures[i].presented.push(...presented);
        for (const [name, ms] of stages) figures[i].stages.set(name, [...(figures[i].stages.get(name) ?? []), ...ms]);
      }
    }
    for (const [i, { name }] of pages.entries()) {
      const { actual, first, table, presented, stages } = figures[i];
      console.log(
        `${name}: loan screen, ${actual.toLocaleString("en-US")} payments (${label}): key to paint of the field and figures ${stats(first)}; ` +
          `key to paint of the new schedule table ${stats(table)}; key to the first frame presented ${stats(presented)} ` +
          `(${table.length} keys, ${presented.length} traced)`,
      );
      // The stages most presented keys went through, in the order they end.
      const common = [...stages].filter(([, ms]) => ms.length * 2 >= presented.length);
      console.log(`  stages, median ms: ${common.map(([stage, ms]) => `${stage} ${median(ms).toFixed(1)}`).join(", ")}`);
    }
  }
  for (const { page } of pages) await page.close();

  const bare = await browser.context.newPage();
  await bare.setContent('<input aria-label="Bare" value="6.5" style="font: 13px sans-serif">');
  await bare.getByLabel("Bare").focus();
  await bare.keyboard.press("End");
  // Waited for as the loan screen's keys are (polling in animation frames), so both see alike frames.
  const typeBare = async (count) => {
    for (let i = 0; i < count; i++) {
      await bare.keyboard.press(i % 2 === 0 ? "1" : "Backspace");
      await bare.waitForFunction((v) => document.querySelector("input")?.value === v, i % 2 === 0 ? "6.51" : "6.5");
    }
  };
  await typeBare(warmup);
  const [, floor] = await presentedLatencies(bare, () => typeBare(keys));
  console.log(`a bare text field in the same browser: key to the first frame presented ${stats(floor)} (${floor.length} keys)`);
  await bare.close();
  console.log(`${availableParallelism()} cores, load ${loadavg().map((l) => l.toFixed(2)).join(" ")}`);
} finally {
  await browser.close();
  for (const server of servers) await server.close();
}
