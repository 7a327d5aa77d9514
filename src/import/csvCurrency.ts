// The currency a CSV file's cells name: the signs and codes written beside its
// amounts ("£7.80", "1.234,56 EUR", "12,50 zł") and its currency columns
// (cells that are an ISO 4217 code alone). A file names one currency when
// every cell that names any names the same one; a "$" names several and
// counts as none. Only the rows read as transactions are judged, so a title or
// footer line says nothing there; where those rows name none, the header of
// the money columns ("Betrag (€)") and the title lines above the table
// ("Kontostand;4.093,32 €", "Währung: EUR") are asked in turn. A title names a
// currency only beside an amount or after a word that says currency: a holder's
// or a bank's name in capitals ("BOB SMITH", "AMD EMPLOYEES CREDIT UNION") is
// no code. No React.
import { currencyCodeOf, isCurrencyCode } from "./currencyText";

const bareNumber = /^[\d\s.,'+-]*$/;

/** What is left of an amount cell once its number, signs, blanks, dots and marks are taken away. */
const besideNumber = (cell: string) => cell.replace(/[\d\s.,'’+\-()\p{Cf}]/gu, "").replace(/(dr|cr)$/i, "");

const mixed = "*";

export class CsvCurrency {
  private code: string | undefined;
  private several = false;
  /** Columns still taken for currency columns, with the code their cells gave so far. */
  private readonly columns = new Map<number, string | undefined>();

  /** `candidates`: the columns that may be currency columns (those not mapped to a field). */
  constructor(candidates: Iterable<number>) {
    for (const c of candidates) this.columns.set(c, undefined);
  }

  private name(code: string): void {
    if (this.code === undefined) this.code = code;
    else if (this.code !== code) this.several = true;
  }

  /** Takes in one row read as a transaction, and the cells its amount was read from (one may hold no amount). */
  row(row: readonly string[], amountCells: readonly (string | undefined)[]): void {
    if (this.several) return;
    for (const cell of amountCells) {
      // Most cells are a bare number, and a cell without a digit is no amount.
      if (cell === undefined || bareNumber.test(cell) || !/\d/.test(cell)) continue;
      const text = besideNumber(cell);
      if (text === "") continue;
      const code = currencyCodeOf(text);
      if (code !== undefined) this.name(code);
    }
    for (const [column, seen] of this.columns) {
      const cell = (row[column] ?? "").trim();
      if (cell === "") continue;
      if (!isCurrencyCode(cell)) this.columns.delete(column);
      // Codes that differ from row to row: rows in several currencies.
      else this.columns.set(column, seen === undefined || seen === cell ? cell : mixed);
    }
  }

  /** The one currency the file names, if it names exactly one; "several" when its rows name more than one. */
  result(): string | undefined | "several" {
    for (const code of this.columns.values()) {
      if (code === mixed) this.several = true;
      else if (code !== undefined) this.name(currencyCodeOf(code) ?? code);
    }
    return this.several ? "several" : this.code;
  }
}

/** Currency codes that are also English words, as titles and headers in capitals write them. */
const codeWords = new Set(["ALL", "CUP", "GEL", "MAD", "PEN", "SOS", "TOP", "TRY"]);

/** Whether the code stands in brackets or after a colon, where a code stands rather than a word. */
const setApart = (text: string, code: string) => new RegExp(`[([]\\s*${code}\\s*[)\\]]|:\\s*${code}\\b`).test(text);

/** The euro named in words, as a money column's header writes it ("Montant en euros", "Débit euros", "Määrä EUROA"). */
const euroWord = /^euro[sa]?$/i;

/** The currencies a text outside the rows names: beside a number ("4.093,32 €"), else a code or a sign ("Betrag (€)"). */
function namedIn(text: string): string[] {
  if (/\d/.test(text)) {
    const code = currencyCodeOf(besideNumber(text));
    return code === undefined ? [] : [code];
  }
  // Only an upper-case ISO code, a currency sign or the euro in words names one here: a header is in the bank's own
  // words, where a symbol in letters ("r", "kr", "円") may be a plain word or a unit.
  const codes: string[] = [];
  const words = text.split(/[\s()[\]{}:;,/]+/u).filter((w) => w !== "");
  const capitals = !/\p{Ll}/u.test(text);
  for (const word of words) {
    // In a text in capitals, an English word among others is that word ("STATEMENT OF ALL TRANSACTIONS"), unless it
    // stands in brackets or after a colon as codes do ("TUTAR (TRY)").
    if (capitals && words.length > 1 && codeWords.has(word) && !setApart(text, word)) continue;
    const code = isCurrencyCode(word) || /\p{Sc}/u.test(word) ? currencyCodeOf(word) : euroWord.test(word) ? "EUR" : undefined;
    if (code !== undefined) codes.push(code);
  }
  return codes;
}

/** A code or a sign standing where a currency's does, as a text outside the rows writes it. */
function codeOf(word: string): string | undefined {
  return isCurrencyCode(word) || /^\p{Sc}+$/u.test(word) || /^\p{L}{0,2}\$$/u.test(word) ? currencyCodeOf(word) : undefined;
}

/** An amount with a code or a sign right before or after it ("4.093,32 €", "USD 1,200.00", "€-12,50"). */
const besideAmount = /(?<![\p{L}\p{N}])([A-Z]{3}|\p{L}{0,2}\p{Sc}+)\s?[-+−]?\d[\d\s.,'’]*(?!\S*\p{L})|\d[\d.,'’]*\s?([A-Z]{3}|\p{Sc}+)(?![\p{L}\p{N}])/gu;

/** Words that say a currency follows: "Currency: EUR", "Währung;EUR", "Валюта счета RUR". */
const currencyWord = /(?<![\p{L}])(?:currency|wahrung|valuta|валюта|devise|moneda|divisa|mena|valuuta|valiuta)(?![\p{L}])/u;

/** The currencies the lines above a table name: beside an amount, or after a word that says currency. */
function namedInTitle(rows: readonly (readonly string[])[]): string[] {
  const codes: string[] = [];
  for (const row of rows) {
    let afterWord = false;
    for (const cell of row) {
      for (const m of cell.matchAll(besideAmount)) {
        const code = codeOf(m[1] ?? m[2]!);
        if (code !== undefined) codes.push(code);
      }
      const plain = cell.normalize("NFD").replace(/\p{M}/gu, "").toLowerCase();
      const at = plain.search(currencyWord);
      // The word's own cell after it, else the next cell that is not blank.
      const rest: string[] = at >= 0 ? cell.slice(at).split(/[\s:;,()[\]]+/u).slice(1) : afterWord ? cell.split(/[\s:;,()[\]]+/u) : [];
      const named: string | undefined = rest.map(codeOf).find((c) => c !== undefined);
      if (named !== undefined) codes.push(named);
      if (at >= 0 || cell.trim() !== "") afterWord = at >= 0 && named === undefined;
    }
  }
  return codes;
}

/** The one currency the lines above a table name, undefined when they name none or several. */
export function currencyNamedByTitle(rows: readonly (readonly string[])[]): string | undefined {
  const codes = new Set(namedInTitle(rows));
  return codes.size === 1 ? [...codes][0] : undefined;
}

/** The one currency the texts name, undefined when they name none or several. */
export function currencyNamedBy(texts: Iterable<string>): string | undefined {
  const codes = new Set<string>();
  for (const text of texts) for (const code of namedIn(text)) codes.add(code);
  return codes.size === 1 ? [...codes][0] : undefined;
}
