// Amounts as bank CSV files write them: what `parseAmount` reads, and also an
// amount with a currency code or sign of any script before or after it
// ("CHF 12.50", "12,50 zł", "د.ا.‏4.750"), but no other letters. A trailing
// "DR" is a debit. Swiss files group thousands with an apostrophe ("1'085.00"),
// and some programs write the minus sign as U+2212 ("−4,50"). In a column
// that writes decimal commas, a point before three digits groups thousands
// ("2.450" beside "-23,45" is two thousand four hundred and fifty). Two
// decimals, like every CSV amount. No React.
import { parseAmount } from "../money/parse";
import { isCurrencyText } from "./currencyText";

// Letters, marks, currency signs, invisible format marks (such as the right-to-left mark), blanks, and a
// dot not followed by a digit, together with the sign characters that may stand among them.
const leading = /^(?:[-+(]|[\p{L}\p{M}\p{Sc}\p{Cf}\s]|\.(?!\d))+/u;
const trailingChar = /[-).\p{L}\p{M}\p{Sc}\p{Cf}\s]/u;
/** The words of a text beside the number: its signs, blanks, dots and invisible marks removed. */
const words = (t: string) => t.replace(/[-+()\s.\p{Cf}]/gu, "");
const debitOrCredit = /^(dr|cr)$/i;
/** An apostrophe between a digit and a group of three digits: a thousands mark. */
const apostropheGroup = /(?<=\d)['’](?=\d{3}(?!\d))/g;

/** A point between a digit and a group of three digits. */
const pointGroup = /(?<=\d)\.(?=\d{3}(?!\d))/g;
/** An amount ending in one or two decimals after a comma ("-23,45", "2 450,5 PLN"), or after a point. */
const commaDecimals = /\d,\d{1,2}\D*$/;
const pointDecimals = /\d\.\d{1,2}\D*$/;

/** The amount's text with its thousands apostrophes (and points, in a column of decimal commas) removed and a minus sign written as a hyphen. */
const plainMarks = (s: string, decimalComma: boolean) =>
  (decimalComma ? s.replace(pointGroup, "") : s).replace(apostropheGroup, "").replaceAll("\u2212", "-");

/** Whether a column's amounts write decimal commas: some cell ends in decimals after a comma, none after a point. */
export function writesDecimalCommas(cells: readonly (string | undefined)[]): boolean {
  let comma = false;
  for (const cell of cells) {
    if (cell === undefined) continue;
    if (pointDecimals.test(cell)) return false;
    comma ||= commaDecimals.test(cell);
  }
  return comma;
}

/**
 * `currency`: the file's currency, whose digits the amount is read in (two when none); `decimalComma`: the column
 * writes decimal commas (`writesDecimalCommas`).
 */
export function parseImportAmount(text: string | null | undefined, currency?: string, decimalComma = false): number | undefined {
  const input = text === null || text === undefined ? text : plainMarks(text, decimalComma);
  const plain = parseAmount(input, currency);
  if (plain !== undefined || input === null || input === undefined) return plain;
  const s = input.trim();
  const lead = leading.exec(s)?.[0] ?? "";
  const rest = s.slice(lead.length);
  // Scanned from the end by hand: a pattern anchored only at the end would retry from every position.
  let end = rest.length;
  while (end > 0 && trailingChar.test(rest[end - 1]!)) end--;
  const trail = rest.slice(end);
  const before = words(lead);
  const after = words(trail);
  if (before === "" && after === "") return undefined;
  if (before !== "" && !isCurrencyText(before)) return undefined;
  if (after !== "" && !isCurrencyText(after) && !debitOrCredit.test(after)) return undefined;
  const keep = (t: string, signs: RegExp) => t.replace(signs, "");
  const amount = parseAmount(keep(lead, /[^-+(]/g) + rest.slice(0, end) + keep(trail, /[^-)]/g), currency);
  if (amount === undefined) return undefined;
  return /^dr$/i.test(trail.replace(/[-)\s.]/g, "")) ? 0 - Math.abs(amount) + 0 : amount;
}
