// Choosing a reader for a file from its name and text. CSV text is read through
// the column mapping instead, so it never passes through parseImportText.
import type { DateOrder } from "../money/dates";
import type { ParsedImport } from "./model";
import { parseOfx } from "./ofx";
import { parseQif } from "./qif";

export type DetectedFormat = "qif" | "ofx" | "csv";

function extension(fileName: string): string {
  const dot = fileName.lastIndexOf(".");
  return (dot < 0 ? fileName : fileName.slice(dot + 1)).toLowerCase();
}

export function detectImportFormat(fileName: string, text: string): DetectedFormat {
  const ext = extension(fileName);
  if (ext === "qif" || /^[\s\ufeff]*!(type|account|option)/i.test(text)) return "qif";
  if (ext === "ofx" || ext === "qfx" || /<OFX>/i.test(text)) return "ofx";
  return "csv";
}

/** A QIF or OFX text through its reader; a QIF without a date order has it chosen from its dates. */
export function parseImportText(format: string, text: string, dateOrder?: DateOrder | string): ParsedImport {
  return format === "qif" ? parseQif(text, dateOrder) : parseOfx(text);
}
