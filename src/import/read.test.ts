// The worker's side of reading a large file: the rows go back in slices and
// are put together again into the same model as reading in place gives; the
// CSV step gets the first rows and a mapping guessed from every row.
import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import { answerJob, csvHeadRows, rowsPerSlice, runReadJob, withSlices, type ReadJob, type WorkerMessage } from "./read";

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
    expect(withSlices(parsed, slices.map((s) => s!))).toEqual(runReadJob(job));
  });

  it("decodes the bytes it is given as reading in place decodes the text", () => {
    const text = `${fixture("all-accounts.qif")}\n${bankQif(rowsPerSlice + 1)}`.replace("Payee 1\n", "Café 1\n");
    const messages = messagesOf({ format: "qif", text: new TextEncoder().encode(text) });
    const slices = messages.flatMap((m) => ("slice" in m ? [m.slice] : []));
    const parsed = (messages.at(-1) as { ok: ReturnType<typeof runReadJob> }).ok;
    expect(withSlices(parsed, slices)).toEqual(runReadJob({ format: "qif", text }));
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
