// Shared by the browser end-to-end tests and the measurement scripts: the built
// page served on localhost, Debian's chromium driven by playwright-core (never a
// downloaded browser), and the real back end's command host on a real data file,
// which can stand in for the window's bridge so the page boots on that file.
import { spawn } from "node:child_process";
import { createServer } from "node:http";
import { existsSync, mkdtempSync, readFileSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, extname, join, normalize, resolve } from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

export const root = resolve(dirname(fileURLToPath(import.meta.url)), "..");
const types = {
  ".html": "text/html; charset=utf-8", ".js": "text/javascript", ".css": "text/css", ".wasm": "application/wasm",
  ".svg": "image/svg+xml", ".json": "application/json",
};

/**
 * Serves dist/ on 127.0.0.1 at a free port; answers { url, close }. With a host, a POST to /invoke carries
 * {cmd, args} as JSON text to it and answers its result as JSON text, as the window's bridge does.
 */
export async function serveDist(dist = join(root, "dist"), host = null) {
  if (!existsSync(join(dist, "index.html"))) throw new Error(`no built page in ${dist}: run npm run build`);
  const server = createServer((req, res) => {
    if (host && req.method === "POST" && req.url === "/invoke") {
      const body = [];
      req.on("data", (c) => body.push(c));
      req.on("end", () => {
        const { cmd, args } = JSON.parse(Buffer.concat(body).toString("utf8"));
        host.invoke(cmd, args).then(
          (ok) => res.end(JSON.stringify({ ok: ok ?? null })),
          (e) => res.end(JSON.stringify({ err: e instanceof Error ? e.message : String(e) })),
        );
      });
      return;
    }
    const path = normalize(decodeURIComponent(new URL(req.url ?? "/", "http://x").pathname));
    let file = join(dist, path);
    if (!file.startsWith(dist) || !existsSync(file) || statSync(file).isDirectory()) file = join(dist, "index.html");
    res.writeHead(200, { "content-type": types[extname(file)] ?? "application/octet-stream" });
    res.end(readFileSync(file));
  });
  await new Promise((done) => server.listen(0, "127.0.0.1", done));
  const { port } = server.address();
  return { url: `http://127.0.0.1:${port}/`, close: () => new Promise((done) => server.close(done)) };
}

/** Headless chromium with a fresh profile; answers { context, close }. */
export async function launchBrowser() {
  const profile = mkdtempSync(join(tmpdir(), "brackwin-chromium-"));
  // A home of the profile's own: chromium keeps its crash reports and dconf its settings in the user's home.
  const home = join(profile, "home");
  const context = await chromium.launchPersistentContext(join(profile, "profile"), {
    executablePath: "/usr/bin/chromium",
    headless: true,
    env: {
      ...process.env,
      HOME: home,
      XDG_CONFIG_HOME: join(home, ".config"),
      XDG_CACHE_HOME: join(home, ".cache"),
      XDG_DATA_HOME: join(home, ".local/share"),
    },
    args: [
      "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
      "--disable-background-networking", "--disable-component-update", "--disable-sync",
    ],
    viewport: { width: 1360, height: 860 },
  });
  return {
    context,
    async close() {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

export function commandHostPath() {
  const path = process.env.BRACKWIN_COMMAND_HOST ?? join(root, "build", "command_host");
  if (!existsSync(path)) throw new Error(`no command host at ${path}: build it or set BRACKWIN_COMMAND_HOST`);
  return path;
}

/** The command host on `dbPath`, spoken to in JSON lines; answers { invoke, close }. */
/** `options.wrap`: a command line the host runs inside; `options.env`: more environment; `options.program`: another host. */
export function startHost(dbPath, options = {}) {
  const dataHome = mkdtempSync(join(tmpdir(), "brackwin-xdg-"));
  const [program, ...args] = [...(options.wrap ?? []), options.program ?? commandHostPath()];
  const child = spawn(program, args, {
    env: { ...process.env, VARNEL_DB: dbPath, XDG_DATA_HOME: dataHome, ...options.env },
    stdio: ["pipe", "pipe", "inherit"],
  });
  const waiting = [];
  createInterface({ input: child.stdout }).on("line", (line) => {
    if (!line.startsWith("{")) return; // PERF lines and the like
    if (line.startsWith('{"event"')) return;
    waiting.shift()?.(line);
  });
  const exited = new Promise((done) => child.on("close", done));
  let closing = false;
  // The answer line as it came: {"ok": …} or {"err": "…"}. A page left open may still call
  // after the host was closed: it gets an error answer.
  const invokeText = (cmd, args = {}) =>
    new Promise((resolve) => {
      if (closing) return resolve(JSON.stringify({ err: "the command host has closed" }));
      waiting.push(resolve);
      child.stdin.write(`${JSON.stringify({ cmd, args })}\n`);
    });
  return {
    invokeText,
    async invoke(cmd, args = {}) {
      const msg = JSON.parse(await invokeText(cmd, args));
      if (msg.err !== undefined) throw msg.err;
      return msg.ok ?? null;
    },
    async close() {
      closing = true;
      child.stdin.end();
      await exited;
      rmSync(dataHome, { recursive: true, force: true });
    },
  };
}

/**
 * A new page that boots as in the window, on the host's data file (call goto afterwards). Commands
 * and answers cross as JSON text over a loopback server of the page's own, about as cheaply as
 * through the window's bridge: playwright's bindings would copy a large answer for much longer
 * than the window ever spends, and measurements of the page would mostly time that copy.
 */
export async function bridgedPage(context, host) {
  const server = createServer((req, res) => {
    const body = [];
    req.on("data", (c) => body.push(c));
    req.on("end", () => {
      const { cmd, args } = JSON.parse(Buffer.concat(body).toString("utf8"));
      host.invokeText(cmd, args).then((line) => {
        res.writeHead(200, { "content-type": "application/json", "access-control-allow-origin": "*" });
        res.end(line);
      });
    });
  });
  await new Promise((done) => server.listen(0, "127.0.0.1", done));
  const url = `http://127.0.0.1:${server.address().port}/invoke`;
  const page = await context.newPage();
  page.on("close", () => {
    server.close();
    server.closeAllConnections();
  });
  await page.addInitScript((url) => {
    globalThis.__BRACKWIN__ = {
      invoke: async (cmd, args) => {
        const answer = await (await fetch(url, { method: "POST", body: JSON.stringify({ cmd, args: args ?? {} }) })).json();
        if ("ok" in answer) return answer.ok;
        throw answer.err;
      },
      listen: () => () => undefined,
    };
  }, url);
  return page;
}

/**
 * A data file whose schema the page itself made (it boots once on it), with a checking account
 * "Big" of `rows` transactions over 200 payees and 10 categories, and an empty "Savings".
 */
export async function buildDataFile(context, url, path, rows) {
  const host = startHost(path);
  const page = await bridgedPage(context, host);
  await page.goto(url);
  await page.getByText("Welcome to Brackwin").waitFor();
  await page.close();
  await host.invoke("db_exec", {
    sql: `INSERT INTO accounts (id, name, type) VALUES (1, 'Big', 'checking'), (2, 'Savings', 'savings');
    WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10)
      INSERT INTO categories (id, name) SELECT i, 'Category ' || i FROM n;
    WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200)
      INSERT INTO payees (id, name) SELECT i, 'Payee ' || i FROM n;`,
  });
  await host.invoke("db_run", {
    sql: `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?)
     INSERT INTO transactions (id, account_id, date, payee_id, memo, amount, status)
     SELECT i, 1, date('2000-01-01', '+' || (i * 9000 / ?) || ' days'), 1 + i % 200,
       CASE WHEN i % 10 = 0 THEN 'Lunch' ELSE 'row ' || i END, (i % 20000) - 10000, CASE WHEN i % 3 = 0 THEN 'c' ELSE '' END
     FROM n`,
    params: [rows, rows],
  });
  await host.invoke("db_run", {
    sql: "INSERT INTO splits (txn_id, category_id, amount) SELECT id, 1 + id % 10, amount FROM transactions",
    params: [],
  });
  await host.close();
  return path;
}

export function tempDir(prefix = "brackwin-e2e-") {
  return mkdtempSync(join(tmpdir(), prefix));
}

/**
 * Runs `run(context, url, dir)` on the built page in a browser of its own with a fresh folder, prints `passLine`
 * when it answers, and takes the browser, the server and the folder down either way.
 */
export async function inBrowser(run, passLine) {
  const dir = tempDir();
  const server = await serveDist();
  const browser = await launchBrowser();
  try {
    await run(browser.context, server.url, dir);
    console.log(passLine);
  } finally {
    await browser.close();
    await server.close();
    rmSync(dir, { recursive: true, force: true });
  }
}

/**
 * A new page in browser mode on an empty database, on the Import screen; `errors` gathers the page's uncaught
 * errors, which a test expects to stay empty.
 */
export async function emptyImportScreen(context, url, wait) {
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(e.message));
  await page.goto(`${url}?empty`);
  await page.getByRole("heading", { name: "Welcome to Brackwin" }).waitFor(wait);
  await page.locator(".sidebar nav.views button", { hasText: "Import" }).click();
  await page.getByRole("heading", { level: 1, name: "Import" }).waitFor(wait);
  return { page, errors };
}

/**
 * Fills and sends the "Add account" dialog, from the first screen's "Start fresh" when `fresh` is set, else from
 * the sidebar's "+ Add account"; answers once the dialog has closed. Fields left out keep their defaults.
 */
export async function addAccount(page, { name, type, balance, owed, fresh = false }) {
  await page.getByRole("button", fresh ? { name: /Start fresh/ } : { name: "+ Add account" }).click();
  const dialog = page.getByRole("dialog", { name: "Add account" });
  await dialog.getByLabel("Name").fill(name);
  if (type) await dialog.getByLabel("Type").selectOption(type);
  if (balance) await dialog.getByLabel("Opening balance").fill(balance);
  if (owed) await dialog.getByLabel("Amount owed").fill(owed);
  await dialog.getByRole("button", { name: "Add" }).click();
  await dialog.waitFor({ state: "detached", timeout: 30_000 });
}

/** Waits up to 30 s until the sidebar's text as drawn (its balances) matches `pattern`. */
export async function sidebarShows(page, pattern) {
  await page.waitForFunction(
    ([source, flags]) => new RegExp(source, flags).test(document.querySelector(".sidebar")?.innerText ?? ""),
    [pattern.source, pattern.flags],
    { timeout: 30_000 },
  );
}
