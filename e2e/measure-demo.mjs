// Measurement, not a test: browser mode's start to its first painted screen. The
// built page is opened in a fresh headless chromium (nothing cached) with demo
// data as of a fixed day; screenshots are taken one after another from the
// moment the navigation starts until the register's rows are shown and the
// screen has settled. The time is that of the first screenshot identical to the
// settled screen (a screenshot shows what was painted; a mark would only show
// that code ran). Each screenshot takes a few tens of milliseconds, which bounds
// the resolution; that interval is reported beside the figure.
// Usage: node e2e/measure-demo.mjs   (MEASURE_RUNS, default 5)
import { availableParallelism, loadavg } from "node:os";
import { launchBrowser, serveDist } from "./harness.mjs";

const runs = Number(process.env.MEASURE_RUNS ?? 5);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const options = { animations: "disabled", caret: "hide" };

async function once(url) {
  const browser = await launchBrowser();
  try {
    const page = await browser.context.newPage();
    const shots = [];
    const t0 = performance.now();
    await page.goto(`${url}?today=2025-06-15`, { waitUntil: "commit" });
    const rows = page.locator(".rows > .row");
    let shownAt = null;
    while (shownAt === null || performance.now() - shownAt < 1500) {
      const buffer = await page.screenshot(options);
      shots.push({ t: performance.now() - t0, buffer });
      if (shownAt === null && (await rows.count()) > 0) shownAt = performance.now();
      if (performance.now() - t0 > 120_000) throw new Error("the register did not show within two minutes");
    }
    const settled = await page.screenshot(options);
    const first = shots.findIndex((s) => s.buffer.equals(settled));
    if (first < 0) throw new Error("the screen never settled");
    const gap = first > 0 ? shots[first].t - shots[first - 1].t : shots[0].t;
    return { painted: shots[first].t, gap, shots: shots.length };
  } finally {
    await browser.close();
  }
}

const server = await serveDist();
try {
  const results = [];
  for (let i = 0; i < runs; i++) results.push(await once(server.url));
  console.log(JSON.stringify({
    measure: "browser_mode_start_to_painted_register", day: "2025-06-15", runs,
    medianMs: Math.round(median(results.map((r) => r.painted))), minMs: Math.round(Math.min(...results.map((r) => r.painted))),
    maxMs: Math.round(Math.max(...results.map((r) => r.painted))), medianShotIntervalMs: Math.round(median(results.map((r) => r.gap))),
    cores: availableParallelism(), load1: loadavg()[0].toFixed(1),
  }));
} finally {
  await server.close();
}
