// Measurement, not a test: keystroke to paint on the loan screen in headless
// chromium (browser mode), with schedules of 360 payments (30 years monthly) and
// 5,200 payments (100 years weekly). Each key changes the interest rate (a digit
// typed, then erased), so every key gives a new schedule. Per key, from chromium's
// own input-latency trace (EventLatency, the figure its Interaction to Next Paint
// stands on), counting only the keys typed here and each once:
// - key to main-thread paint: until the renderer's main thread has handled the key
//   and painted the frame that holds its change (the frame's commit starts);
// - key to presented: until that frame was presented on screen. This is what the
//   user sees and what the 16 ms (360 payments) and 50 ms (5,200) targets are held
//   against; the stages it splits into are printed beside it.
// The page's own check that the typed text, the figures and the schedule table
// changed in one frame (a MutationObserver, painted frames counted by a task
// queued from an animation-frame callback) is printed as "same frame" per key.
// A bare text field typed into in the same browser, in turn with the loan screens,
// gives the floor of that pipeline (waiting for the next frame, software raster and
// compositing in headless chromium), which no page can go below.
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
/** Microseconds on the monotonic clock, the clock of chromium's trace time stamps on Linux. */
const clock = () => Number(process.hrtime.bigint() / 1000n);

/**
 * Traces the keys that `typeKeys` presses, which answers when it sent each (`clock()`); answers per key
 * { presented, painted } in ms and the presented key's stages by name. A key press can make several
 * input events (a key down and its character): each key counts once, from its first event to the frame
 * that showed the last one, so keys of other pages or events never pressed here are left out.
 */
async function traceKeys(page, typeKeys) {
  const cdp = await page.context().newCDPSession(page);
  const events = [];
  cdp.on("Tracing.dataCollected", ({ value }) => events.push(...value));
  const complete = new Promise((done) => cdp.once("Tracing.tracingComplete", done));
  await cdp.send("Tracing.start", { categories: "-*,input", transferMode: "ReportEvents" });
  const sent = await typeKeys();
  // The last key's frame may reach the screen after the page saw it painted.
  await page.waitForTimeout(200);
  await cdp.send("Tracing.end");
  await complete;
  await cdp.detach();
  // The async begin and end of one EventLatency, and of each of its stages, share an id within a process.
  const idOf = (e) => `${e.pid}:${e.id2?.local ?? e.id}`;
  // At one time stamp a latency opens before its stages and closes after them.
  const order = (e) => (e.name !== "EventLatency" ? 1 : e.ph === "b" ? 0 : 2);
  const spans = events.filter((e) => e.ph === "b" || e.ph === "e").sort((a, b) => a.ts - b.ts || order(a) - order(b));
  // An id is used again once its latency has ended: each begin opens a new record.
  const open = new Map();
  const latencies = [];
  for (const e of spans) {
    const id = idOf(e);
    if (e.name === "EventLatency" && e.ph === "b") {
      const keyPress = e.args?.event_latency?.event_type === "KEY_PRESSED";
      if (keyPress) open.set(id, { begin: e.ts, end: undefined, stages: new Map(), started: new Map() });
      else open.delete(id);
      continue;
    }
    const l = open.get(id);
    if (!l) continue;
    if (e.name === "EventLatency") {
      l.end = e.ts;
      latencies.push(l);
      open.delete(id);
    } else if (e.ph === "b") l.started.set(e.name, e.ts);
    else if (l.started.has(e.name)) l.stages.set(e.name, { begin: l.started.get(e.name), end: e.ts });
  }
  const perKey = sent.map(() => []);
  for (const l of latencies) {
    const i = sent.findLastIndex((t) => t <= l.begin);
    if (i >= 0) perKey[i].push(l);
  }
  const figures = [];
  const stages = new Map();
  for (const ls of perKey) {
    if (ls.length === 0) continue;
    const begin = Math.min(...ls.map((l) => l.begin));
    const last = ls.reduce((a, b) => (b.end > a.end ? b : a));
    const commit = last.stages.get("Commit")?.begin;
    figures.push({ presented: (last.end - begin) / 1000, painted: commit === undefined ? undefined : (commit - begin) / 1000 });
    for (const [name, { begin: b, end }] of last.stages) stages.set(name, [...(stages.get(name) ?? []), (end - b) / 1000]);
  }
  return [figures, stages];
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
  /** Types `count` keys into the rate (a digit, then its erasure), each once the page painted the last; answers when each was sent. */
  const typeKeys = async (page, count) => {
    await page.evaluate(() => {
      globalThis.__first = [];
      globalThis.__table = [];
    });
    const sent = [];
    for (let i = 0; i < count; i++) {
      sent.push(clock());
      await page.keyboard.press(i % 2 === 0 ? "1" : "Backspace");
      await page.waitForFunction((n) => globalThis.__table.length >= n, i + 1, { timeout: 30_000 });
    }
    return sent;
  };
  /** The page's own paints of the last keys: [field and figures, table] in ms from each key's time stamp. */
  const pagePaints = (page) => page.evaluate(() => [globalThis.__first, globalThis.__table]);

  // The floor: a bare text field, whose keys are waited for as the loan screen's are.
  const bare = await browser.context.newPage();
  await bare.setContent('<input aria-label="Interest rate" value="6.5" style="font: 13px sans-serif">');
  await bare.evaluate(() => {
    globalThis.__first = [];
    globalThis.__table = [];
    const input = document.querySelector("input");
    input.addEventListener("keydown", (e) => (globalThis.__pending = e.timeStamp));
    input.addEventListener("input", () => {
      const t0 = globalThis.__pending;
      requestAnimationFrame(() => setTimeout(() => {
        globalThis.__first.push(performance.now() - t0);
        globalThis.__table.push(performance.now() - t0);
      }, 0));
    });
  });
  const floorPage = { page: bare, name: "a bare text field", bare: true };

  // The first keys after the page opens pay for compiling and first layouts for
  // many more keys than the first after a new term: both terms are typed into once
  // (the warm-up, reported apart) before either is measured.
  const terms = [["monthly", "12", "30", 360], ["weekly", "52", "100", 5200]];
  for (const [label, perYear, years, rows] of terms) {
    for (const { page, name } of pages) {
      const actual = await setTerm(page, perYear, years, rows);
      await focusRate(page);
      await typeKeys(page, warmup);
      const [, coldTable] = await pagePaints(page);
      console.log(`${name}: warm-up, ${actual.toLocaleString("en-US")} payments (${label}): key to paint of the new schedule table ${stats(coldTable)} (${coldTable.length} keys)`);
    }
  }
  await focusRate(bare);
  await typeKeys(bare, warmup);
  const block = 2 * Math.ceil(keys / rounds / 2);
  for (const [label, perYear, years, rows] of terms) {
    const measured = [...pages, floorPage];
    const figures = [];
    for (const { page, bare: isBare } of measured) {
      const actual = isBare ? 0 : await setTerm(page, perYear, years, rows);
      // A new term's first keys lay out its first rows: they are typed before the measured ones.
      await focusRate(page);
      await typeKeys(page, 4);
      figures.push({ actual, sameFrame: 0, pageTable: [], painted: [], presented: [], stages: new Map() });
    }
    // Builds and the bare field take turns, a block of keys each (an even number leaves the rate as it
    // was), so a change in the machine's load meets them all.
    for (let round = 0; round < rounds; round++) {
      for (const [i, { page }] of measured.entries()) {
        await focusRate(page);
        const [perKey, stages] = await traceKeys(page, () => typeKeys(page, block));
        const [first, table] = await pagePaints(page);
        const f = figures[i];
        f.sameFrame += table.filter((t, k) => Math.abs(t - first[k]) < 1).length;
        f.pageTable.push(...table);
        f.presented.push(...perKey.map((k) => k.presented));
        f.painted.push(...perKey.flatMap((k) => (k.painted === undefined ? [] : [k.painted])));
        for (const [name, ms] of stages) f.stages.set(name, [...(f.stages.get(name) ?? []), ...ms]);
      }
    }
    for (const [i, { name, bare: isBare }] of measured.entries()) {
      const { actual, sameFrame, pageTable, painted, presented, stages } = figures[i];
      const what = isBare ? `${name} (during the ${label} keys)` : `${name}: loan screen, ${actual.toLocaleString("en-US")} payments (${label})`;
      console.log(
        `${what}: key to main-thread paint ${stats(painted)}; key to presented ${stats(presented)} ` +
          `(${presented.length} of ${pageTable.length} keys traced` +
          (isBare ? ")" : `; the table changed in the key's own frame for ${sameFrame})`),
      );
      // The stages most presented keys went through, in the order they end.
      const common = [...stages].filter(([, ms]) => ms.length * 2 >= presented.length);
      console.log(`  stages, median ms: ${common.map(([stage, ms]) => `${stage} ${median(ms).toFixed(1)}`).join(", ")}`);
    }
  }
  for (const { page } of pages) await page.close();
  await bare.close();
  console.log(`${availableParallelism()} cores, load ${loadavg().map((l) => l.toFixed(2)).join(" ")}`);
} finally {
  await browser.close();
  for (const server of servers) await server.close();
}
