// The worker's side of reading a large file: the rows go back in slices and
// are taken in one message at a time into the same model as reading in place
// gives, with the fingerprints the preview would give them; the CSV step gets
// the first rows and a mapping guessed from every row.
import { readFileSync } from "node:fs";
import { afterEach, describe, expect, it } from "vitest";
import { closeAll, openBooks } from "../testing/books";
import { sqljsKind, type TestFile } from "../testing/drivers";
import { assignFingerprints, rememberedFingerprints, txnFingerprintKey } from "./fingerprint";
import type { ParsedImport } from "./model";
import { previewImport } from "./preview";
import { answerJob, csvHeadRows, rowsPerSlice, runReadJob, SliceJoiner, type ReadJob, type WorkerMessage } from "./read";

const fixture = (name: string) => readFileSync(new URL(`./fixtures/${name}`, import.meta.url), "utf8");

function bankQif(rows: number): string {
  const lines = ["!Account", "NBig", "TBank", "^", "!Type:Bank"];
  for (let i = 0; i < rows; i++) lines.push(`D01/${(i % 28) + 1}/2024`, `T-${i}.25`, `PPayee ${i}`, "^");
  return lines.join("\n");
}

function messagesOf(job: Parameters<typeof answerJob>[0]): WorkerMessage[] {
  const out: WorkerMessage[] = [];
  answerJob(job, (m) => out.push(structuredClone(m)));
  return out;
}

/** The model as the page puts it together: each slice taken in as its message arrives. */
function joinedOf(messages: WorkerMessage[]): ParsedImport {
  const joiner = new SliceJoiner();
  for (const m of messages.slice(0, -1)) if ("slice" in m) joiner.take(m.slice);
  return joiner.into((messages.at(-1) as { ok: ParsedImport }).ok);
}

const files: TestFile[] = [];
afterEach(() => closeAll(files));

const csvJob = (rows: number, accountKey?: string): ReadJob => {
  const lines = ["Date,Description,Amount"];
  // Few distinct rows: equal rows are numbered, so a fingerprint out of step would show.
  for (let i = 0; i < rows; i++) lines.push(`2024-01-0${(i % 4) + 1},Shop ${i % 2},-${i % 5}.00`);
  return { format: "csv", text: lines.join("\n"), accountKey, mapping: { date: 0, payee: 1, amount: 2, dateOrder: "YMD", hasHeader: true } };
};

describe("reading in a worker", () => {
  it.each<[string, ReadJob]>([
    ["a QIF export of several accounts with investments", { format: "qif", text: `${fixture("all-accounts.qif")}\n${bankQif(2 * rowsPerSlice + 7)}` }],
    ["an OFX statement", { format: "ofx", text: fixture("sgml.ofx") }],
  ])("%s comes back in slices as the same model", (_, job) => {
    const messages = messagesOf(job);
    const last = messages.at(-1)!;
    expect("ok" in last).toBe(true);
    const slices = messages.slice(0, -1).map((m) => ("slice" in m ? m.slice : undefined));
    expect(slices.every((s) => s !== undefined && s.rows.length > 0 && s.rows.length <= rowsPerSlice)).toBe(true);
    const parsed = (last as { ok: ReturnType<typeof runReadJob> }).ok;
    expect(parsed.accounts.every((a) => a.txns.length === 0 && a.inv.length === 0)).toBe(true);
    expect(joinedOf(messages)).toEqual(runReadJob(job));
  });

  it.each<[string, ReadJob, string[]]>([
    ["accounts of a QIF export, under their own names", { format: "qif", text: `${fixture("all-accounts.qif")}\n${bankQif(rowsPerSlice + 3)}` }, []],
    ["a CSV file, under the key of its chosen account", csvJob(2 * rowsPerSlice + 1, "my checking"), ["my checking"]],
  ])("%s come with the fingerprints the preview gives them", (_, job, keys) => {
    const parsed = joinedOf(messagesOf(job));
    const cash = parsed.accounts.filter((a) => a.txns.length > 0);
    expect(cash.length).toBeGreaterThan(0);
    parsed.accounts.forEach((a, i) => {
      if (a.txns.length === 0) return;
      const key = keys[i] ?? (a.name ?? "Imported").toLowerCase();
      expect(rememberedFingerprints(a.txns, key)).toEqual(assignFingerprints(key, a.txns, txnFingerprintKey));
      expect(rememberedFingerprints(a.txns, `${key} other`)).toBeUndefined();
    });
  });

  it("previews a file read by the worker as one read in place, whichever account it goes to", async () => {
    const { db } = await openBooks(sqljsKind, files);
    await db.exec("INSERT INTO accounts (id, name, type) VALUES (1, 'My Checking', 'checking'), (2, 'Other', 'checking')");
    const job = csvJob(rowsPerSlice + 9, "my checking");
    for (const target of [1, 2, null]) {
      const read = joinedOf(messagesOf(job));
      const inPlace = runReadJob(job);
      for (const p of [read, inPlace]) p.accounts[0]!.name = "statement";
      expect(await previewImport(db, read, [target])).toEqual(await previewImport(db, inPlace, [target]));
    }
  });

  it("decodes the bytes it is given as reading in place decodes the text", () => {
    const text = `${fixture("all-accounts.qif")}\n${bankQif(rowsPerSlice + 1)}`.replace("Payee 1\n", "Café 1\n");
    const messages = messagesOf({ format: "qif", text: new TextEncoder().encode(text) });
    const slices = messages.flatMap((m) => ("slice" in m ? [m.slice] : []));
    const parsed = (messages.at(-1) as { ok: ReturnType<typeof runReadJob> }).ok;
    expect(slices.length).toBeGreaterThan(1);
    expect(parsed.accounts.every((a) => a.txns.length === 0)).toBe(true);
    expect(joinedOf(messages)).toEqual(runReadJob({ format: "qif", text }));
  });

  it("gives the CSV step its first rows and a date order read from every row", () => {
    const rows = ["Date,Description,Amount"];
    for (let i = 1; i <= 20; i++) rows.push(`0${(i % 9) + 1}/01/2024,Shop ${i},-${i}.00`);
    rows.push("25/01/2024,Late,-1.00");
    const [message] = messagesOf({ format: "csv-head", text: rows.join("\n") });
    const head = (message as { ok: { rows: string[][]; mapping: { dateOrder: string; payee?: number; amount?: number } } }).ok;
    expect(head.rows).toHaveLength(csvHeadRows);
    expect(head.rows[0]).toEqual(["Date", "Description", "Amount"]);
    expect(head.mapping).toMatchObject({ dateOrder: "DMY", payee: 1, amount: 2, hasHeader: true });
  });
});
