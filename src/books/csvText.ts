// Splitting CSV text into rows of trimmed cells. The delimiter (comma,
// semicolon or tab) is the one that splits the most of the first lines into
// at least three pieces, a comma between a number's digits and its one or two
// decimals not counted (rows of a table may differ in length, and a title or
// an account banner above it splits into fewer). Where no delimiter splits a
// line into three, it is the one that splits the first line into the most
// pieces, unless another one splits a longer run of the first lines into the
// same number of pieces. A quote opens a quoted part only at a cell's start
// (blanks before it aside), as spreadsheet programs read it; elsewhere it is
// a character of its cell ("Firma\""). Quoted parts may hold delimiters,
// line breaks and doubled quotes. A quoted part that crosses a line break must
// end where a cell ends: one that does not, like one that never closes, would
// swallow the rows below, and so does one that takes in a line that reads as
// a row of the table (a stray quote at one cell's start and another at a
// later cell's end): its quote is dropped, its own line is read on as ordinary
// text and its row is reported. Rows whose cells are all blank are
// dropped.

const delimiters = [",", ";", "\t"] as const;

/** How many lines the delimiter is judged on: enough for a preamble and a few rows below it. */
const sampleLines = 30;

/** Pieces of one line split at `d`, delimiters inside quoted parts not counted. */
function pieces(line: string, d: string): number {
  let n = 1;
  let quoted = false;
  let blank = true;
  for (let i = 0; i < line.length; i++) {
    const ch = line[i]!;
    if (quoted) {
      if (ch !== '"') continue;
      if (line[i + 1] === '"') i++;
      else quoted = false;
    } else if (ch === d) {
      n++;
      blank = true;
    } else if (ch === '"' && blank) quoted = true;
    else if (ch !== " ") blank = false;
  }
  return n;
}

/** A decimal comma: a digit, the comma, one or two digits, then the cell's end. */
const decimalComma = /(?<=\d),(?=\d{1,2}(?:[;\t"\s]|$))/g;

/** Pieces of one line at `d`, a decimal comma not counted as a comma delimiter. */
const tablePieces = (line: string, d: string) => pieces(d === "," ? line.replace(decimalComma, "") : line, d);

/** The longest run of consecutive lines split into the same number (at least 2) of pieces: [length, pieces]. */
function longestRun(counts: readonly number[]): [number, number] {
  let best: [number, number] = [0, 0];
  for (let i = 0; i < counts.length; ) {
    let j = i;
    while (j < counts.length && counts[j] === counts[i]) j++;
    const run: [number, number] = [j - i, counts[i]!];
    if (run[1] >= 2 && (run[0] > best[0] || (run[0] === best[0] && run[1] > best[1]))) best = run;
    i = j;
  }
  return best;
}

/** The first lines that are not blank, line breaks removed. */
function sampleOf(text: string): string[] {
  const lines: string[] = [];
  // Lines end in LF or CR LF, or in a lone CR in files of older Macs, which hold no LF: in a file of LF lines a
  // lone CR stands inside a quoted cell and ends no line.
  const ends = text.includes("\n") ? /\r?\n/ : /\r/;
  for (const l of text.split(ends, sampleLines * 4)) {
    if (l.trim() !== "") lines.push(l);
    if (lines.length === sampleLines) break;
  }
  return lines;
}

/** The number of cells most of the first lines split into: the width of a row of the table. */
function rowWidth(lines: readonly string[], d: string): number {
  const counts = new Map<number, number>();
  let width = 0;
  for (const l of lines) {
    const n = pieces(l, d);
    counts.set(n, (counts.get(n) ?? 0) + 1);
    if ((counts.get(n) ?? 0) > (counts.get(width) ?? 0)) width = n;
  }
  return width;
}

function guessDelimiter(lines: readonly string[]): string {
  // 1. The delimiter that splits the most lines into at least three pieces (ties to the earlier one)...
  let byTable: string | undefined;
  let tableLines = 0;
  for (const d of delimiters) {
    const n = lines.filter((l) => tablePieces(l, d) >= 3).length;
    if (n > tableLines) {
      tableLines = n;
      byTable = d;
    }
  }
  if (byTable !== undefined) return byTable;
  const first = lines[0] ?? "";
  // 2. Narrow tables: the delimiter that splits the first line into the most pieces (ties to the earlier one)...
  let byFirst: string = ",";
  let most = 0;
  for (const d of delimiters) {
    const n = first.split(d).length;
    if (n > most) {
      most = n;
      byFirst = d;
    }
  }
  // 3. ...unless another one splits a longer run of lines the same way: the first lines were a title or banner.
  let best = byFirst;
  let bestRun = longestRun(lines.map((l) => pieces(l, byFirst)));
  for (const d of delimiters) {
    const run = longestRun(lines.map((l) => pieces(l, d)));
    const longer = run[0] > bestRun[0] || (run[0] === bestRun[0] && best !== byFirst && run[1] > bestRun[1]);
    if (d !== byFirst && longer) {
      bestRun = run;
      best = d;
    }
  }
  return best;
}

/** The rows of a CSV text, and the indexes of rows whose quote was never closed. */
export interface CsvTable {
  rows: string[][];
  unclosed: number[];
}

/** A cell's look: runs of digits and of letters each one mark, the rest kept ("01.02.2024" and "3.11.2024" alike). */
const shapeOf = (cell: string) => cell.replaceAll('"', "").trim().replace(/\p{N}+/gu, "9").replace(/\p{L}+/gu, "a");

/**
 * The start of the line holding `at`, and the end of the line holding `at` (its line break or the text's end),
 * each found by walking the line alone: a search for a kind of line break the text lacks would cross all of it.
 */
function lineStartOf(text: string, at: number): number {
  let j = at;
  while (j > 0 && text[j - 1] !== "\n" && text[j - 1] !== "\r") j--;
  return j;
}
function lineEndOf(text: string, at: number): number {
  let j = at;
  while (j < text.length && text[j] !== "\n" && text[j] !== "\r") j++;
  return j;
}

/**
 * Where the quoted part opened just before `from` ends: the index of its closing quote, or undefined when it
 * never closes, closes on a later line somewhere other than a cell's end (a stray quote further down), or would
 * take in a line (one it crosses, or the one it closes on) that reads as a row of the table: one that splits
 * into a row's `width` cells, its first cell looking like that of the line the quote opened on (both dates,
 * say; a table two cells wide only so). Those are the quotes of two stray quotes, not one cell; a memo's line holding a comma is not a row.
 */
function closingQuote(text: string, from: number, delim: string, width: number): number | undefined {
  let crossed = false;
  let lineStart = -1;
  let rowShape: string | undefined;
  const isRow = (line: string) => {
    if (width < 2 || pieces(line, delim) < width) return false;
    if (rowShape === undefined) {
      const opening = lineStartOf(text, from);
      rowShape = shapeOf(text.slice(opening, lineEndOf(text, opening)).split(delim, 1)[0]!);
    }
    // Two cells a row makes no row of a table unless its first cell holds digits (a date), as rows' first cells do.
    return shapeOf(line.split(delim, 1)[0]!) === rowShape && (width >= 3 || rowShape.includes("9"));
  };
  for (let j = from; j < text.length; j++) {
    const ch = text[j]!;
    if (ch === "\n" || ch === "\r") {
      if (lineStart >= 0 && isRow(text.slice(lineStart, j))) return undefined;
      crossed = true;
      if (ch === "\r" && text[j + 1] === "\n") j++;
      lineStart = j + 1;
      continue;
    }
    if (ch !== '"') continue;
    if (text[j + 1] === '"') {
      j++;
      continue;
    }
    if (!crossed) return j;
    let k = j + 1;
    while (text[k] === " " && delim !== " ") k++;
    const next = text[k];
    const cellEnd = next === undefined || next === delim || next === "\n" || next === "\r";
    return cellEnd && !isRow(text.slice(lineStart, lineEndOf(text, j))) ? j : undefined;
  }
  return undefined;
}

export function splitCsvText(input: string): CsvTable {
  const text = input.startsWith("\uFEFF") ? input.slice(1) : input;
  const sample = sampleOf(text);
  const delim = guessDelimiter(sample);
  const width = rowWidth(sample, delim);
  const rows: string[][] = [];
  const unclosed: number[] = [];
  let row: string[] = [];
  let cell = "";
  let rowUnclosed = false;
  const endRow = () => {
    row.push(cell);
    cell = "";
    if (row.some((c) => c.trim() !== "")) {
      if (rowUnclosed) unclosed.push(rows.length);
      rows.push(row.map((c) => c.trim()));
    }
    row = [];
    rowUnclosed = false;
  };
  for (let i = 0; i < text.length; i++) {
    const ch = text[i]!;
    if (ch === '"' && cell.trim() === "") {
      const end = closingQuote(text, i + 1, delim, width);
      if (end === undefined) rowUnclosed = true;
      else {
        cell += text.slice(i + 1, end).replaceAll('""', '"');
        i = end;
      }
    } else if (ch === delim) {
      row.push(cell);
      cell = "";
    } else if (ch === "\n" || ch === "\r") {
      if (ch === "\r" && text[i + 1] === "\n") i++;
      endRow();
    } else cell += ch;
  }
  if (cell !== "" || row.length > 0) endRow();
  return { rows, unclosed };
}

export function parseCsvText(input: string): string[][] {
  return splitCsvText(input).rows;
}
