// Bank sync and quotes end to end on the real back end: a command host on a real
// data file sends every request through https_request to a local HTTPS server
// (its test authority handed only to that host), and keeps credentials in a
// keyring daemon on a private session bus, or finds no keyring at all. Last,
// no credential may be left in the data file, a backup or the host's output.
import { desktopBridge } from "../testing/desktopBridge";
import { existsSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { invokeCommand } from "../core/bridge";
import { makeDesktopDriver } from "../core/db/desktopDriver";
import type { Db } from "../core/db/db";
import { openDb } from "../core/schema/open";
import { commitImport } from "../import/commit";
import { matchImportAccounts } from "../import/accountMatch";
import { previewImport } from "../import/preview";
import { startCommandHost, tempDir, type CommandHost } from "../testing/commandHost";
import { privateKeyring, startTlsServer, type TlsServer } from "../testing/tlsServer";
import { httpClient } from "./http";
import { alphaVantageProvider, fetchDailyHistory, quoteTexts } from "./quotes";
import { openQuoteKeyStore, openSecretStore, readMetaValue, simpleFinSecretKeys } from "./secrets";
import { claimSimpleFin, downloadSimpleFin, readLastSync, simpleFinTexts, writeLastSync } from "./simplefin";

const password = "PassW0rdSecret";
const apiKey = "KEYabc123XYZ";
const now = 1_734_000_000;
const day = 86_400;

const accountsAnswer = {
  errlist: [{ msg: "<b>First Bank</b> needs\nattention", code: "con.auth" }],
  errors: ["ignored when errlist is there"],
  connections: [{ conn_id: "C1", name: "First Bank" }],
  accounts: [
    {
      id: "A1",
      name: "Checking",
      conn_id: "C1",
      currency: "USD",
      balance: "1234.56",
      "balance-date": 1_733_900_000,
      transactions: [
        { id: "T1", posted: 1_733_800_000, amount: "-12.34", payee: "Coffee", description: "COFFEE SHOP 123" },
        { id: "T2", posted: 0, transacted_at: 1_733_700_000, amount: "100.00", description: "Payroll" },
        { id: "T3", posted: 1_733_800_000, amount: "-5.00", description: "Still pending", pending: true },
        { id: "T4", posted: 1_733_800_000, amount: "12abc", description: "Bad" },
      ],
    },
    { id: "A2", name: "Card", conn_id: "C1", currency: "USD", balance: "oops", "balance-date": 1_733_900_000 },
  ],
};

function base64(text: string): string {
  return Buffer.from(text, "utf8").toString("base64");
}

/** Every file of a data file: the file, its journals and its backups folder. */
function dataFileBytes(dataFile: string): string {
  const parts: string[] = [];
  for (const f of [dataFile, `${dataFile}-wal`, `${dataFile}-journal`])
    if (existsSync(f)) parts.push(readFileSync(f).toString("latin1"));
  const backups = `${dataFile}.backups`;
  if (existsSync(backups))
    for (const name of readdirSync(backups)) parts.push(readFileSync(join(backups, name)).toString("latin1"));
  return parts.join("\n");
}

function backupCount(dataFile: string): number {
  const backups = `${dataFile}.backups`;
  return existsSync(backups) ? readdirSync(backups).length : 0;
}

describe("online services through the real back end", () => {
  let dir: string;
  let server: TlsServer;
  let hosts: CommandHost[] = [];

  beforeAll(async () => {
    dir = tempDir("brackwin-online-");
    server = await startTlsServer(dir);
  });

  afterAll(async () => {
    for (const h of hosts) await h.close();
    await server?.close();
    rmSync(dir, { recursive: true, force: true });
  });

  async function open(dataFile: string, keyring: "daemon" | "none"): Promise<{ host: CommandHost; db: Db }> {
    const host = startCommandHost(dataFile, { wrap: privateKeyring(keyring), env: { BRACKWIN_TEST_CA_FILE: server.ca } });
    hosts.push(host);
    desktopBridge.host = host;
    const db = await openDb(makeDesktopDriver(host.invoke.bind(host)));
    return { host, db };
  }

  async function close(host: CommandHost) {
    await host.close();
    hosts = hosts.filter((h) => h !== host);
  }

  const accessUrl = () => `https://bridgeuser:${password}@127.0.0.1:${server.origin.split(":")[2]}/simplefin`;
  const token = () => base64(`${server.origin}/claim`);

  it("connects, downloads, commits and fetches quotes with the credentials in the keyring", async () => {
    const dataFile = join(dir, "synced.sqlite3");
    const { host, db } = await open(dataFile, "daemon");
    // The server is the file's: the other test's requests may be in its log before this one's.
    const earlier = server.requests().length;
    const requests = () => server.requests().slice(earlier);
    server.setRoutes({
      "POST /claim": [{ body: `${accessUrl()}\n` }, { status: 403, body: "gone" }],
      "GET /simplefin/info": { body: JSON.stringify({ versions: ["1.0", "2.0"] }) },
      "GET /simplefin/accounts": { body: JSON.stringify(accountsAnswer) },
    });

    // Claim: the token (with line breaks pasted in) is claimed once; the Access URL goes to the keyring.
    const store = await openSecretStore(db);
    const pasted = token().replace(/(.{8})/g, "$1\n");
    await claimSimpleFin(httpClient, store, pasted);
    expect(await store.where()).toBe("keychain");
    expect(await readMetaValue(db, simpleFinSecretKeys.value)).toBeNull();
    expect(await store.get()).toBe(accessUrl());
    await expect(claimSimpleFin(httpClient, await openSecretStore(db), token())).rejects.toThrow(simpleFinTexts.used);
    expect(await store.get()).toBe(accessUrl());

    // Download from 90 days back, with the version the server offers and Basic credentials.
    const parsed = await downloadSimpleFin(db, httpClient, store, now);
    const sent = requests().filter((r) => r.target.startsWith("/simplefin/accounts"));
    expect(sent.map((r) => r.target)).toEqual([`/simplefin/accounts?version=2&start-date=${now - 90 * day}`]);
    expect(sent[0]!.headers.Authorization).toBe(`Basic ${base64(`bridgeuser:${password}`)}`);
    expect(requests().find((r) => r.target === "/simplefin/info")?.headers.Authorization).toBeUndefined();
    expect(parsed.warnings).toEqual([
      "First Bank needs attention",
      "First Bank – Checking: skipped transaction T4 (bad amount 12abc)",
      "First Bank – Card: skipped account (bad amount oops)",
    ]);
    expect(parsed.accounts).toHaveLength(1);
    const account = parsed.accounts[0]!;
    expect(account).toMatchObject({
      name: "First Bank – Checking",
      externalId: "sfin:C1:A1",
      currency: "USD",
      type: "checking",
      balance: { amount: 123456, date: "2024-12-11" },
    });
    expect(account.txns).toEqual([
      { date: "2024-12-10", amount: -1234, fitid: "sfin:T1", payee: "Coffee", memo: "COFFEE SHOP 123" },
      { date: "2024-12-08", amount: 10000, fitid: "sfin:T2", payee: "Payroll" },
    ]);

    // Commit as the import screen does: backup first, then one "Bank sync" step that also moves last_sync.
    await invokeCommand("pre_import_backup");
    const preview = await previewImport(db, parsed, await matchImportAccounts(db, parsed));
    await db.tx(async (t) => {
      await commitImport(t, preview);
      await writeLastSync(t, now);
    }, "Bank sync");
    expect(await readLastSync(db)).toBe(now);

    // The next download asks from 10 days before it, and finds both rows already there.
    const again = await downloadSimpleFin(db, httpClient, store, now + day);
    expect(server.requests().at(-1)!.target).toBe(`/simplefin/accounts?version=2&start-date=${now - 10 * day}`);
    const second = await previewImport(db, again, await matchImportAccounts(db, again));
    expect(second.accounts[0]!.targetId).not.toBeNull();
    expect(second.accounts[0]!.txns.map((r) => r.status)).toEqual(["duplicate", "duplicate"]);

    // Refusals of the bank server become the screen's texts.
    for (const [status, text] of [
      [403, simpleFinTexts.refused],
      [402, simpleFinTexts.payment],
      [500, simpleFinTexts.failed(500)],
    ] as const) {
      server.setRoutes({ "GET /simplefin/accounts": { status, body: "no" } });
      await expect(downloadSimpleFin(db, httpClient, store, now)).rejects.toThrow(text);
    }
    server.setRoutes({ "GET /simplefin/accounts": { body: "<html>" } });
    await expect(downloadSimpleFin(db, httpClient, store, now)).rejects.toThrow(simpleFinTexts.unreadable);

    // Quotes: the key goes to the keyring; a symbol outside the pattern is never sent; the usage limit stops the run.
    const keyStore = await openQuoteKeyStore(db);
    expect(await keyStore.set(apiKey)).toBe("keychain");
    server.setRoutes({
      "GET /av/query": [
        { body: JSON.stringify({ "Global Quote": { "05. price": "101.5000", "07. latest trading day": "2024-12-10" } }) },
        { body: JSON.stringify({ "Error Message": "Invalid API call for <i>BBB</i>" }) },
        { body: JSON.stringify({ Information: "You have reached the 25 requests per day limit." }) },
      ],
      "GET /bad/query": { body: JSON.stringify({ Information: "The apikey is invalid or missing. Please claim your free API key." }) },
    });
    const before = server.requests().length;
    const progress: number[] = [];
    const provider = alphaVantageProvider(httpClient, (await keyStore.get())!, {
      sleep: async () => undefined,
      endpoint: `${server.origin}/av/query`,
    });
    const run = await provider.latest(["AAA", "A&B=C", "BBB", "CCC", "DDD"], (done) => progress.push(done));
    expect(run).toEqual({
      quotes: [{ symbol: "AAA", date: "2024-12-10", price: 101.5 }],
      failed: [
        { symbol: "A&B=C", reason: quoteTexts.badSymbol },
        { symbol: "BBB", reason: "Invalid API call for BBB" },
      ],
      stopped: "Alpha Vantage limit reached: You have reached the 25 requests per day limit.",
    });
    expect(progress).toEqual([1, 2, 3]);
    const asked = server.requests().slice(before).map((r) => r.target);
    expect(asked).toEqual(
      ["AAA", "BBB", "CCC"].map((s) => `/av/query?function=GLOBAL_QUOTE&symbol=${s}&apikey=${apiKey}`),
    );

    const refused = alphaVantageProvider(httpClient, apiKey, { sleep: async () => undefined, endpoint: `${server.origin}/bad/query` });
    expect((await refused.latest(["AAA", "BBB"])).stopped).toBe(
      "Alpha Vantage rejected the API key: The apikey is invalid or missing. Please claim your free API key.",
    );
    // Thirty symbols: 25 requests, the free allowance, then the rest are named.
    server.setRoutes({
      "GET /many/query": { body: JSON.stringify({ "Global Quote": { "05. price": "5", "07. latest trading day": "2024-12-10" } }) },
      "GET /daily/query": {
        body: JSON.stringify({
          "Time Series (Daily)": {
            "2024-12-10": { "4. close": "11.00" },
            "2024-12-09": { "4. close": "0" },
            "2024-12-06": { "4. close": "10.50" },
          },
        }),
      },
    });
    const symbols = Array.from({ length: 30 }, (_, i) => `S${i + 1}`);
    const many = alphaVantageProvider(httpClient, apiKey, { sleep: async () => undefined, endpoint: `${server.origin}/many/query` });
    const manyRun = await many.latest(symbols);
    expect(manyRun.quotes).toHaveLength(25);
    expect(manyRun.stopped).toBe(
      "Stopped after 25 requests (the free daily allowance). The rest: S26, S27, S28, S29, S30.",
    );
    expect(await fetchDailyHistory(httpClient, apiKey, " aaa ", `${server.origin}/daily/query`)).toEqual([
      { symbol: "AAA", date: "2024-12-06", price: 10.5 },
      { symbol: "AAA", date: "2024-12-10", price: 11 },
    ]);

    // A network failure names no credential: the server is gone for this one request.
    const gone = `https://127.0.0.1:9/query?function=GLOBAL_QUOTE&symbol=AAA&apikey=${apiKey}`;
    const failure = await httpClient.request("GET", gone, {}).catch((e: unknown) => String(e));
    expect(failure).toMatch(/^network error: /);

    // Another backup after the whole flow, then nothing of a credential anywhere but the page's own answers.
    // Copies are named to the second: a flow quicker than a second would only find the first one again.
    await new Promise((r) => setTimeout(r, 1001 - (Date.now() % 1000)));
    await invokeCommand("pre_import_backup");
    expect(backupCount(dataFile)).toBeGreaterThanOrEqual(2);
    await close(host);
    const secrets = [password, apiKey, base64(`bridgeuser:${password}`)];
    const files = dataFileBytes(dataFile);
    const { stdout, stderr } = host.output();
    const notAnswers = stdout.filter((line) => !line.startsWith('{"ok":'));
    for (const s of secrets) {
      expect(files.includes(s), `data file or backup holds ${s}`).toBe(false);
      expect(stderr.includes(s), `standard error holds ${s}`).toBe(false);
      expect(notAnswers.filter((l) => l.includes(s)), `failures or other output hold ${s}`).toEqual([]);
    }
  });

  it("without a keyring keeps a credential for the session unless the user lets the data file hold it", async () => {
    const dataFile = join(dir, "no-keyring.sqlite3");
    let { host, db } = await open(dataFile, "none");
    server.setRoutes({
      "POST /claim": { body: accessUrl() },
      "GET /simplefin/accounts": { body: JSON.stringify({ accounts: [] }) },
    });

    // Declined: kept for this session only; nothing written to the data file.
    let asked = 0;
    const store = await openSecretStore(db);
    await claimSimpleFin(httpClient, store, token(), () => {
      asked++;
      return false;
    });
    expect(asked).toBe(1);
    expect(await store.where()).toBe("session");
    expect(await readMetaValue(db, simpleFinSecretKeys.value)).toBeNull();
    expect(await readMetaValue(db, simpleFinSecretKeys.where)).toBeNull();
    expect((await downloadSimpleFin(db, httpClient, store, now)).accounts).toEqual([]);
    await invokeCommand("pre_import_backup");
    expect(dataFileBytes(dataFile).includes(password)).toBe(false);

    // Agreed: stored in the data file, and said so.
    expect(await store.set(accessUrl(), () => true)).toBe("file");
    expect(await store.where()).toBe("file");
    expect(await readMetaValue(db, simpleFinSecretKeys.value)).toBe(accessUrl());
    await close(host);

    // Once a keyring works, the credential moves out of the data file on its first read.
    ({ host, db } = await open(dataFile, "daemon"));
    const moved = await openSecretStore(db);
    expect(await moved.where()).toBe("file");
    expect(await moved.get()).toBe(accessUrl());
    expect(await moved.where()).toBe("keychain");
    expect(await readMetaValue(db, simpleFinSecretKeys.value)).toBeNull();
    expect(await moved.get()).toBe(accessUrl());
    await moved.clear();
    expect(await moved.where()).toBeNull();
    expect(await moved.get()).toBeNull();
    await close(host);
  });
});
