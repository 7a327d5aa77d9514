// End-to-end test of bank sync in headless chromium on a real data file through
// the real back end (the command host standing in for the window's bridge): a
// setup token pasted into the Import screen's card is claimed from a local HTTPS
// server (its test authority handed only to the host), the Access URL goes into a
// keyring daemon on a private session bus, and the download is previewed and
// imported as one step; the rows and the last-sync mark are read back.
// Usage: node e2e/banksync.e2e.mjs [screenshot folder]
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { existsSync, mkdirSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { addAccount, bridgedPage, launchBrowser, root, serveDist, startHost, tempDir } from "./harness.mjs";

const wait = { timeout: 30_000 };
const artefacts = process.argv[2];
if (artefacts) mkdirSync(artefacts, { recursive: true });
const support = join(root, "backend", "tests", "support");

async function startTlsServer(dir) {
  const routes = join(dir, "routes.json");
  const python = existsSync("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
  const child = spawn(python, [join(support, "tls_test_server.py"), "--dir", dir, "--routes", routes], {
    stdio: ["pipe", "pipe", "inherit"],
  });
  const line = await new Promise((done, fail) => {
    child.once("close", () => fail(new Error("the test HTTPS server ended at start")));
    createInterface({ input: child.stdout }).once("line", done);
  });
  const { port, ca } = JSON.parse(line);
  const exited = new Promise((done) => child.on("close", done));
  return {
    port,
    ca,
    setRoutes: (r) => writeFileSync(routes, JSON.stringify(r)),
    close: async () => {
      child.stdin.end();
      await exited;
    },
  };
}

const dir = tempDir();
const tls = await startTlsServer(dir);
const server = await serveDist();
const browser = await launchBrowser();
const password = "E2eBridgePass";
try {
  const access = `https://bridge:${password}@127.0.0.1:${tls.port}/simplefin`;
  const day = 1_733_800_000;
  tls.setRoutes({
    "POST /claim": { body: access },
    "GET /simplefin/accounts": {
      body: JSON.stringify({
        accounts: [
          {
            id: "A1",
            name: "Checking",
            conn_name: "First Bank",
            currency: "USD",
            balance: "87.66",
            "balance-date": day,
            transactions: [
              { id: "T1", posted: day, amount: "-12.34", payee: "Coffee", description: "COFFEE 1" },
              { id: "T2", posted: day, amount: "100.00", description: "Payroll" },
              { id: "T3", posted: day, amount: "-1.00", description: "Pending", pending: true },
            ],
          },
        ],
      }),
    },
  });
  const path = join(dir, "banksync.sqlite3");
  const host = startHost(path, {
    wrap: ["sh", join(support, "private_keyring.sh"), "daemon"],
    env: { BRACKWIN_TEST_CA_FILE: tls.ca },
  });
  const page = await bridgedPage(browser.context, host);
  const errors = [];
  page.on("pageerror", (e) => errors.push(e.message));
  await page.goto(server.url);
  await addAccount(page, { name: "Wallet", fresh: true });
  await page.getByRole("button", { name: "Import", exact: true }).click();

  const token = Buffer.from(`https://127.0.0.1:${tls.port}/claim`).toString("base64");
  await page.getByLabel("SimpleFIN setup token").fill(token);
  await page.getByRole("button", { name: "Connect" }).click();
  await page.getByText("🔒 The SimpleFIN access key is kept in your system keychain, not in the data file.").waitFor(wait);
  if (artefacts) await page.screenshot({ path: join(artefacts, "bank-sync-card.png") });
  await page.getByRole("button", { name: "Download new transactions" }).click();
  await page.getByText("SimpleFIN Bridge", { exact: true }).waitFor(wait);
  await page.getByText("2 transactions · 2 selected").waitFor(wait);
  if (artefacts) await page.screenshot({ path: join(artefacts, "bank-sync-preview.png") });
  await page.locator("main").getByRole("button", { name: "Import", exact: true }).click();
  await page.getByRole("heading", { name: "Import complete" }).waitFor(wait);

  const rows = await host.invoke("db_query", {
    sql: "SELECT t.date, t.amount, p.name AS payee FROM transactions t LEFT JOIN payees p ON p.id = t.payee_id ORDER BY t.amount",
    params: [],
  });
  assert.deepEqual(rows.map((r) => [r.date, r.amount, r.payee]), [
    ["2024-12-10", -1234, "Coffee"],
    ["2024-12-10", 10000, "Payroll"],
  ]);
  const meta = await host.invoke("db_query", { sql: "SELECT key, value FROM meta WHERE key LIKE '%simplefin%' ORDER BY key", params: [] });
  assert.deepEqual(meta.map((m) => m.key), ["secret:simplefin_store", "simplefin:last_sync"]);
  assert.equal(meta[0].value, "keychain");
  assert.ok(Math.abs(Number(meta[1].value) - Date.now() / 1000) < 600, "last sync is now");
  assert.deepEqual(errors, []);
  await host.close();
  console.log("PASS bank sync: token claimed into the keyring, download previewed and imported, last sync set");
} finally {
  await browser.close();
  await server.close();
  await tls.close();
  rmSync(dir, { recursive: true, force: true });
}
