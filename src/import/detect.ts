// Choosing a reader for a file from its name and text. CSV text is read through
// the column mapping instead, so it never passes through parseImportText.
import type { DateOrder } from "../money/dates";
import type { ParsedImport } from "./model";
import { parseOfx } from "./ofx";
import { parseQif } from "./qif";

export type DetectedFormat = "qif" | "ofx" | "csv";

export const notImportFileText = "This is not a QIF, OFX or CSV file";

/** How much of a text tells a binary file (a picture, an archive) from a text file. */
const sniffLength = 4096;

/**
 * Binary content (a picture, an archive), whatever the file's name says: NUL bytes beyond a stray one or two,
 * or more than one character in ten a control character that no text file holds. Refused before any reader,
 * as the CSV reader would take any bytes at all.
 */
export function looksBinary(text: string): boolean {
  const n = Math.min(text.length, sniffLength);
  let nul = 0;
  let control = 0;
  for (let i = 0; i < n; i++) {
    const c = text.charCodeAt(i);
    if (c === 0) nul++;
    if ((c < 32 && c !== 9 && c !== 10 && c !== 12 && c !== 13) || (c >= 0x7f && c <= 0x9f)) control++;
  }
  return nul * 100 > n || control * 10 > n;
}

function extension(fileName: string): string {
  const dot = fileName.lastIndexOf(".");
  return (dot < 0 ? fileName : fileName.slice(dot + 1)).toLowerCase();
}

export function detectImportFormat(fileName: string, text: string): DetectedFormat {
  if (looksBinary(text)) throw new Error(notImportFileText);
  const ext = extension(fileName);
  if (ext === "qif" || /^[\s\ufeff]*!(type|account|option)/i.test(text)) return "qif";
  if (ext === "ofx" || ext === "qfx" || /<OFX>/i.test(text)) return "ofx";
  return "csv";
}

/** A QIF or OFX text through its reader; a QIF without a date order has it chosen from its dates. */
export function parseImportText(format: string, text: string, dateOrder?: DateOrder | string): ParsedImport {
  return format === "qif" ? parseQif(text, dateOrder) : parseOfx(text);
}
