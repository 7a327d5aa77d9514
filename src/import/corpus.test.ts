// The net under the readers: every file of the real-file corpus (../shared/corpus beside the repository, when it
// is there) read as the Import screen reads it, and compared with what a correct import of it gives. The bytes go
// through the screen's own steps: decoded and detected as it does, a CSV under the mapping it proposes from the
// file's head (and, separately, under the mapping a person would choose), a QIF under the date order the corpus
// names or its own, an OFX as it is. A file that no longer reads as expected fails, naming each difference; a file
// listed as a known miss that comes to read right is printed, so the list can be told. A miss listed for the
// proposed mapping alone excuses only that reading: the hand mapping's is held to what is expected like any other.
import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { afterAll, describe, expect, it } from "vitest";
import { cashLegSplits, type InvestmentAction } from "../investments/actions";
import type { CsvMapping } from "./csv";
import { detectImportFormat } from "./detect";
import type { ParsedAccount, ParsedImport, ParsedInvTxn } from "./model";
import { csvHeadOf, runReadJob, workerThreshold } from "./read";
import { decodeImportBytes } from "./text";

const corpus = fileURLToPath(new URL("../../../shared/corpus/", import.meta.url));
const present = existsSync(join(corpus, "expected.json")) && existsSync(join(corpus, "known-misses.json"));

interface ExpectedAccount {
  key: string;
  rows?: number;
  badRows?: number;
  sum?: number;
  first?: string | null;
  last?: string | null;
  currency?: string;
  balance?: [number, string];
  texts?: string[];
  inv?: number;
  shares?: Record<string, number>;
  cash?: number | null;
  positions?: Record<string, number>;
}

interface Expected {
  accounts: ExpectedAccount[];
  categories?: number;
  securities?: number;
  prices?: number;
  refused?: string;
  expectRefusal?: boolean;
  acceptRefusal?: boolean;
  ambiguousDates?: boolean;
  dateOrder?: string;
  byHand?: Partial<CsvMapping> | string;
}

type Kind = "csv" | "ofx" | "ofx-inv" | "qif";

/** Why a file does not read as expected today; `only: "proposed"` excuses the reading under the proposed mapping alone. */
interface KnownMiss {
  why: string;
  only?: "proposed";
}

// What the Import screen refuses a CSV with before or after reading it (its step's checks).
function csvRefusal(m: CsvMapping, parsed?: ParsedImport): string | undefined {
  if (m.date < 0) return "no date column";
  if (m.amount === undefined && m.debit === undefined && m.credit === undefined) return "no amount column";
  if (parsed !== undefined && parsed.accounts[0]!.txns.length === 0) return `no rows (${parsed.warnings.slice(0, 2).join("; ")})`;
  return undefined;
}

/** The file read as the screen reads it: the model, or the text of its refusal. */
function readAsScreen(name: string, bytes: Uint8Array, entry: Expected, byHand?: CsvMapping): { parsed?: ParsedImport; refusal?: string; format: string } {
  let format = "?";
  try {
    // Large files are detected on their first bytes and decoded by the reading worker; the same functions here.
    const head = bytes.length > workerThreshold ? bytes.subarray(0, 65_536) : bytes;
    format = detectImportFormat(name, decodeImportBytes(head));
    if (format === "csv") {
      const mapping = byHand ?? csvHeadOf(bytes).mapping;
      const before = csvRefusal(mapping);
      if (before !== undefined) return { refusal: before, format };
      const parsed = runReadJob({ format: "csv", text: bytes, mapping });
      const after = csvRefusal(mapping, parsed);
      return after === undefined ? { parsed, format } : { refusal: after, format };
    }
    const dateOrder = format === "qif" ? entry.dateOrder : undefined;
    return { parsed: runReadJob({ format: format as "qif" | "ofx", text: bytes, dateOrder }), format };
  } catch (e) {
    return { refusal: e instanceof Error ? e.message : String(e), format };
  }
}

const sameNumber = (a: number, b: number) => Math.abs(a - b) < 1e-6 * Math.max(1, Math.abs(b));

function sharesOf(inv: readonly ParsedInvTxn[]): Map<string, { names: Set<string>; qty: number }> {
  const held = new Map<string, { names: Set<string>; qty: number }>();
  for (const r of inv) {
    // Told apart by symbol first: one file names sixteen securities "Security", each with its own ticker.
    const at = r.symbol || r.security;
    let h = held.get(at);
    if (h === undefined) held.set(at, (h = { names: new Set([r.security, r.symbol ?? ""].filter((s) => s !== "")), qty: 0 }));
    if (r.symbol) h.names.add(r.symbol);
    const q = r.qty ?? 0;
    if (r.action === "buy" || r.action === "reinv" || r.action === "shrsin") h.qty += q;
    else if (r.action === "sell" || r.action === "shrsout") h.qty -= q;
    else if (r.action === "split") h.qty *= q;
  }
  return held;
}

const cashOf = (a: ParsedAccount) =>
  a.txns.reduce((s, t) => s + t.amount, 0) +
  a.inv.reduce((s, r) => s + (cashLegSplits(r.action as InvestmentAction, r.amount, null, "") ?? []).reduce((n, p) => n + p.amount, 0), 0);

const dates = (a: ParsedAccount) => a.txns.map((t) => t.date).sort();

function textOf(a: ParsedAccount, format: string): string[] {
  return a.txns.map((t) => `${t.payee ?? ""}|${t.memo ?? ""}${format === "qif" ? `|splits=${t.splits?.length ?? 0}` : ""}`);
}

function sameMultiset(a: string[], b: string[]): boolean {
  return a.length === b.length && [...a].sort().join("\u0000") === [...b].sort().join("\u0000");
}

// The corpus lists each statement of a file in the file's order, two statements of one number included.
function accountKey(a: ParsedAccount, format: string): string {
  if (format === "ofx") return (a.externalId ?? "").toLowerCase();
  if (format === "qif") return a.name ?? "";
  return "";
}

function compareAccount(e: ExpectedAccount, a: ParsedAccount, format: string, entry: Expected, byHand: boolean): string[] {
  const out: string[] = [];
  const at = `account "${e.key}"`;
  const invAccount = e.inv !== undefined;
  if (!(format === "qif" && invAccount)) {
    const rows = (e.rows ?? 0) - (e.badRows ?? 0);
    if (a.txns.length !== rows) out.push(`${at}: ${a.txns.length} rows, expected ${rows}`);
    const sum = a.txns.reduce((s, t) => s + t.amount, 0);
    if (e.sum !== undefined && sum !== e.sum) out.push(`${at}: sum ${sum}, expected ${e.sum}`);
  }
  if (!entry.ambiguousDates && (e.first != null || !invAccount)) {
    const d = dates(a);
    const first = d[0] ?? null;
    const last = d[d.length - 1] ?? null;
    if (e.first !== undefined && first !== e.first) out.push(`${at}: first ${first}, expected ${e.first}`);
    if (e.last !== undefined && last !== e.last) out.push(`${at}: last ${last}, expected ${e.last}`);
  }
  // A CSV's currency is what its cells, headers or title name under the proposed mapping; a hand mapping says none.
  const currencyCounts = format === "ofx" || (format === "csv" && !byHand);
  if (currencyCounts && e.currency !== undefined && (a.currency ?? "") !== e.currency) out.push(`${at}: currency ${a.currency}, expected ${e.currency}`);
  if (e.balance !== undefined && (a.balance?.amount !== e.balance[0] || a.balance.date !== e.balance[1]))
    out.push(`${at}: balance ${JSON.stringify(a.balance)}, expected ${JSON.stringify(e.balance)}`);
  if (e.texts !== undefined) {
    const texts = textOf(a, format);
    if (!sameMultiset(texts, e.texts)) {
      const missing = e.texts.filter((t) => !texts.includes(t));
      const extra = texts.filter((t) => !e.texts!.includes(t));
      out.push(`${at}: texts differ, missing ${JSON.stringify(missing)}, not expected ${JSON.stringify(extra)}`);
    }
  }
  if (e.inv !== undefined && a.inv.length !== e.inv) out.push(`${at}: ${a.inv.length} investment records, expected ${e.inv}`);
  if (e.shares !== undefined) {
    const held = [...sharesOf(a.inv).values()];
    for (const [name, qty] of Object.entries(e.shares)) {
      const h = held.find((x) => x.names.has(name));
      if (!sameNumber(h?.qty ?? 0, qty)) out.push(`${at}: ${h?.qty ?? 0} shares of ${name}, expected ${qty}`);
    }
    for (const h of held)
      if (!Object.keys(e.shares).some((n) => h.names.has(n)) && !sameNumber(h.qty, 0))
        out.push(`${at}: ${h.qty} shares of ${[...h.names].join("/")}, expected none`);
  }
  if (e.cash != null && cashOf(a) !== e.cash) out.push(`${at}: cash ${cashOf(a)}, expected ${e.cash}`);
  if (e.positions !== undefined) {
    const holdings = a.holdings ?? [];
    for (const [symbol, qty] of Object.entries(e.positions)) {
      const h = holdings.filter((x) => x.symbol === symbol || x.security === symbol).reduce((s, x) => s + x.qty, 0);
      if (!sameNumber(h, qty)) out.push(`${at}: position ${h} of ${symbol}, expected ${qty}`);
    }
  }
  return out;
}

/** Each difference between a reading and what the corpus expects of it. */
function differences(entry: Expected, got: ReturnType<typeof readAsScreen>, byHand = false): string[] {
  const wantsRefusal = entry.refused !== undefined || entry.expectRefusal === true;
  if (got.parsed === undefined) {
    if (wantsRefusal || entry.acceptRefusal) {
      if (entry.refused !== undefined && !got.refusal!.includes(entry.refused)) return [`refused with "${got.refusal}", expected a refusal holding "${entry.refused}"`];
      return [];
    }
    return [`refused (${got.format}): ${got.refusal}`];
  }
  if (wantsRefusal) return [`read (${got.format}), expected a refusal${entry.refused ? ` holding "${entry.refused}"` : ""}`];
  const p = got.parsed;
  const out: string[] = [];
  const left = [...p.accounts];
  for (const e of entry.accounts) {
    const k = got.format === "ofx" ? e.key.toLowerCase() : got.format === "qif" ? e.key : "";
    const at = left.findIndex((a) => accountKey(a, got.format) === k);
    if (at < 0) {
      out.push(`account "${e.key}" not read (read: ${p.accounts.map((a) => JSON.stringify(accountKey(a, got.format))).join(", ") || "none"})`);
      continue;
    }
    out.push(...compareAccount(e, left.splice(at, 1)[0]!, got.format, entry, byHand));
  }
  const bad = entry.accounts.reduce((n, e) => n + (e.badRows ?? 0), 0);
  if (p.warnings.length < bad) out.push(`${p.warnings.length} warnings, expected one for each of ${bad} rows no reader can date or price`);
  for (const a of left) out.push(`account "${accountKey(a, got.format)}" read, not expected`);
  const counts = [
    ["categories", p.categories.length, entry.categories ?? 0],
    // Distinct by name, as the books hold them.
    ["securities", new Set(p.securities.map((x) => x.name)).size, entry.securities ?? 0],
    ["prices", p.prices.length, entry.prices ?? 0],
  ] as const;
  for (const [what, n, want] of counts) if (n !== want) out.push(`${n} ${what}, expected ${want}`);
  return out;
}

if (!present) {
  describe("real-file corpus", () => {
    it.skip(`skipped: no corpus at ${corpus} (the real-file corpus is read only where ../shared/corpus is beside the repository)`, () => {});
  });
  console.warn(`Real-file corpus test skipped: ${corpus} is not there.`);
} else {
  const expected = JSON.parse(readFileSync(join(corpus, "expected.json"), "utf8")) as Record<string, Expected>;
  const knownMisses = JSON.parse(readFileSync(join(corpus, "known-misses.json"), "utf8")) as Record<string, KnownMiss>;
  const tally = new Map<Kind, { files: number; right: number }>();
  const nowRight: string[] = [];
  const wrong: string[] = [];

  describe("real-file corpus", () => {
    it.each(Object.keys(expected).sort())("%s reads as expected", (key) => {
      const entry = expected[key]!;
      const kind = key.split("/")[1] as Kind;
      const bytes = new Uint8Array(readFileSync(join(corpus, "files", key)));
      const name = key.slice(key.lastIndexOf("/") + 1);
      const found = differences(entry, readAsScreen(name, bytes, entry)).map((d) => `proposed: ${d}`);
      if (typeof entry.byHand === "object") {
        const mapping = { hasHeader: false, ...entry.byHand } as CsvMapping;
        found.push(...differences(entry, readAsScreen(name, bytes, entry, mapping), true).map((d) => `byHand: ${d}`));
      }
      const t = tally.get(kind) ?? { files: 0, right: 0 };
      t.files++;
      if (found.length === 0) t.right++;
      tally.set(kind, t);
      if (found.length > 0) wrong.push(`${key}${key in knownMisses ? " (known miss)" : ""}: ${found.join("; ")}`);
      const miss = knownMisses[key];
      if (miss !== undefined && found.length === 0) nowRight.push(key);
      const excused = miss === undefined ? [] : miss.only === "proposed" ? found.filter((d) => d.startsWith("proposed: ")) : found;
      expect(found.filter((d) => !excused.includes(d)), `${key} does not read as expected`).toEqual([]);
    });
  });

  afterAll(() => {
    const all = [...tally.values()].reduce((s, t) => ({ files: s.files + t.files, right: s.right + t.right }), { files: 0, right: 0 });
    const kinds = [...tally.entries()].sort().map(([k, t]) => `${k} ${t.right}/${t.files}`).join(", ");
    console.log(`Real-file corpus: ${all.right} of ${all.files} files read as expected (${kinds}).`);
    for (const w of wrong) console.log(`  not as expected: ${w}`);
    for (const k of nowRight) console.log(`  known miss now reads as expected: ${k} (${knownMisses[k]!.why})`);
  });
}
