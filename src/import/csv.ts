// Bank CSV exports, read in three steps: the text into rows of cells, a guess
// of which column holds what (the screen lets the user change it), and the rows
// into the import model with one account. Rows that cannot be read become
// warnings; nothing throws. Amounts have the digits of the currency the cells
// name (two when they name none) and are rescaled to the target account's
// digits later. No React, no database.
import type { DateOrder } from "../money/dates";
import { parseImportDate } from "../money/importDate";
import { parseAmount } from "../money/parse";
import { currencyDigits } from "../money/currency";
import { parseImportAmount, writesDecimalCommas } from "./csvAmount";
import {
  amountByContent,
  balanceFallsBy,
  holdsCents,
  holdsCodes,
  holdsNegatives,
  holdsNumbering,
  holdsCurrencyCodes,
  filledMoney,
  holdsAmounts,
  isConstantColumn,
  readsAsDate,
  isDateColumn,
  moneyPairByContent,
  otherSideByContent,
} from "./csvContent";
import {
  csvFieldNames,
  headerNames,
  isCreditOnlySignColumn,
  isDebitSign,
  isSignColumn,
  isStatementRecord,
  isTypeColumn,
  marksCreditsOnly,
  namesAccountCurrency,
  namesBalanceLine,
  namesCounterparty,
  namesForeignAmount,
  namesIdentifier,
  namesNet,
  namesNotMoney,
  namesOtherCurrency,
  namesRecordType,
  namesRowDate,
  namesSymbol,
  namesTotal,
  namesValueDate,
  type CsvField,
} from "./csvHeaders";
import { CsvCurrency, currencyNamedBy, currencyNamedByTitle } from "./csvCurrency";
import { compact, newParsedAccount, newParsedImport, type ParsedImport } from "./model";

// The one CSV splitter, shared with price files.
export { parseCsvText, splitCsvText } from "../books/csvText";
export { csvFieldNames, type CsvField } from "./csvHeaders";

export interface CsvMapping {
  /** -1 when the user unmapped it. */
  date: number;
  payee?: number | undefined;
  /** Who paid, the payee of money in, where the payee column names only the payee of money out. */
  payer?: number | undefined;
  amount?: number | undefined;
  debit?: number | undefined;
  credit?: number | undefined;
  memo?: number | undefined;
  category?: number | undefined;
  num?: number | undefined;
  /**
   * A column whose debit, DR, D, S or minus makes the row's amount negative; when it marks credits only (CR), an
   * unmarked row is the negative one.
   */
  sign?: number | undefined;
  dateOrder: DateOrder;
  /** Rows above the table (a title, account lines): never read. */
  skip?: number | undefined;
  hasHeader: boolean;
  invert?: boolean | undefined;
}

/** How far down a header row is looked for. */
const headerScanRows = 40;

// Amounts as `parseAmount` reads them: a header cell such as "Reference 1" is no amount in a currency.
const readsAsValue = (c: string) =>
  parseImportDate(c, "MDY") !== undefined || parseImportDate(c, "DMY") !== undefined || parseAmount(c) !== undefined;

/** A row with a letter (of any script) in some cell and no cell that reads as a date or an amount. */
function looksLikeHeader(row: readonly string[]): boolean {
  return row.some((c) => /\p{L}/u.test(c)) && !row.some(readsAsValue);
}

/** Cells up to the last one that is not empty. */
function filled(row: readonly string[]): number {
  let n = row.length;
  while (n > 0 && row[n - 1] === "") n--;
  return n;
}

function fieldsNamed(row: readonly string[]): number {
  return csvFieldNames.filter((f) => row.some((c) => headerNames(f, c))).length;
}

/** Whether a row fills more than half the widest row: a row of the table, not a title, banner or footer line. */
function tableShape(rows: readonly string[][]): (row: readonly string[]) => boolean {
  const widest = rows.reduce((w, r) => Math.max(w, filled(r)), 0);
  return (r) => filled(r) * 2 > widest;
}

/**
 * Where the table starts. A row counts as part of it when it fills more than half the widest row, so titles and
 * "Account: 1234" lines above it are skipped. A row of it that looks like a header, names fields and stands right
 * above a row with a date is the header (the one naming the most, the first of equals). Else the first data row
 * is the first row of the table with a date in a cell (a summary above the table, "Total credits,,2,000.00", has
 * amounts but no date), or without any, the first such row that does not look like a header; the header is the
 * row above it that looks like one and names the most fields (the first of equals, unless one of them stands right
 * above the first dated row: a summary table's header is no table's header). Without such a row, the
 * first row is the header when it looks like one, else there is none.
 */
function findTable(rows: readonly string[][]): { skip: number; hasHeader: boolean } {
  const wide = tableShape(rows);
  const scan = rows.slice(0, headerScanRows);
  const isDated = (r: readonly string[] | undefined) => r !== undefined && wide(r) && !looksLikeHeader(r) && r.some(readsAsDate);
  // A row naming fields right above a dated row is the header, whatever dated title lines ("Von:;01.01.2024") stand above it.
  let named = -1;
  for (let i = 0; i < scan.length; i++) {
    const r = rows[i]!;
    if (!wide(r) || !looksLikeHeader(r) || !isDated(rows[i + 1]) || fieldsNamed(r) === 0) continue;
    if (named < 0 || fieldsNamed(r) > fieldsNamed(rows[named]!)) named = i;
  }
  if (named >= 0) return { skip: named, hasHeader: true };
  const dated = scan.findIndex(isDated);
  let firstData = dated >= 0 ? dated : scan.findIndex((r) => wide(r) && !looksLikeHeader(r));
  if (firstData < 0) firstData = scan.length;
  let best = -1;
  for (let i = 0; i < firstData; i++) {
    if (!wide(rows[i]!) || !looksLikeHeader(rows[i]!)) continue;
    if (best < 0 || fieldsNamed(rows[i]!) > fieldsNamed(rows[best]!)) best = i;
  }
  // A summary table above the real one (currency, balance, in, out) has a header of its own: of headers naming
  // as many fields, the one right above the run of dated rows is the table's.
  const above = firstData - 1;
  const header = (r: readonly string[]) => wide(r) && looksLikeHeader(r);
  if (dated >= 0 && best >= 0 && above > best && header(rows[above]!) && fieldsNamed(rows[above]!) === fieldsNamed(rows[best]!)) best = above;
  if (best >= 0) return { skip: best, hasHeader: true };
  if (rows[0] !== undefined && looksLikeHeader(rows[0])) return { skip: 0, hasHeader: true };
  return { skip: firstData < scan.length ? firstData : 0, hasHeader: false };
}

/**
 * The date order a column's cells suggest: a four-digit start is year first, a first number above 12 day first.
 * Dates written with dots are day first (as the countries that write them do) unless a second number above 12
 * says otherwise.
 */
export function guessDateOrder(data: readonly string[][], column: number): DateOrder {
  return dateOrderOfCells(data, column) ?? "MDY";
}

/** The order a column's cells decide (as `guessDateOrder` reads them), or undefined when every date reads both ways. */
export function dateOrderOfCells(data: readonly string[][], column: number): DateOrder | undefined {
  let dayFirst = false;
  let dotted = false;
  let monthFirst = false;
  for (const row of data) {
    const d = row[column] ?? "";
    if (/^\d{4}/.test(d)) return "YMD";
    dayFirst ||= Number(/^[^/.-]*/.exec(d)![0]) > 12;
    const parts = /^(\d{1,2})([/.-])(\d{1,2})\2/.exec(d);
    if (parts === null) continue;
    dotted ||= parts[2] === ".";
    monthFirst ||= Number(parts[3]) > 12;
  }
  if (dayFirst || (dotted && !monthFirst)) return "DMY";
  return monthFirst ? "MDY" : undefined;
}

/** The rows below the header (or below the skipped lines when there is none). */
export function csvDataRows<T>(rows: readonly T[], mapping: Pick<CsvMapping, "skip" | "hasHeader">): T[] {
  return rows.slice((mapping.skip ?? 0) + (mapping.hasHeader ? 1 : 0));
}

/**
 * Of several date columns (named as dates, or told by their cells): one whose cells read as dates, then one named
 * for the row's own date ("Date", a booking, posting or transaction date) over a statement or creation date, and
 * either over a value date, however constant it is (one day's download books every row on that day), then one
 * whose date varies over one holding a single date (a statement's start), then the first.
 */
function pickDate(named: readonly number[], header: readonly string[], data: readonly string[][]): number | undefined {
  if (named.length < 2) return named[0];
  const varying = named.some((c) => isDateColumn(data, c) && !isConstantColumn(data, c));
  const rank = (c: number) => [
    isDateColumn(data, c) ? 0 : 1,
    namesRowDate(header[c] ?? "") ? 0 : namesValueDate(header[c] ?? "") ? 2 : 1,
    varying && isConstantColumn(data, c) ? 1 : 0,
  ];
  return [...named].sort((a, b) => {
    const ra = rank(a);
    const rb = rank(b);
    return ra[0]! - rb[0]! || ra[1]! - rb[1]! || ra[2]! - rb[2]! || a - b;
  })[0];
}

/** How many data rows the cells are judged on: enough to see a column's kind, few enough for a long file. */
const judgedRows = 2000;

function mapFields(mapping: CsvMapping, header: readonly string[], allData: readonly string[][]): void {
  const data = allData.slice(0, judgedRows);
  // Identifiers and codes are numbers, never money: named so, counting up row by row, or written with leading zeros.
  const isMoney = (c: number) => !namesNotMoney(header[c] ?? "") && !namesIdentifier(header[c] ?? "") && !holdsCodes(data, c);
  const columns = (field: CsvField | "balance") => header.flatMap((c, i) => (headerNames(field, c) ? [i] : []));
  const found: { [F in CsvField]?: number | undefined } = {};
  found.sign = columns("sign").find((c) => isSignColumn(allData, c));
  // A column is proposed for money only when its cells read as money; a debit or credit column may be blank throughout.
  // Of gross and net amounts the net one, by which the balance moved; of an amount in the operation's currency and
  // one in the account's, the account's; of a charge's original sum and the account's, the account's; a named
  // amount before a total or a turnover.
  const rank = (c: number) => [
    namesNet(header[c]!) ? 0 : 1,
    namesAccountCurrency(header[c]!) ? 0 : 1,
    namesForeignAmount(header[c]!) ? 1 : 0,
    namesTotal(header[c]!) ? 1 : 0,
  ];
  const money = (field: CsvField) =>
    columns(field)
      .sort((a, b) => {
        const [ra, rb] = [rank(a), rank(b)];
        return ra[0]! - rb[0]! || ra[1]! - rb[1]! || ra[2]! - rb[2]! || ra[3]! - rb[3]! || a - b;
      })
      .find((c) => c !== found.sign && isMoney(c) && holdsAmounts(data, c, field !== "amount"));
  found.date = pickDate(columns("date"), header, data);
  // A column that only tells DEBIT or CREDIT is the payee only when nothing else can be.
  const payees = columns("payee").sort((a, b) => Number(namesCounterparty(header[a]!)) - Number(namesCounterparty(header[b]!)) || a - b);
  found.payee = payees.find((c) => !isTypeColumn(allData, c)) ?? payees[0];
  // A column naming both sides ("Beguenstigter/Zahlungspflichtiger") is the payee's alone.
  found.payer = columns("payer").find((c) => !payees.includes(c));
  found.amount = money("amount");
  found.debit = money("debit");
  found.credit = money("credit");
  for (const field of ["memo", "category", "num"] as const) found[field] = columns(field)[0];
  // One column named both debit and credit holds signed amounts.
  if (found.debit !== undefined && found.debit === found.credit) {
    found.amount ??= found.debit;
    delete found.debit;
    delete found.credit;
  }
  // Debit and credit columns win over an amount match on either of them.
  if (found.debit !== undefined && found.credit !== undefined && (found.amount === found.debit || found.amount === found.credit))
    delete found.amount;
  if (found.amount !== undefined) {
    delete found.debit;
    delete found.credit;
  }
  // Words that name no date or no money: the cells tell, running balances and columns named for money beside the
  // row's own (a balance, a fee, a tax, a gain, shipping, a record type) aside.
  const width = allData.reduce((w, r) => Math.max(w, r.length), header.length);
  const free = () => {
    const taken = new Set(Object.values(found));
    return Array.from({ length: width }, (_, c) => c).filter((c) => !taken.has(c) && !namesNotMoney(header[c] ?? ""));
  };
  // Without a header the first column of dates is the row's own (a value date comes after it); with one, the
  // header's words still rank the columns its date words missed ("Buchung" before "Valuta").
  const dates = free().filter((c) => isDateColumn(data, c));
  found.date ??= header.length === 0 ? dates[0] : pickDate(dates, header, data);
  // A date column holding one date on every row (a statement's) gives way to a column of varying dates, unless
  // its name says it is the row's own date, or the varying one is named as a value date.
  const named = found.date;
  if (named !== undefined && header.length > 0 && isConstantColumn(data, named) && !namesRowDate(header[named] ?? "")) {
    delete found.date;
    found.date = free().find((c) => isDateColumn(data, c) && !isConstantColumn(data, c) && !namesValueDate(header[c] ?? "")) ?? named;
  }
  // Two money columns taking turns are a debit and a credit column, never one of them alone as signed amounts,
  // unless a single column holds an amount on more rows than the two together (fees and gains take turns too).
  // Told by their cells alone: cheque numbers and ids beside amounts with cents, or beside round amounts some of
  // which are below zero, are none.
  const freeMoney = () => {
    const money = free().filter(isMoney);
    return money.some((c) => holdsCents(data, c) || holdsNegatives(data, c)) ? money.filter((c) => !holdsNumbering(data, c)) : money;
  };
  if (found.amount === undefined && found.debit === undefined && found.credit === undefined) {
    const pair = moneyPairByContent(data, freeMoney(), width);
    const single = amountByContent(data, freeMoney(), pair);
    if (pair === undefined || (single !== undefined && filledMoney(data, [single]) > filledMoney(data, [pair.debit, pair.credit])))
      found.amount = single;
    else Object.assign(found, pair);
  } else if (found.amount === undefined && (found.debit === undefined) !== (found.credit === undefined)) {
    const side = (found.debit ?? found.credit)!;
    const other = otherSideByContent(data, freeMoney(), side);
    if (found.debit === undefined) found.debit = other;
    else found.credit = other;
  }
  // All amounts positive and a column of debit/credit words beside them: that column gives the sign (a column
  // marking only the credits, as card statements do, makes every unmarked row a charge); without one, a running
  // balance that falls by them says they are money out.
  const amounts = found.amount;
  if (found.sign === undefined && amounts !== undefined && !allData.some((r) => (parseImportAmount(r[amounts]) ?? 0) < 0)) {
    const taken = new Set(Object.values(found));
    for (let c = 0; c < width && found.sign === undefined; c++) if (!taken.has(c) && isSignColumn(allData, c)) found.sign = c;
    for (let c = 0; c < width && found.sign === undefined; c++) if (!taken.has(c) && isCreditOnlySignColumn(allData, c)) found.sign = c;
    const others = Array.from({ length: width }, (_, c) => c).filter((c) => !taken.has(c) && holdsAmounts(data, c));
    if (found.sign === undefined && balanceFallsBy(data, amounts, others)) {
      delete found.amount;
      found.debit = amounts;
    }
  }
  mapping.date = found.date ?? 0;
  for (const field of csvFieldNames) if (field !== "date" && found[field] !== undefined) mapping[field] = found[field];
}

/**
 * The header as it names the columns: a name above a column of currency codes names the amount in the unnamed
 * column after it, as a broker writes "Mutatie" and "Saldo" over each money column's currency ("EUR,-0.50").
 */
function namesUnderCodes(header: readonly string[], data: readonly string[][]): string[] {
  const out = [...header];
  for (let c = 0; c + 1 < header.length; c++)
    if (header[c]!.trim() !== "" && header[c + 1]!.trim() === "" && holdsCurrencyCodes(data, c) && holdsAmounts(data, c + 1)) out[c + 1] = header[c]!;
  return out;
}

/** The proposed mapping; `dateOrder`, when the user has chosen one, is used instead of the order the dates suggest. */
export function guessCsvMapping(rows: readonly string[][], dateOrder?: DateOrder): CsvMapping {
  const { skip, hasHeader } = findTable(rows);
  const mapping: CsvMapping = { date: 0, dateOrder: "MDY", hasHeader };
  if (skip > 0) mapping.skip = skip;
  // Column kinds are judged on the rows of the table: a disclaimer or a total line under it is no data.
  const data = csvDataRows(rows, mapping).filter(tableShape(rows));
  // Without a header row the cells alone tell the date and the amount.
  mapFields(mapping, hasHeader ? namesUnderCodes(rows[skip]!, data) : [], data);
  mapping.dateOrder = dateOrder ?? guessDateOrder(data, mapping.date);
  return mapping;
}

export const balanceLineWarning = (n: number, name: string) => `Row ${n}: "${name.trim()}" is the statement's balance, not a transaction; left out`;

export const unclosedQuoteWarning = (n: number) => `Row ${n}: a quote is never closed; the row was read to the end of its line`;

/**
 * The currency a running balance's header names ("Saldo CHF": the account's, which its rows are in), else the one
 * the lines above the table name ("Kontostand;4.093,32 €"): undefined when none names exactly one.
 */
function currencyAroundRows(rows: readonly string[][], mapping: CsvMapping): string | undefined {
  const skip = mapping.skip ?? 0;
  const header = mapping.hasHeader ? (rows[skip] ?? []) : [];
  const balances = header.filter((cell) => headerNames("balance", cell));
  return currencyNamedBy(balances) ?? currencyNamedByTitle(rows.slice(0, skip));
}

/** The currency the header of the money columns names ("Amount (EUR)"): their own. */
function currencyOfMoneyHeader(rows: readonly string[][], mapping: CsvMapping): string | undefined {
  const header = mapping.hasHeader ? (rows[mapping.skip ?? 0] ?? []) : [];
  return currencyNamedBy([mapping.amount, mapping.debit, mapping.credit].flatMap((c) => (c === undefined || header[c] === undefined ? [] : [header[c]])));
}

/**
 * `unclosed`: indexes (among all rows) of rows whose quote was never closed, each warned about. The account takes
 * the currency the money columns' header names ("Amount (EUR)", whatever a currency column beside gives a price
 * in), else the one the cells name when they all name one (a column of securities' symbols names none), or when
 * they name none, the one a balance's header or the title names; its amounts are read in that currency's digits.
 */
export function csvToParsedImport(rows: readonly string[][], mapping: CsvMapping, unclosed: readonly number[] = []): ParsedImport {
  const read = readRows(rows, mapping, unclosed);
  const named = currencyOfMoneyHeader(rows, mapping) ?? read.currency.result();
  const currency = named === "several" ? undefined : (named ?? currencyAroundRows(rows, mapping));
  if (currency === undefined) return read.parsed;
  // Two decimals were assumed while the currency was not yet known; a currency of other digits reads again.
  const parsed = currencyDigits(currency) === 2 ? read.parsed : readRows(rows, mapping, unclosed, currency).parsed;
  parsed.accounts[0]!.currency = currency;
  return parsed;
}

function readRows(rows: readonly string[][], mapping: CsvMapping, unclosed: readonly number[], currency?: string) {
  const out = newParsedImport("csv");
  const account = newParsedAccount();
  const start = (mapping.skip ?? 0) + (mapping.hasHeader ? 1 : 0);
  const open = new Set(unclosed.map((r) => r - start + 1));
  const cell = (row: readonly string[], column: number | undefined) =>
    column === undefined || column < 0 ? undefined : row[column];
  const text = (row: readonly string[], column: number | undefined) => cell(row, column)?.trim() || undefined;
  const mapped = new Set(csvFieldNames.map((f) => mapping[f]));
  const data = csvDataRows(rows, mapping);
  const width = data.reduce((w, r) => Math.max(w, r.length), 0);
  const header = mapping.hasHeader ? (rows[mapping.skip ?? 0] ?? []) : [];
  // A sign column marking only credits leaves the charges unmarked.
  const unmarkedDebit = mapping.sign !== undefined && mapping.sign >= 0 && marksCreditsOnly(data, mapping.sign);
  // A column named for the account's currency says it, whatever currencies the operations were in.
  const free = Array.from({ length: width }, (_, c) => c).filter(
    (c) => !mapped.has(c) && !namesSymbol(header[c] ?? "") && !namesOtherCurrency(header[c] ?? ""),
  );
  const accountCurrency = free.filter((c) => namesAccountCurrency(header[c] ?? ""));
  const named = new CsvCurrency(accountCurrency.length > 0 ? accountCurrency : free);
  // The statement's own lines (opening and closing balances, turnovers) beside its transactions are no rows of the account.
  const recordType = header.findIndex(namesRecordType);
  // A round amount written "2.450" among "-23,45": thousands, as a person reads it.
  const decimalComma = writesDecimalCommas(data.flatMap((row) => [mapping.amount, mapping.debit, mapping.credit].map((c) => cell(row, c))));
  const amountOf = (text: string | undefined) => parseImportAmount(text, currency, decimalComma);
  data.forEach((row, i) => {
    if (open.has(i + 1)) out.warnings.push(unclosedQuoteWarning(i + 1));
    if (recordType >= 0 && isStatementRecord(row[recordType])) return;
    // So are the lines a statement names as its balance or turnover, whatever column holds the name: left out, and said.
    const balanceLine = row.find((c, at) => at !== mapping.amount && at !== mapping.debit && at !== mapping.credit && namesBalanceLine(c));
    if (balanceLine !== undefined) {
      out.warnings.push(balanceLineWarning(i + 1, balanceLine));
      return;
    }
    const date = parseImportDate(cell(row, mapping.date) ?? "", mapping.dateOrder);
    let amount: number | undefined;
    const amountCells = mapping.amount !== undefined ? [cell(row, mapping.amount)] : [cell(row, mapping.debit), cell(row, mapping.credit)];
    if (mapping.amount !== undefined) amount = amountOf(amountCells[0]);
    else {
      const debit = amountOf(amountCells[0]);
      const credit = amountOf(amountCells[1]);
      if (debit !== undefined || credit !== undefined) amount = (credit ?? 0) - Math.abs(debit ?? 0) + 0;
    }
    const sign = cell(row, mapping.sign);
    if (amount !== undefined && (isDebitSign(sign) || (unmarkedDebit && (sign ?? "").trim() === ""))) amount = 0 - Math.abs(amount) + 0;
    if (date === undefined || amount === undefined || !Number.isSafeInteger(amount)) {
      out.warnings.push(`Row ${i + 1}: could not read date/amount`);
      return;
    }
    named.row(row, amountCells);
    const value = mapping.invert ? 0 - amount + 0 : amount;
    account.txns.push(
      compact({
        date,
        amount: value,
        // Money in is paid by the payer, where the file names one beside the payee.
        payee: (value > 0 ? text(row, mapping.payer) : undefined) ?? text(row, mapping.payee),
        memo: text(row, mapping.memo),
        category: text(row, mapping.category),
        num: text(row, mapping.num),
      }),
    );
  });
  out.accounts.push(account);
  return { parsed: out, currency: named };
}
