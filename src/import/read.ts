// Reading a file's text into the import model, off the page's thread when the
// text is large: the readers are synchronous and a 100,000-row statement would
// otherwise hold the window still while it is read. Small texts, and pages
// without workers (tests in Node), are read in place.
import { csvToParsedImport, parseCsvText, type CsvMapping } from "./csv";
import { parseImportText } from "./detect";
import type { ParsedImport } from "./model";

export type ReadJob =
  | { format: "qif" | "ofx"; text: string; dateOrder?: string | undefined }
  | { format: "csv"; text: string; mapping: CsvMapping };

type Answer = { ok: ParsedImport } | { err: string };

export function runReadJob(job: ReadJob): ParsedImport {
  if (job.format === "csv") return csvToParsedImport(parseCsvText(job.text), job.mapping);
  return parseImportText(job.format, job.text, job.dateOrder);
}

/** Texts above this many characters (about 20,000 rows) are read by a worker. */
export const workerThreshold = 1_000_000;

export function readImport(job: ReadJob): Promise<ParsedImport> {
  if (job.text.length <= workerThreshold || typeof Worker === "undefined") {
    try {
      return Promise.resolve(runReadJob(job));
    } catch (e) {
      return Promise.reject(e instanceof Error ? e : new Error(String(e)));
    }
  }
  return new Promise((resolve, reject) => {
    const worker = new Worker(new URL("./read.worker.ts", import.meta.url), { type: "module" });
    worker.onmessage = (e: MessageEvent<Answer>) => {
      worker.terminate();
      if ("ok" in e.data) resolve(e.data.ok);
      else reject(new Error(e.data.err));
    };
    worker.onerror = (e) => {
      worker.terminate();
      reject(new Error(e.message || "The file could not be read"));
    };
    worker.postMessage(job);
  });
}
