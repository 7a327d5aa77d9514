// The QIF reader: exports of Quicken for Windows, Microsoft Money and others
// into the import model. Lines end at CR LF, LF or a lone CR; a line of carets
// ends a record. Records are gathered first and read second, so that when no
// date order is given the file's own dates choose it. A record that cannot be
// read (a bad date, a bad or oversized total) is skipped with a warning naming
// it, a split line's amount that does not read counts 0; only a text that is not QIF at all fails as a whole. No React, no database.
import { parseDate, type DateOrder } from "../money/dates";
import { plainDecimal } from "../money/format";
import { compact, newParsedAccount, newParsedImport, type ParsedAccount, type ParsedImport, type ParsedSplit, type ParsedTxn } from "./model";
import { readInvestmentRecord } from "./qifInvest";
import { parseQifCategory, qifAccountType, qifAmount, QifAmountError, qifClearedStatus, qifRegisterTypes } from "./qifFields";

export { parseQifCategory, qifAccountTypes, qifClearedStatus, qifIncomeCategories } from "./qifFields";

export const qifEmptyText = "The file is empty.";
export const qifNotQifText = "This is not a QIF file: it has no header line such as !Type:Bank.";
export const qifNoRecordsText = "The QIF file holds no records.";
/** A section name the file wrote that a message may show: short printable text, never a run of a binary file's bytes. */
const nameable = (section: string) => /^[\x20-\x7e]{1,24}$/.test(section);
/** The message naming a few of the unread sections; a file without one to name is not a QIF file. */
export function qifUnreadOnlyText(sections: readonly string[]): string {
  const named = sections.filter(nameable);
  if (named.length === 0) return qifNotQifText;
  const shown = named.length > 5 ? [...named.slice(0, 5), "…"] : named;
  return `The QIF file holds no records of a type this import reads, only: ${shown.join(", ")}.`;
}

// Sections whose records the reader keeps.
const readSections = new Set([...qifRegisterTypes, "invst", "account", "cat", "security", "prices"]);

/**
 * The order of a file's dates: year-first dates read alike in every order, so
 * they decide only when every date is year first; else day first when some
 * first number is above 12, or some date is written with points (as the
 * countries that write the day first do), and no second number is above 12;
 * else month first.
 */
export function detectQifDateOrder(texts: Iterable<string>): DateOrder {
  let yearFirst = false;
  let others = false;
  let firstOver12 = false;
  let secondOver12 = false;
  let dotted = false;
  for (const text of texts) {
    const m = /^(\d{1,4}) *([/.-]) *(\d{1,2}) *[/.'-] *(\d{1,4})$/.exec(text.trim());
    if (!m) continue;
    if (m[1]!.length === 4) {
      yearFirst = true;
      continue;
    }
    others = true;
    if (Number(m[1]) > 12) firstOver12 = true;
    if (Number(m[3]) > 12) secondOver12 = true;
    if (m[2] === ".") dotted = true;
  }
  if (yearFirst && !others) return "YMD";
  return (firstOver12 || dotted) && !secondOver12 ? "DMY" : "MDY";
}

interface RawSplit {
  s: string;
  e?: string;
  amount?: string;
}

/** A register or investment record, kept until the date order is known. */
export interface QifRecord {
  section: string;
  account: ParsedAccount;
  fields: Map<string, string>;
  splits: RawSplit[];
}

function splitLines(text: string): string[] {
  const body = text.charCodeAt(0) === 0xfeff ? text.slice(1) : text;
  // NUL bytes come from damaged files and exports padded to a block size.
  return body.replace(/\0/g, "").split(/\r\n|\n|\r/);
}

/** The QIF text as a `ParsedImport`; without a date order the file's dates choose one. */
export function parseQif(text: string, dateOrder?: DateOrder | string): ParsedImport {
  const out = newParsedImport("qif");
  const records: QifRecord[] = [];
  const priceLines: string[] = [];
  let section = "";
  let current: ParsedAccount | undefined;
  let fields = new Map<string, string>();
  let splits: RawSplit[] = [];
  const unread: string[] = [];

  const accountNamed = (name: string): ParsedAccount => {
    const key = name.toLowerCase();
    let found = out.accounts.find((a) => a.name !== undefined && a.name.toLowerCase() === key);
    if (!found) out.accounts.push((found = newParsedAccount({ name })));
    return found;
  };

  const endRecord = () => {
    if (fields.size === 0 && splits.length === 0) return;
    if (!readSections.has(section) && section !== "" && !unread.includes(section)) unread.push(section);
    if (qifRegisterTypes.has(section) || section === "invst") {
      if (!current) out.accounts.push((current = newParsedAccount()));
      records.push({ section, account: current, fields, splits });
    } else if (section === "account") {
      const name = fields.get("N")?.trim() ?? "";
      if (name !== "") {
        current = accountNamed(name);
        const type = qifAccountType(fields.get("T"));
        if (type) current.type = type;
      }
    } else if (section === "cat") {
      const path = fields.get("N")?.trim() ?? "";
      if (path !== "") out.categories.push({ path, income: fields.has("I") });
    } else if (section === "security") {
      const name = fields.get("N")?.trim() ?? "";
      if (name !== "")
        out.securities.push(
          compact({ name, symbol: fields.get("S")?.trim() || undefined, type: fields.get("T")?.trim() || undefined }),
        );
    }
    fields = new Map();
    splits = [];
  };

  for (const raw of splitLines(text)) {
    const line = raw.trimEnd();
    if (line === "") continue;
    if (line.startsWith("!")) {
      const header = line.toLowerCase();
      if (header.startsWith("!type:")) {
        section = header.slice(6).trim();
        if (qifRegisterTypes.has(section) || section === "invst") {
          if (!current) out.accounts.push((current = newParsedAccount()));
          const type = qifAccountType(section);
          if (current.type === undefined && type !== undefined) current.type = type;
        }
      } else if (header === "!account") section = "account";
      else if (!header.startsWith("!option") && !header.startsWith("!clear")) section = header.slice(1);
      continue;
    }
    const first = line.charCodeAt(0);
    if ((first === 94 || first <= 32) && /^\s*\^+$/.test(line)) {
      endRecord();
      continue;
    }
    if (section === "prices") {
      priceLines.push(line);
      continue;
    }
    const letter = line[0]!;
    const value = line.slice(1);
    if (qifRegisterTypes.has(section) && (letter === "S" || ((letter === "E" || letter === "$") && splits.length > 0))) {
      if (letter === "S") splits.push({ s: value });
      else if (letter === "E") splits[splits.length - 1]!.e = value;
      else splits[splits.length - 1]!.amount = value;
    } else if (!fields.has(letter)) fields.set(letter, value);
  }
  endRecord();

  const order = dateOrder ?? detectQifDateOrder(records.flatMap((r) => (r.fields.has("D") ? [r.fields.get("D")!] : [])));
  out.dateOrder = order;
  const dated: Array<{ date: string; account: ParsedAccount }> = [];
  for (const rec of records) {
    const where = `Skipped record in ${rec.section}: `;
    const date = parseDate(rec.fields.get("D"), order);
    if (date === undefined) {
      const d = rec.fields.get("D");
      out.warnings.push(`${where}Bad date "${d === undefined ? "undefined" : d}"`);
      continue;
    }
    try {
      if (rec.section === "invst") readInvestmentRecord(rec.fields, date, rec.account, out.warnings);
      else readRegisterRecord(rec, date, out.warnings);
      // Only records read count among the file's dates: a skipped one is named once, for why it was skipped.
      dated.push({ date, account: rec.account });
    } catch (e) {
      if (!(e instanceof QifAmountError)) throw e;
      out.warnings.push(where + e.message);
    }
  }
  out.warnings.push(...farDateWarnings(dated));
  for (const line of priceLines) {
    const m = /^"?([^",]+)"? *, *([\d.]+) *, *"?([^"]*)/.exec(line);
    const date = m ? parseDate(m[3], order) : undefined;
    const price = m ? Number(m[2]) : NaN;
    if (m && date !== undefined && Number.isFinite(price)) out.prices.push({ security: m[1]!.trim(), date, price });
    else if (m) out.warnings.push(`Skipped price line: ${line.trim().slice(0, 80)}`);
  }
  out.accounts = out.accounts.filter((a) => a.name !== undefined || a.txns.length > 0 || a.inv.length > 0);
  refuseEmpty(text, out, unread);
  return out;
}

/** How many years from the middle of a file's dates a record's date may lie before it is named. */
export const farDateYears = 50;

/**
 * A warning for each record whose year lies more than `farDateYears` from the middle year of the file's records:
 * a year no date order or century brings near the rest is a slip the user should see (the back end's reader says
 * the same).
 */
export function farDateWarnings(dated: ReadonlyArray<{ date: string; account: ParsedAccount }>): string[] {
  if (dated.length < 3) return [];
  const years = dated.map((d) => Number(d.date.slice(0, 4))).sort((a, b) => a - b);
  const middle = years[(years.length - 1) >> 1]!;
  return dated
    .filter((d) => Math.abs(Number(d.date.slice(0, 4)) - middle) > farDateYears)
    .map((d) => farDateText(d.date, d.account.name));
}

export const farDateText = (date: string, account: string | undefined) =>
  `The record dated ${date} in ${account === undefined ? "the file's account" : `"${account}"`} is more than ${farDateYears} years from the file's other dates: check its year`;

/** A text that gave nothing at all is refused with what it holds instead (the back end's reader says the same). */
function refuseEmpty(text: string, out: ParsedImport, unread: readonly string[]): void {
  if (out.accounts.length > 0 || out.warnings.length > 0 || out.categories.length > 0) return;
  if (out.securities.length > 0 || out.prices.length > 0) return;
  if (/^[\ufeff]?[ \t\n\v\f\r\0]*$/.test(text)) throw new Error(qifEmptyText);
  if (!/(^|[\n\r])!/.test(text.replace(/^\ufeff/, ""))) throw new Error(qifNotQifText);
  throw new Error(unread.length > 0 ? qifUnreadOnlyText(unread) : qifNoRecordsText);
}

function optional(text: string | undefined): string | undefined {
  const t = text?.trim();
  return t ? t : undefined;
}

function readRegisterRecord(rec: QifRecord, date: string, warnings: string[]): void {
  const f = rec.fields;
  // An unreadable T does not fall back to U; a missing T does.
  const total = f.has("T") ? qifAmount(f.get("T")) : qifAmount(f.get("U"));
  const head = parseQifCategory(f.get("L"));
  const tags: string[] = [];
  const addTag = (tag: string | undefined) => {
    if (tag !== undefined && !tags.includes(tag)) tags.push(tag);
  };
  addTag(head.tag);
  // A split line whose amount does not read counts 0: the record stands with its total, and the
  // difference shows on the uncategorised line below.
  let unread: string | undefined;
  const splits: ParsedSplit[] = rec.splits.map((s) => {
    const c = parseQifCategory(s.s);
    addTag(c.tag);
    let line = 0;
    try {
      line = qifAmount(s.amount) ?? 0;
    } catch (e) {
      if (!(e instanceof QifAmountError)) throw e;
      unread ??= e.message;
    }
    return compact({ category: c.category, transfer: c.transfer, amount: line, memo: optional(s.e) });
  });
  let amount = total ?? 0;
  if (splits.length > 0) {
    const lines = splits.reduce((a, s) => a + s.amount, 0);
    // A record without a total is worth its lines; one whose lines fall short of
    // its total keeps the total and holds the difference on an uncategorised line.
    if (total === undefined) {
      amount = lines;
      if (unread !== undefined) warnings.push(`Split line of the record in ${rec.section} dated ${date}: ${unread}, read as 0`);
    } else if (lines !== total) {
      splits.push({ amount: total - lines });
      warnings.push(
        `Split lines of the record in ${rec.section} dated ${date} add up to ${plainDecimal(lines)}, not to its total ` +
          `${plainDecimal(total)}: the difference ${plainDecimal(total - lines)} is on an uncategorised line`,
      );
    }
  }
  const row: ParsedTxn = compact({
    date,
    amount,
    payee: optional(f.get("P")),
    memo: optional(f.get("M")),
    num: optional(f.get("N")),
    status: qifClearedStatus(f.get("C")),
    category: head.category,
    transfer: head.transfer,
    splits: splits.length > 0 ? splits : undefined,
    tags: tags.length > 0 ? tags : undefined,
  });
  rec.account.txns.push(row);
}
