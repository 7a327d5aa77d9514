// Reading a file's text into the import model, off the page's thread when the
// text is large: the readers are synchronous and a 100,000-row statement would
// otherwise hold the window still while it is read. The worker hands its rows
// back in slices, each taken in as it arrives, because taking in (or joining) 100,000
// rows at once is itself a long block of the page's thread. The worker also gives a
// cash account's rows their fingerprints under the account key the preview is
// expected to use, so that loop and its garbage stay off the page's thread too.
// Small texts, and pages without workers (tests in Node), are read in place.
import type { DateOrder } from "../money/dates";
import { csvDataRows, csvToParsedImport, dateOrderOfCells, guessCsvMapping, parseCsvText, splitCsvText, type CsvMapping } from "./csv";
import { dateOrderTheFileTells } from "./csvDateOrder";
import { decodeCsvBytes, type CsvEncoding } from "./csvEncoding";
import { parseImportText } from "./detect";
import { fingerprintAssigner, rememberFingerprints, txnFingerprintKey } from "./fingerprint";
import { holdImportTexts } from "./importTexts";
import type { ParsedAccount, ParsedImport, ParsedTxn } from "./model";
import { decodeImportBytes } from "./text";

/** A file's text, or its bytes still to be decoded (then by the worker, when it reads them). */
export type Source = string | Uint8Array;

/**
 * `accountKey`: the key the preview will fingerprint the file's one account under (a CSV file's target);
 * without it each account's own name is expected, as when it is new or matched by name.
 */
export type ReadJob =
  | { format: "qif" | "ofx"; text: Source; dateOrder?: string | undefined }
  | { format: "csv"; text: Source; mapping: CsvMapping; accountKey?: string | undefined };

/**
 * What the CSV step needs of a file: its first rows from the header on (or from the first row read when the
 * mapping skips none), the guessed mapping, the number of cells of its widest row and the date order each
 * column's cells suggest (all from all rows), the encoding its bytes were read in (none for a text), and the
 * currency its first rows name under the guessed mapping (none when they name none or several).
 */
export interface CsvHead {
  rows: string[][];
  mapping: CsvMapping;
  width: number;
  dateOrders: DateOrder[];
  encoding?: CsvEncoding | undefined;
  currency?: string | undefined;
  /** The account those first rows make, to find the account already holding them before the file is read whole. */
  lead?: ParsedAccount | undefined;
  /**
   * Where the date column's dates read both ways (and the user chose no order): what told the order taken ("its
   * currency (GBP)"), or the empty text when nothing did; undefined where the dates decide. With it, `otherLead`: the
   * first rows read in the other order, to find an account holding them so.
   */
  dateOrderBy?: string | undefined;
  otherLead?: ParsedAccount | undefined;
}

/** How many rows of a file the head's currency is read from: the account a file is proposed into is told before it is read whole. */
const currencyRows = 2000;

export type WorkerJob = ReadJob | { format: "csv-head"; text: Source; dateOrder?: DateOrder | undefined };

/** A worker's messages: slices of one account's rows (a cash slice with its rows' fingerprints), then the model without them (or the failure). */
export type WorkerMessage =
  | { slice: { account: number; kind: "txns" | "inv"; rows: unknown[]; fingerprints?: { key: string; fps: (string | null)[] } } }
  | { ok: ParsedImport | CsvHead }
  | { err: string };

/** The rows of the CSV step's table. */
export const csvHeadRows = 8;

/** Rows per message from the worker: each slice is taken in within one short task of the page, even on a busy machine. */
export const rowsPerSlice = 500;

const textOf = (source: Source) => (typeof source === "string" ? source : decodeImportBytes(source));
// A CSV file's bytes are read in the encoding they fit best; the step and the reading of the rows decide alike.
const csvTextOf = (source: Source): { text: string; encoding?: CsvEncoding } =>
  typeof source === "string" ? { text: source } : decodeCsvBytes(source);

// A file's texts are held to what an import writes as they are read, before the worker fingerprints its rows.
export function runReadJob(job: ReadJob): ParsedImport {
  const parsed = job.format === "csv" ? csvOf(job) : parseImportText(job.format, textOf(job.text), job.dateOrder);
  holdImportTexts(parsed);
  return parsed;
}

function csvOf(job: Extract<ReadJob, { format: "csv" }>): ParsedImport {
  const { rows, unclosed } = splitCsvText(csvTextOf(job.text).text);
  return csvToParsedImport(rows, job.mapping, unclosed);
}

/**
 * `dateOrder`: the order the user chose, which stands over the one the dates suggest. Where the dates read both
 * ways, the order the file tells of itself (csvDateOrder.ts), else month first.
 */
export function csvHeadOf(source: Source, dateOrder?: DateOrder): CsvHead {
  const { text, encoding } = csvTextOf(source);
  const rows = parseCsvText(text);
  const mapping = guessCsvMapping(rows, dateOrder);
  const table = rows.slice(mapping.skip ?? 0);
  const data = csvDataRows(rows, mapping);
  const width = table.reduce((w, r) => Math.max(w, r.length), 0);
  const leadOf = (m: CsvMapping) => {
    const lead = csvToParsedImport(rows.slice(0, rows.length - data.length + currencyRows), m);
    holdImportTexts(lead);
    return lead.accounts[0]!;
  };
  let lead = leadOf(mapping);
  let dateOrderBy: string | undefined;
  let otherLead: ParsedAccount | undefined;
  const undecided = dateOrder === undefined && mapping.date >= 0 && dateOrderOfCells(data, mapping.date) === undefined;
  if (undecided) {
    const header = mapping.hasHeader ? (rows[mapping.skip ?? 0] ?? []) : [];
    const told = dateOrderTheFileTells(header, data, mapping.date, lead.currency);
    dateOrderBy = told?.by ?? "";
    if (told !== undefined && told.order !== mapping.dateOrder) {
      mapping.dateOrder = told.order;
      lead = leadOf(mapping);
    }
    otherLead = leadOf({ ...mapping, dateOrder: mapping.dateOrder === "DMY" ? "MDY" : "DMY" });
  }
  return {
    rows: table.slice(0, csvHeadRows),
    mapping,
    width,
    dateOrders: Array.from({ length: width }, (_, c) => dateOrderOfCells(data, c) ?? (undecided ? mapping.dateOrder : "MDY")),
    encoding,
    currency: lead.currency,
    lead,
    dateOrderBy,
    otherLead,
  };
}

/** Runs a job in the worker, posting the rows of a model in slices before the rest of it. */
export function answerJob(job: WorkerJob, post: (message: WorkerMessage) => void): void {
  if (job.format === "csv-head") {
    post({ ok: csvHeadOf(job.text, job.dateOrder) });
    return;
  }
  const parsed = runReadJob(job);
  parsed.accounts.forEach((a, account) => {
    const key = job.format === "csv" && job.accountKey !== undefined ? job.accountKey : (a.name ?? "Imported").toLowerCase();
    const fingerprint = fingerprintAssigner(key, txnFingerprintKey);
    for (let i = 0; i < a.txns.length; i += rowsPerSlice) {
      const rows = a.txns.slice(i, i + rowsPerSlice);
      post({ slice: { account, kind: "txns", rows, fingerprints: { key, fps: rows.map(fingerprint) } } });
    }
    for (let i = 0; i < a.inv.length; i += rowsPerSlice) post({ slice: { account, kind: "inv", rows: a.inv.slice(i, i + rowsPerSlice) } });
    a.txns = [];
    a.inv = [];
  });
  post({ ok: parsed });
}

type Slice = Extract<WorkerMessage, { slice: unknown }>["slice"];

/**
 * Takes in a worker's slices one message at a time, each account's rows in the order they came, so no
 * single task of the page builds or copies all of a long file's rows.
 */
export class SliceJoiner {
  private rows = new Map<string, unknown[]>();
  private fingerprints = new Map<number, { key: string; fps: (string | null)[] } | null>();

  take(slice: Slice): void {
    const at = `${slice.account}:${slice.kind}`;
    let rows = this.rows.get(at);
    if (rows === undefined) this.rows.set(at, (rows = []));
    for (const row of slice.rows) rows.push(row);
    if (slice.kind !== "txns") return;
    // Fingerprints count only when every slice of the account brought them, under one key.
    const given = slice.fingerprints;
    const sofar = this.fingerprints.get(slice.account);
    if (sofar === null) return;
    if (given === undefined || (sofar !== undefined && sofar.key !== given.key)) this.fingerprints.set(slice.account, null);
    else if (sofar === undefined) this.fingerprints.set(slice.account, { key: given.key, fps: given.fps });
    else for (const fp of given.fps) sofar.fps.push(fp);
  }

  /** The model the worker sent last, with the rows taken in. */
  into(parsed: ParsedImport): ParsedImport {
    parsed.accounts.forEach((a, account) => {
      const txns = this.rows.get(`${account}:txns`) as ParsedTxn[] | undefined;
      const inv = this.rows.get(`${account}:inv`) as ParsedImport["accounts"][number]["inv"] | undefined;
      if (txns !== undefined) a.txns = a.txns.length === 0 ? txns : a.txns.concat(txns);
      if (inv !== undefined) a.inv = a.inv.length === 0 ? inv : a.inv.concat(inv);
      const given = this.fingerprints.get(account);
      if (given && txns !== undefined && a.txns === txns) rememberFingerprints(a.txns, given.key, given.fps);
    });
    return parsed;
  }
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
    const joiner = new SliceJoiner();
    worker.onmessage = (e: MessageEvent<WorkerMessage>) => {
      const m = e.data;
      if ("slice" in m) {
        joiner.take(m.slice);
        return;
      }
      worker.terminate();
      if ("err" in m) {
        reject(new Error(m.err));
        return;
      }
      resolve(("accounts" in m.ok ? joiner.into(m.ok) : m.ok) as T);
    };
    worker.onerror = (e) => {
      worker.terminate();
      reject(new Error(e.message || "The file could not be read"));
    };
    // Bytes go over as a copy handed on whole: cloning a file's bytes into the message is a long block of the page.
    const bytes = typeof job.text === "string" ? null : job.text.slice();
    if (bytes === null) worker.postMessage(job);
    else worker.postMessage({ ...job, text: bytes }, [bytes.buffer]);
  });
}

const offThread = (text: Source) => text.length > workerThreshold && typeof Worker !== "undefined";

export function readImport(job: ReadJob): Promise<ParsedImport> {
  return offThread(job.text) ? inWorker<ParsedImport>(job) : inPlace(() => runReadJob(job));
}

/** The CSV step's first rows and guessed mapping, read off the page's thread when the text is large. */
export function readCsvHead(text: Source, dateOrder?: DateOrder): Promise<CsvHead> {
  return offThread(text) ? inWorker<CsvHead>({ format: "csv-head", text, dateOrder }) : inPlace(() => csvHeadOf(text, dateOrder));
}
