// Reading a file's text into the import model, off the page's thread when the
// text is large: the readers are synchronous and a 100,000-row statement would
// otherwise hold the window still while it is read. The worker hands its rows
// back in slices, because taking in one message of 100,000 rows is itself a long
// block of the page's thread. Small texts, and pages without workers (tests in
// Node), are read in place.
import { csvToParsedImport, guessCsvMapping, parseCsvText, type CsvMapping } from "./csv";
import { parseImportText } from "./detect";
import type { ParsedImport } from "./model";
import { decodeImportBytes } from "./text";

/** A file's text, or its bytes still to be decoded (then by the worker, when it reads them). */
export type Source = string | Uint8Array;

export type ReadJob =
  | { format: "qif" | "ofx"; text: Source; dateOrder?: string | undefined }
  | { format: "csv"; text: Source; mapping: CsvMapping };

/** What the CSV step needs of a file: its first rows and the guessed mapping (from all rows). */
export interface CsvHead {
  rows: string[][];
  mapping: CsvMapping;
}

export type WorkerJob = ReadJob | { format: "csv-head"; text: Source };

/** A worker's messages: slices of one account's rows, then the model without them (or the failure). */
export type WorkerMessage =
  | { slice: { account: number; kind: "txns" | "inv"; rows: unknown[] } }
  | { ok: ParsedImport | CsvHead }
  | { err: string };

/** The rows of the CSV step's table. */
export const csvHeadRows = 8;

/** Rows per message from the worker: each slice is taken in within one short task of the page. */
export const rowsPerSlice = 2000;

const textOf = (source: Source) => (typeof source === "string" ? source : decodeImportBytes(source));

export function runReadJob(job: ReadJob): ParsedImport {
  if (job.format === "csv") return csvToParsedImport(parseCsvText(textOf(job.text)), job.mapping);
  return parseImportText(job.format, textOf(job.text), job.dateOrder);
}

function csvHeadOf(source: Source): CsvHead {
  const rows = parseCsvText(textOf(source));
  return { rows: rows.slice(0, csvHeadRows), mapping: guessCsvMapping(rows) };
}

/** Runs a job in the worker, posting the rows of a model in slices before the rest of it. */
export function answerJob(job: WorkerJob, post: (message: WorkerMessage) => void): void {
  if (job.format === "csv-head") {
    post({ ok: csvHeadOf(job.text) });
    return;
  }
  const parsed = runReadJob(job);
  parsed.accounts.forEach((a, account) => {
    for (const kind of ["txns", "inv"] as const) {
      const rows: unknown[] = a[kind];
      for (let i = 0; i < rows.length; i += rowsPerSlice) post({ slice: { account, kind, rows: rows.slice(i, i + rowsPerSlice) } });
      a[kind] = [];
    }
  });
  post({ ok: parsed });
}

type Slice = Extract<WorkerMessage, { slice: unknown }>["slice"];

/** Puts the rows a worker sent in slices back into its model, in the order they came. */
export function withSlices(parsed: ParsedImport, slices: readonly Slice[]): ParsedImport {
  for (const s of slices) for (const row of s.rows) (parsed.accounts[s.account]![s.kind] as unknown[]).push(row);
  return parsed;
}

/**
 * Texts above this many characters or bytes (a few thousand rows) are read by a worker: reading one in place
 * is a block of tens of milliseconds. A worker given bytes decodes them too.
 */
export const workerThreshold = 100_000;

function inPlace<T>(work: () => T): Promise<T> {
  try {
    return Promise.resolve(work());
  } catch (e) {
    return Promise.reject(e instanceof Error ? e : new Error(String(e)));
  }
}

function inWorker<T>(job: WorkerJob): Promise<T> {
  return new Promise((resolve, reject) => {
    const worker = new Worker(new URL("./read.worker.ts", import.meta.url), { type: "module" });
    const slices: Slice[] = [];
    worker.onmessage = (e: MessageEvent<WorkerMessage>) => {
      const m = e.data;
      if ("slice" in m) {
        slices.push(m.slice);
        return;
      }
      worker.terminate();
      if ("err" in m) {
        reject(new Error(m.err));
        return;
      }
      resolve(("accounts" in m.ok ? withSlices(m.ok, slices) : m.ok) as T);
    };
    worker.onerror = (e) => {
      worker.terminate();
      reject(new Error(e.message || "The file could not be read"));
    };
    worker.postMessage(job);
  });
}

const offThread = (text: Source) => text.length > workerThreshold && typeof Worker !== "undefined";

export function readImport(job: ReadJob): Promise<ParsedImport> {
  return offThread(job.text) ? inWorker<ParsedImport>(job) : inPlace(() => runReadJob(job));
}

/** The CSV step's first rows and guessed mapping, read off the page's thread when the text is large. */
export function readCsvHead(text: Source): Promise<CsvHead> {
  return offThread(text) ? inWorker<CsvHead>({ format: "csv-head", text }) : inPlace(() => csvHeadOf(text));
}
