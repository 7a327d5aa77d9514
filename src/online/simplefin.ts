// Bank sync through SimpleFIN Bridge: claim a setup token for an Access URL
// (a credential, kept in a SecretStore and shown nowhere), download accounts
// and transactions since shortly before the last committed download, and turn
// the answer into the common import model for the import preview.
import { setMeta, type DbHandle } from "../core/db/db";
import { compact, newParsedAccount, newParsedImport, type ParsedImport } from "../import/model";
import { toMinor } from "../money/currency";
import { sanitizeServerText, withQuery, type HttpClient } from "./http";
import { readMetaValue, type AllowFileStore, type SecretStore } from "./secrets";

export class SimpleFinError extends Error {
  override name = "SimpleFinError";
}

export const lastSyncKey = "simplefin:last_sync";
export const simpleFinSite = "beta-bridge.simplefin.org";

export const simpleFinTexts = {
  badToken: "That doesn’t look like a SimpleFIN token. Copy the whole token from SimpleFIN Bridge and paste it again.",
  notHttps: "SimpleFIN tokens must point to an https:// address.",
  used: "This SimpleFIN token was already used or doesn’t exist. If you didn’t use it yourself, someone else may have: disable it in SimpleFIN Bridge and create a new one.",
  claimFailed: (status: number) => `SimpleFIN claim failed (HTTP ${status}). Create a new token and try again.`,
  notAccessUrl: "SimpleFIN returned something that isn’t an Access URL.",
  noCredentials: "SimpleFIN returned an Access URL without https credentials.",
  notConnected: "Not connected to SimpleFIN yet.",
  refused: "SimpleFIN refused access (403): the connection was revoked or its credentials changed. Disconnect and connect again with a new token.",
  payment: "SimpleFIN says payment is required (402): check your SimpleFIN Bridge subscription.",
  failed: (status: number) => `SimpleFIN request failed (HTTP ${status}).`,
  unreadable: "SimpleFIN returned an unreadable response.",
} as const;

const day = 86_400;

export function isAllowedAccessUrl(url: URL): boolean {
  return url.protocol === "https:";
}

function utf8Base64(text: string): string {
  let binary = "";
  for (const b of new TextEncoder().encode(text)) binary += String.fromCharCode(b);
  return btoa(binary);
}

export function decodeSetupToken(token: string): string {
  let url: URL;
  try {
    const binary = atob(token.trim().replace(/\s+/g, ""));
    const text = new TextDecoder("utf-8", { fatal: true }).decode(Uint8Array.from(binary, (c) => c.charCodeAt(0)));
    url = new URL(text);
  } catch {
    throw new SimpleFinError(simpleFinTexts.badToken);
  }
  if (!isAllowedAccessUrl(url)) throw new SimpleFinError(simpleFinTexts.notHttps);
  return url.href;
}

/** Claims the token and stores the Access URL; nothing is stored when any step fails. */
export async function claimSimpleFin(
  http: HttpClient,
  store: SecretStore,
  token: string,
  allowFile?: AllowFileStore,
): Promise<void> {
  const claimUrl = decodeSetupToken(token);
  const res = await http.request("POST", claimUrl, { "Content-Length": "0" });
  if (res.status === 403) throw new SimpleFinError(simpleFinTexts.used);
  if (res.status !== 200) throw new SimpleFinError(simpleFinTexts.claimFailed(res.status));
  const body = res.body.trim();
  let access: URL;
  try {
    access = new URL(body);
  } catch {
    throw new SimpleFinError(simpleFinTexts.notAccessUrl);
  }
  if (!isAllowedAccessUrl(access) || access.username === "") throw new SimpleFinError(simpleFinTexts.noCredentials);
  await store.set(body, allowFile);
}

/** The Access URL without its credentials and with one trailing "/" dropped. */
function bareBase(access: URL): string {
  const bare = new URL(access.href);
  bare.username = "";
  bare.password = "";
  const text = bare.href;
  return text.endsWith("/") ? text.slice(0, -1) : text;
}

export function simpleFinAccountsRequest(
  accessUrl: string,
  opts: { version?: string; startDate?: number },
): { url: string; headers: Record<string, string> } {
  const access = new URL(accessUrl);
  const user = decodeURIComponent(access.username);
  const password = decodeURIComponent(access.password);
  const params: Array<[string, string]> = [];
  if (opts.version !== undefined) params.push(["version", opts.version]);
  if (opts.startDate !== undefined) params.push(["start-date", String(opts.startDate)]);
  return {
    url: withQuery(`${bareBase(access)}/accounts`, params),
    headers: { Authorization: `Basic ${utf8Base64(`${user}:${password}`)}`, Accept: "application/json" },
  };
}

async function probeVersion(http: HttpClient, access: URL): Promise<string | undefined> {
  try {
    const res = await http.request("GET", `${bareBase(access)}/info`, { Accept: "application/json" });
    if (res.status !== 200) return undefined;
    const versions = (JSON.parse(res.body) as { versions?: unknown }).versions;
    const list = Array.isArray(versions) ? versions : [];
    return list.some((v) => String(v).startsWith("2")) ? "2" : undefined;
  } catch {
    return undefined;
  }
}

export async function fetchSimpleFin(http: HttpClient, store: SecretStore, opts: { startDate?: number }): Promise<unknown> {
  const accessUrl = await store.get();
  if (!accessUrl) throw new SimpleFinError(simpleFinTexts.notConnected);
  const version = await probeVersion(http, new URL(accessUrl));
  const req = simpleFinAccountsRequest(accessUrl, { ...(version ? { version } : {}), ...opts });
  const res = await http.request("GET", req.url, req.headers);
  if (res.status === 403) throw new SimpleFinError(simpleFinTexts.refused);
  if (res.status === 402) throw new SimpleFinError(simpleFinTexts.payment);
  if (res.status !== 200) throw new SimpleFinError(simpleFinTexts.failed(res.status));
  let answer: unknown;
  try {
    answer = JSON.parse(res.body);
  } catch {
    throw new SimpleFinError(simpleFinTexts.unreadable);
  }
  if (typeof answer !== "object" || answer === null || Array.isArray(answer))
    throw new SimpleFinError(simpleFinTexts.unreadable);
  return answer;
}

export function epochToIsoDate(seconds: number): string {
  const d = new Date(Number(seconds) * 1000);
  if (!Number.isFinite(d.getTime())) throw new Error(`bad date ${String(seconds)}`);
  return d.toISOString().slice(0, 10);
}

export function simpleFinAmount(text: unknown, currency = "USD"): number {
  const raw = typeof text === "number" ? text : typeof text === "string" && text.trim() !== "" ? Number(text) : NaN;
  if (!Number.isFinite(raw)) throw new Error(`bad amount ${String(text)}`);
  return toMinor(raw, currency);
}

type Json = Record<string, unknown>;

function obj(x: unknown): Json {
  return typeof x === "object" && x !== null && !Array.isArray(x) ? (x as Json) : {};
}

function list(x: unknown): unknown[] {
  return Array.isArray(x) ? x : [];
}

function given(x: unknown): boolean {
  return x !== undefined && x !== null && x !== "";
}

function firstNonZero(...xs: unknown[]): unknown {
  return xs.find((x) => given(x) && Number(x) !== 0);
}

function errorMessage(e: unknown): string {
  return e instanceof Error ? e.message : String(e);
}

export function simpleFinToParsedImport(answer: unknown): ParsedImport {
  const a = obj(answer);
  const out = newParsedImport("bank-sync");
  if (Array.isArray(a.errlist)) {
    for (const e of a.errlist) {
      const entry = obj(e);
      out.warnings.push(sanitizeServerText(given(entry.msg) ? entry.msg : entry.code));
    }
  } else {
    for (const e of list(a.errors)) out.warnings.push(sanitizeServerText(e));
  }
  const connections = new Map<string, string>();
  for (const c of list(a.connections)) {
    const conn = obj(c);
    connections.set(String(conn.conn_id), sanitizeServerText(conn.name));
  }
  for (const raw of list(a.accounts)) {
    const acc = obj(raw);
    const org = obj(acc.org);
    const connKey = [acc.conn_id, org.domain, org.name].find(given) ?? "";
    const connName = given(acc.conn_name)
      ? acc.conn_name
      : given(acc.conn_id) && connections.get(String(acc.conn_id))
        ? connections.get(String(acc.conn_id))
        : org.name;
    const name = given(connName)
      ? sanitizeServerText(`${String(connName)} \u2013 ${String(acc.name ?? "")}`)
      : sanitizeServerText(acc.name);
    const rawCurrency = typeof acc.currency === "string" ? acc.currency : String(acc.currency ?? "");
    const currency = /^[A-Z]{3}$/.test(rawCurrency) ? rawCurrency : undefined;
    // One account whose balance cannot be read is left out; the others still come.
    let balance;
    try {
      balance = { amount: simpleFinAmount(acc.balance, currency ?? "USD"), date: epochToIsoDate(Number(acc["balance-date"])) };
    } catch (e) {
      out.warnings.push(`${name}: skipped account (${sanitizeServerText(errorMessage(e))})`);
      continue;
    }
    if (!currency)
      out.warnings.push(`${name}: custom currency ${sanitizeServerText(rawCurrency)} imported without a currency code`);
    const account = newParsedAccount(
      compact({ name, type: "checking", externalId: `sfin:${String(connKey)}:${String(acc.id ?? "")}`, currency }),
    );
    account.balance = balance;
    for (const t of list(acc.transactions)) {
      const txn = obj(t);
      if (txn.pending === true) continue;
      try {
        const date = epochToIsoDate(Number(firstNonZero(txn.posted, txn.transacted_at, acc["balance-date"]) ?? NaN));
        const amount = simpleFinAmount(txn.amount, currency ?? "USD");
        const payee = sanitizeServerText(given(txn.payee) ? txn.payee : txn.description);
        const description = sanitizeServerText(txn.description);
        const memo = given(txn.memo)
          ? sanitizeServerText(txn.memo)
          : given(txn.payee) && description !== "" && description !== payee
            ? description
            : "";
        account.txns.push(
          compact({ date, amount, fitid: `sfin:${String(txn.id ?? "")}`, payee: payee || undefined, memo: memo || undefined }),
        );
      } catch (e) {
        out.warnings.push(
          `${name}: skipped transaction ${sanitizeServerText(txn.id)} (${sanitizeServerText(errorMessage(e))})`,
        );
      }
    }
    out.accounts.push(account);
  }
  return out;
}

export async function readLastSync(db: DbHandle): Promise<number | null> {
  const v = await readMetaValue(db, lastSyncKey);
  if (v === null || v.trim() === "") return null;
  const n = Number(v);
  return Number.isFinite(n) ? n : null;
}

export async function writeLastSync(db: DbHandle, seconds: number): Promise<void> {
  await setMeta(db, lastSyncKey, String(Math.floor(seconds)));
}

export function nowSeconds(): number {
  return Math.floor(Date.now() / 1000);
}

export async function downloadSimpleFin(
  db: DbHandle,
  http: HttpClient,
  store: SecretStore,
  now = nowSeconds(),
): Promise<ParsedImport> {
  const last = await readLastSync(db);
  const startDate = last !== null ? last - 10 * day : now - 90 * day;
  return simpleFinToParsedImport(await fetchSimpleFin(http, store, { startDate }));
}
