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
// each term first, whose figures are printed apart; MEASURE_DIST serves another build of the page (default dist/),
// so two builds can be measured one after the other in the same conditions.
// Usage: node e2e/measure-loan.mjs   (after npm run build)
import { availableParallelism, loadavg } from "node:os";
import { launchBrowser, serveDist } from "./harness.mjs";

const keys = Number(process.env.MEASURE_KEYS ?? 30);
const warmup = Number(process.env.MEASURE_WARMUP ?? 20);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const stats = (xs) => (xs.length ? `median ${median(xs).toFixed(1)} ms, max ${Math.max(...xs).toFixed(1)} ms` : "none");

/** Chromium's key-press-to-presentation latencies (ms) of the keys pressed while `run` runs. */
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
  // The async begin and end of one EventLatency share an id within a process.
  const begins = new Map();
  const latencies = [];
  for (const e of events.filter((e) => e.name === "EventLatency").sort((a, b) => a.ts - b.ts)) {
    const id = `${e.pid}:${e.id2?.local ?? e.id}`;
    if (e.ph === "b" && e.args?.event_latency?.event_type === "KEY_PRESSED") begins.set(id, e.ts);
    else if (e.ph === "e" && begins.has(id)) {
      latencies.push((e.ts - begins.get(id)) / 1000);
      begins.delete(id);
    }
  }
  return [result, latencies];
}

const server = await serveDist(process.env.MEASURE_DIST || undefined);
const browser = await launchBrowser();
try {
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

  // The first keys after the page opens pay for compiling and first layouts for
  // many more keys than the first after a new term: both terms are typed into once
  // (the warm-up, reported apart) before either is measured.
  const terms = [["monthly", "12", "30", 360], ["weekly", "52", "100", 5200]];
  for (const [pass, [label, perYear, years, rows]] of [...terms.map((t) => ["warm-up", t]), ...terms.map((t) => ["measured", t])]) {
    await page.locator(".loan-form select").first().selectOption(perYear);
    await page.getByRole("textbox", { name: "Years", exact: true }).fill(years);
    // Rounding can end a schedule a few payments early: the figure says how many rows there are.
    const count = page.locator(".loan-figures").getByText(/^\d+ payments$/);
    await page.waitForFunction((n) => /^(\d+) payments$/.exec(document.querySelector(".loan-figures")?.innerText.split("\n").find((l) => l.endsWith(" payments")) ?? "")?.[1] > n * 0.99, rows, { timeout: 60_000 });
    const actual = Number((await count.innerText()).split(" ")[0]);
    const rate = page.getByLabel("Interest rate");
    await rate.focus();
    await page.keyboard.press("End");
    const typeKeys = async (count) => {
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
    const payments = `${actual.toLocaleString("en-US")} payments (${label})`;
    if (pass === "warm-up") {
      const [, coldTable] = await typeKeys(warmup);
      console.log(`warm-up, ${payments}: key to paint of the new schedule table ${stats(coldTable)} (${coldTable.length} keys)`);
      continue;
    }
    // A new term's first keys lay out its first rows: they are typed before the measured ones.
    await typeKeys(4);
    const [[first, table], presented] = await presentedLatencies(page, () => typeKeys(keys));
    console.log(
      `loan screen, ${payments}: key to paint of the field and figures ${stats(first)}; ` +
        `key to paint of the new schedule table ${stats(table)}; key to the first frame presented ${stats(presented)} ` +
        `(${table.length} keys, ${presented.length} traced)`,
    );
  }
  await page.close();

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
  await server.close();
}
