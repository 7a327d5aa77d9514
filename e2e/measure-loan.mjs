// Measurement, not a test: keystroke to paint on the loan screen in headless
// chromium (browser mode), with schedules of 360 payments (30 years monthly) and
// 5,200 payments (100 years weekly). Each key changes the interest rate (a digit
// typed, then erased), so every key gives a new schedule. Two figures per key:
// until the frame that shows the typed text and the new figures, and until the
// frame that shows the schedule table's new rows. MEASURE_KEYS keys are measured
// after MEASURE_WARMUP keys, whose figures are printed apart.
// Usage: node e2e/measure-loan.mjs   (after npm run build)
import { launchBrowser, serveDist } from "./harness.mjs";

const keys = Number(process.env.MEASURE_KEYS ?? 30);
const warmup = Number(process.env.MEASURE_WARMUP ?? 10);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const stats = (xs) => `median ${median(xs).toFixed(1)} ms, max ${Math.max(...xs).toFixed(1)} ms`;

const server = await serveDist();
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
    window.addEventListener("keydown", () => {
      globalThis.__pending = performance.now();
      globalThis.__firstSeen = false;
    }, { capture: true });
  });

  for (const [label, perYear, years, rows] of [["monthly", "12", "30", 360], ["weekly", "52", "100", 5200]]) {
    await page.locator(".loan-form select").first().selectOption(perYear);
    await page.getByRole("textbox", { name: "Years", exact: true }).fill(years);
    // Rounding can end a schedule a few payments early: the figure says how many rows there are.
    const count = page.locator(".loan-figures").getByText(/^\d+ payments$/);
    await page.waitForFunction((n) => /^(\d+) payments$/.exec(document.querySelector(".loan-figures")?.innerText.split("\n").find((l) => l.endsWith(" payments")) ?? "")?.[1] > n * 0.99, rows, { timeout: 60_000 });
    const actual = Number((await count.innerText()).split(" ")[0]);
    const rate = page.getByLabel("Interest rate");
    await rate.focus();
    await page.keyboard.press("End");
    // The first keys after a new term also pay for compiling and first layouts; they are reported apart.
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
    const [, coldTable] = await typeKeys(warmup);
    const [first, table] = await typeKeys(keys);
    console.log(`loan screen, ${actual.toLocaleString("en-US")} payments (${label}): key to paint of the field and figures ${stats(first)}; key to paint of the new schedule table ${stats(table)} (${table.length} keys; the ${warmup} keys before them: ${stats(coldTable)})`);
  }
  await page.close();
} finally {
  await browser.close();
  await server.close();
}
