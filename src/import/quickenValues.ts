// What the Quicken for Mac reader knows of Core Data files without reading
// one: its error type and texts, column discovery from a CREATE TABLE text, the
// Core Data date, account types and investment actions from Quicken's names,
// and the checks every value from the file passes before it is used. No
// database, no React.
import type { SqlValue } from "../core/db/driver";
import { formatCount } from "../money/count";

export const quickenEncryptedText =
  "This Quicken file is encrypted. Quicken for Mac only decrypts it while it is open: open the file in Quicken, then import again.";
export const quickenNotQuickenText = "This does not look like a Quicken for Mac data file.";

/** A file the reader cannot read at all; its message is for the user. */
export class QuickenFileError extends Error {
  constructor(message: string) {
    super(message);
    this.name = "QuickenFileError";
  }
}

/** One value of one record that cannot be read; the record is skipped with a warning. */
export class UnreadableValue extends Error {}

/** Seconds from 1970-01-01 to 2001-01-01, the start of Core Data's clock. */
export const coreDataEpochOffset = 978307200;

/** The UTC calendar date `seconds` after 2001-01-01 00:00 UTC, as "YYYY-MM-DD". */
export function coreDataDate(seconds: number): string {
  const ms = (seconds + coreDataEpochOffset) * 1000;
  const date = Number.isFinite(ms) ? new Date(ms) : null;
  // Dates beyond what Date holds, or past year 9999, have no "YYYY-MM-DD" form.
  const text = date && !Number.isNaN(date.getTime()) ? date.toISOString().slice(0, 10) : "";
  if (!/^\d{4}-\d\d-\d\d$/.test(text)) throw new UnreadableValue(`date ${seconds}`);
  return text;
}

/** The value as trimmed text; null and the empty result count as missing. */
export function trimmedText(value: SqlValue | undefined): string | undefined {
  if (value === null || value === undefined || value instanceof Uint8Array) return undefined;
  const text = String(value).trim();
  return text === "" ? undefined : text;
}

/** The value as a finite number, null counting as 0; anything else cannot be read. */
export function numberValue(value: SqlValue | undefined): number {
  if (value === null || value === undefined) return 0;
  const n = typeof value === "number" ? value : value instanceof Uint8Array ? NaN : Number(value.trim() || NaN);
  if (!Number.isFinite(n)) throw new UnreadableValue(`number ${String(value)}`);
  return n;
}

/** A row key (Z_PK and the columns that point at one): an integer, or nothing. */
export function keyValue(value: SqlValue | undefined): number | undefined {
  if (value === null || value === undefined || value instanceof Uint8Array) return undefined;
  const n = typeof value === "number" ? value : Number(value);
  return Number.isSafeInteger(n) ? n : undefined;
}

export function roundTo6(x: number): number {
  return Math.round(x * 1e6) / 1e6 + 0;
}

const identifier = /^(?:"([A-Za-z_][A-Za-z0-9_]*)"|`([A-Za-z_][A-Za-z0-9_]*)`|\[([A-Za-z_][A-Za-z0-9_]*)\]|([A-Za-z_][A-Za-z0-9_]*))/;
const notColumns = new Set(["PRIMARY", "UNIQUE", "CHECK", "FOREIGN", "CONSTRAINT"]);

/** The upper-case column names of a CREATE TABLE text. */
export function tableColumnsFromSql(sql: string): Set<string> {
  const out = new Set<string>();
  const open = sql.indexOf("(");
  const close = sql.lastIndexOf(")");
  if (open < 0 || close <= open) return out;
  const body = sql.slice(open + 1, close);
  const pieces: string[] = [];
  let depth = 0;
  let start = 0;
  for (let i = 0; i < body.length; i++) {
    const c = body[i];
    if (c === "(") depth++;
    else if (c === ")") depth--;
    else if (c === "," && depth === 0) {
      pieces.push(body.slice(start, i));
      start = i + 1;
    }
  }
  pieces.push(body.slice(start));
  for (const piece of pieces) {
    const m = identifier.exec(piece.trim());
    if (!m) continue;
    const name = (m[1] ?? m[2] ?? m[3] ?? m[4]!).toUpperCase();
    if (!notColumns.has(name)) out.add(name);
  }
  return out;
}

const accountTypeTests: ReadonlyArray<[(n: string) => boolean, string]> = [
  [(n) => n === "SAVINGS", "savings"],
  [(n) => n.includes("CREDIT"), "credit"],
  [(n) => n === "CASH", "cash"],
  [(n) => ["INVEST", "BROKER", "RETIRE", "IRA", "401", "403", "529", "HSA"].some((w) => n.includes(w)), "investment"],
  [(n) => n.includes("MORTGAGE") || n.includes("LOAN"), "loan"],
  [(n) => n.includes("LIABILITY"), "liability"],
  [(n) => ["ASSET", "PROPERTY", "REALESTATE", "HOUSE", "VEHICLE"].some((w) => n.includes(w)), "asset"],
];

/** The account type of a Quicken account type name. */
export function quickenAccountType(typeName: string | undefined): string {
  const name = (typeName ?? "").toUpperCase();
  for (const [test, type] of accountTypeTests) if (test(name)) return type;
  return "checking";
}

const actionWords: ReadonlyArray<[string[], string]> = [
  [["reinv"], "reinv"],
  [["return of capital", "return capital"], "retcap"],
  [["remove shares", "shares out", "transfer out"], "shrsout"],
  [["add shares", "shares in", "transfer in"], "shrsin"],
  [["sell", "sold"], "sell"],
  [["buy", "bought"], "buy"],
  [["dividend", "interest", "capital gain", "income", "distribution"], "div"],
];

/** The investment action of a transaction from its category's name, units and amount. */
export function quickenInvestmentAction(categoryName: string | undefined, units: number, amount: number, isSplit: boolean): string {
  const name = (categoryName ?? "").toLowerCase();
  if (isSplit || name.includes("split")) return "split";
  for (const [words, action] of actionWords) if (words.some((w) => name.includes(w))) return action;
  if (units > 0) return amount !== 0 ? "buy" : "shrsin";
  if (units < 0) return amount !== 0 ? "sell" : "shrsout";
  return "div";
}

/** Whole names of Quicken's own categories, for files whose tags carry no type. */
export const systemCategoryName =
  /^(transfer|uncategori[sz]ed|split|buy|sell|bought|sold|reinvest.*|dividend|stock split|add shares|remove shares|return of capital|misc(ellaneous)? (income|expense) ?\(inv\)|opening balance)$/;
export const incomeCategoryStart = /^(income|salary|wages|paycheck|interest income|dividend income|bonus)\b/;

/** The names of many-to-many tag tables, the only table names from the file that enter SQL. */
export const userTagsTable = /^Z_[0-9]+USERTAGS$/i;

/** The status letter of a reconcile status: 1 cleared, 2 reconciled. */
export function reconcileStatus(value: SqlValue | undefined): string {
  const n = keyValue(value);
  return n === 1 ? "c" : n === 2 ? "R" : "";
}

export function skippedWarning(n: number): string {
  return `${formatCount(n)} transaction(s) skipped (no account or no security).`;
}
export function unresolvedWarning(n: number): string {
  return `${formatCount(n)} transfer entr${n === 1 ? "y" : "ies"} with an unknown other account imported without a transfer: check them after import.`;
}
export function undatedWarning(n: number): string {
  return `${formatCount(n)} transaction(s) had no date and were imported on 2001-01-01.`;
}
export function unreadableWarning(n: number): string {
  return `${formatCount(n)} record(s) skipped: a date or number in the file could not be read.`;
}
