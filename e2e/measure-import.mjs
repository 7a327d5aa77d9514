// Measures imports as the window runs them: the built page in headless chromium
// with the command host standing in for the window's bridge, on a real data file.
// A 100,000-row OFX and a 100,000-row CSV file from choosing the file to "Import
// complete" (with the longest main-thread task seen meanwhile), and a 1,000,000-row
// QIF file through the large-QIF screen from choosing the file to the summary on
// screen, then to its commit. Prints one JSON line per figure.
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

/** A page in desktop mode on the host; the file dialog answers `picked.path`. */
async function desktopPage(context, host, picked) {
  const page = await context.newPage();
  await page.exposeBinding("__hostInvoke", (_s, cmd, args) =>
    cmd === "pick_path" ? picked.path : host.invoke(cmd, args));
  await page.addInitScript(() => {
    globalThis.__BRACKWIN__ = { invoke: (cmd, args) => globalThis.__hostInvoke(cmd, args), listen: () => () => undefined };
    globalThis.__longest = 0;
    new PerformanceObserver((list) => {
      for (const e of list.getEntries()) globalThis.__longest = Math.max(globalThis.__longest, e.duration);
    }).observe({ type: "longtask", buffered: true });
  });
  return page;
}

const dir = tempDir();
const server = await serveDist();
const browser = await launchBrowser();
try {
  console.log(JSON.stringify({ bench: "machine", cores: availableParallelism() }));
  for (const [format, text] of [["ofx", ofx(rows)], ["csv", csv(rows)]]) {
    const file = join(dir, `statement.${format}`);
    writeFileSync(file, text);
    const host = startHost(join(dir, `${format}.sqlite3`));
    const page = await desktopPage(browser.context, host, { path: null });
    await page.goto(server.url);
    await page.getByRole("heading", { name: "Welcome to Brackwin" }).waitFor(wait);
    await page.locator(".sidebar nav.views button", { hasText: "Import" }).click();
    await page.evaluate(() => (globalThis.__longest = 0));
    const t0 = Date.now();
    await page.getByLabel("Import file").setInputFiles(file);
    if (format === "csv") await page.getByRole("button", { name: "Preview" }).click(wait);
    const importButton = page.locator("main").getByRole("button", { name: "Import", exact: true });
    await importButton.waitFor(wait);
    const toPreview = Date.now() - t0;
    await importButton.click();
    await page.getByRole("heading", { name: "Import complete" }).waitFor(wait);
    const total = Date.now() - t0;
    const longest = await page.evaluate(() => globalThis.__longest);
    console.log(JSON.stringify({ bench: "window_import", format, rows, toPreviewMs: toPreview, toCommittedMs: total, longestTaskMs: Math.round(longest) }));
    await page.close();
    await host.close();
  }
  if (largeRows > 0) {
    const file = join(dir, "large.qif");
    writeFileSync(file, qif(largeRows));
    const host = startHost(join(dir, "large.sqlite3"));
    const page = await desktopPage(browser.context, host, { path: file });
    await page.goto(server.url);
    await page.getByRole("heading", { name: "Welcome to Brackwin" }).waitFor(wait);
    await page.locator(".sidebar nav.views button", { hasText: "Import" }).click();
    const t0 = Date.now();
    await page.getByRole("button", { name: "Large QIF file (100k+ transactions)…" }).click();
    await page.getByText(/^[\d,]+ transactions · checked in/).waitFor(wait);
    await page.locator("tbody tr").first().waitFor(wait);
    const toSummary = Date.now() - t0;
    const t1 = Date.now();
    await page.locator("main").getByRole("button", { name: "Import", exact: true }).click();
    await page.getByRole("heading", { name: "Import complete" }).waitFor(wait);
    console.log(JSON.stringify({ bench: "window_large_qif", rows: largeRows, toSummaryMs: toSummary, commitMs: Date.now() - t1 }));
    await page.close();
    await host.close();
  }
} finally {
  await browser.close();
  await server.close();
  rmSync(dir, { recursive: true, force: true });
}
