// The words of bank CSV header rows, per mapping field, in the languages whose
// banks' exports people bring: English, German, Dutch, French, Spanish,
// Portuguese, Italian, the Nordic languages, Polish, Czech, Hungarian,
// Turkish, the Baltic languages, Japanese, Korean and Chinese (and PayPal's
// and Monzo's own words). A
// word is found where a word of the header cell begins
// ("ref" meets "Reference", "in" meets "Paid in" but not "ISIN"), unless it
// starts with "^" (the cell begins with it), ends with "$" (the cell ends with
// it, from a word's start) or starts with "*" (it ends compounds, "datum" in
// "Buchungsdatum", so it is found anywhere). The money fields' words are whole
// words, a plural or inflected ending allowed ("Debits", "Ausgaben"): "out"
// meets "Paid out" but not "Opt-Out" or "Outstanding", "credit" not
// "Creditor"; a card statement's "Charges" and "Payments" only in the plural, as
// a column's first word ("Payment Reference" is none). Cells and words are
// compared in lower case without accents, so "Libellé" meets "libelle". Also
// the cell words of a sign column ("DR"/"CR") and of a type column
// ("DEBIT"/"CREDIT"). No React.

export const csvFieldNames = ["date", "payee", "payer", "amount", "debit", "credit", "memo", "category", "num", "sign"] as const;
export type CsvField = (typeof csvFieldNames)[number];

/** `balance` names a running balance, which is never an amount, a debit or a credit. */
export const csvHeaderWords: Readonly<Record<CsvField | "balance", readonly string[]>> = {
  date: ["date", "posted", "*datum", "buchungstag", "fecha", "created"],
  payee: [
    "payee", "description", "merchant", "name", "details", "narrative", "counter party", "counterparty",
    "auftraggeber", "*empfänger", "begünstigter", "beguenstigter",
    "naam", "omschrijving", "tegenpartij",
    "libellé", "bénéficiaire",
    "concepto", "descripción", "beneficiario", "основание",
    "název protiúčtu",
    "neve", "kedvezményezett",
    "beskrivning", "beskrivelse", "tekst", "forklaring", "descrizione", "descrição", "opis", "saaja", "açıklama",
    "*摘要", "*内容", "*店名", "*적요", "*내용", "*交易对方", "*对方户名",
  ],
  payer: ["payer", "zahlungspflichtig"],
  amount: [
    "^amount", "amount$", "^betrag", "^bedrag", "^montant", "^importe", "^importo", "^belopp", "^částka", "^objem", "^összeg",
    "^suma", "^summa", "^сумма", "^gross$", "^net$", "^brutto$", "^netto$", "^bruto$", "^neto$", "^brut$", "^lordo$", "^liquido$",
    "^mutatie", "turnover", "total", "*利用金額", "*入出金", "*입출금",
  ],
  debit: [
    "debit", "withdrawal", "out", "outflow", "decrease", "^soll", "belastung", "^ausgang", "^ausgabe", "^af$", "debet", "^sortie",
    "cargo", "addebito", "addebiti", "^dare$", "uscita", "uscite", "^výdaj", "terhelés", "^charges",
    "*出金", "*お引出", "*お支払", "*출금", "*찾으신", "*支出", "*借方",
  ],
  credit: [
    "credit", "deposit", "in$", "inflow", "increase", "^haben", "gutschrift", "^eingang", "^einnahme", "^bij$", "^entrée", "abono",
    "ingreso", "accredito", "accrediti", "^avere$", "entrata", "entrate", "^příjem", "jóváírás", "^payments",
    "*入金", "*お預", "*입금", "*맡기신", "*收入", "*贷方",
  ],
  memo: ["memo", "note", "verwendungszweck", "mededeling", "communication", "observaciones", "zpráva", "poznámka", "közlemény", "megjegyzés"],
  category: ["categ", "kategor"],
  num: ["check", "cheque", "^num", "ref"],
  sign: [
    "debit/credit", "credit/debit", "dr/cr", "cr/dr", "^d/c$", "^c/d$", "^d/k$", "^k/d$", "^+/-$",
    "af bij", "af/bij", "soll/haben", "^s/h$", "balance impact", "^sign$", "vorzeichen",
  ],
  balance: ["*balance", "*saldo", "*solde", "*kontostand", "*zůstatek", "*egyenleg", "*guthaben", "running", "*残高", "*잔액", "*余额", "*餘額"],
};

/** Words of a cheque number's column that name something else: a payment provider's "Referenz" is the counterparty. */
const notNumWords = ["referenz"];

/** The fields whose words are whole words. */
const wholeWordFields: ReadonlySet<string> = new Set(["amount", "debit", "credit"]);

/**
 * Columns that hold money beside the row's own, never money in or out however their cells take turns: a fee or
 * commission, a tax, a gain or a cost basis, shipping and insurance, a security's share count or unit price, and
 * the kind of each record (its cells are codes, not sums).
 */
const notMoneyWords = [
  "fee", "fees", "comm", "commission", "courtage", "*gebühr", "kosten", "frais", "comision", "commissione", "poplatek", "avgift",
  "tax", "vat", "*steuer", "mwst", "impuesto", "iva", "tva", "btw", "*skatt",
  "gain", "profit", "result", "resultat", "rendement", "p/l", "p&l", "basis",
  "quantity", "qty", "shares", "units", "price", "anzahl", "stuck", "menge", "aantal", "quantite", "cantidad", "quantita", "antal",
  "shipping", "handling", "insurance", "versand", "*versicherung", "envio", "manipulacion", "seguro", "spedizione", "assicurazione",
  "livraison", "frete", "tarifa", "tariffa",
  "fx", "rate", "exchange rate", "koers", "wisselkoers", "wechselkurs", "devisenkurs", "taux de change", "tipo de cambio", "tasso di cambio",
  "record type", "row type", "type code", "satzart", "reatuup", "ieraksta tips", "iraso tipas",
];

/**
 * Columns of identifiers and codes: a row's number, a transaction's or an order's id, a product code, a reference.
 * Their cells are numbers, never money.
 */
const identifierWords = [
  "id", "nr", "no", "number", "code", "reference", "referenz", "ref", "nummer", "numero", "número", "číslo", "номер", "код",
  "isin", "iban", "asin", "isbn", "unspsc",
];

/** An id written onto another word, as exports name their key columns ("TransactionID", "OrderId"). */
const idSuffix = /\p{Ll}I[dD]$/u;

/**
 * A column named for the amount in the account's currency, beside the operation's own ("Сумма пересчитанная в валюту
 * счета", a card's "Billing Amount" beside its "Transaction Amount").
 */
const accountCurrencyWords = ["валюта счета", "валюту счета", "валюте счета", "account currency", "kontowährung", "devise du compte", "billing", "billed"];

/** Amount columns of the sum first charged in another currency, beside the account's own ("Original Amount"). */
const foreignAmountWords = ["original", "orig", "foreign", "fremdwahrung", "originalwahrung", "originalbetrag"];

/** Amount words that name a sum or a turnover, ranked below the words that name the amount itself. */
const totalWords = ["turnover", "total"];

/** Columns giving each record's kind by a code, as the Baltic banks' exports do. */
const recordTypeWords = ["record type", "row type", "reatuup", "ieraksta tips", "iraso tipas"];
/** Their codes of the statement's own lines, no transactions: the opening balance (10), a turnover (82), the closing balance (86). */
const statementRecordCodes: readonly string[] = ["10", "82", "86"];

/**
 * What a statement writes on its own lines of balance and turnover, which are no transactions: an opening,
 * previous or closing balance, a turnover, in the languages banks write them (lower case without accents). Not the
 * English "Opening balance", which a US bank writes on the deposit that opened the account.
 */
const balanceLineWords: ReadonlySet<string> = new Set([
  "closing balance", "previous balance", "ending balance", "balance brought forward", "balance carried forward", "brought forward", "carried forward",
  "saldo", "saldo anterior", "saldo inicial", "saldo final", "saldo do dia",
  "saldo iniziale", "saldo finale", "saldo precedente", "saldo contabile iniziale", "saldo contabile finale",
  "anfangssaldo", "endsaldo", "alter kontostand", "neuer kontostand", "saldovortrag", "saldo vortrag",
  "beginsaldo", "eindsaldo", "solde initial", "solde final", "solde precedent", "ancien solde", "nouveau solde",
  "solde", "solde au", "solde crediteur au", "solde debiteur au", "kontostand am",
  "saldo poczatkowe", "saldo koncowe", "pocatecni zustatek", "konecny zustatek", "ingaende saldo", "utgaende saldo",
  "likutis pradziai", "likutis pabaigai", "likutis pradzioje", "likutis pabaigoje", "pradinis likutis", "galutinis likutis", "apyvarta",
  "sakuma atlikums", "beigu atlikums", "apgrozijums", "algsaldo", "loppsaldo", "kaive",
]);

/**
 * Whether a cell, whole, names one of the statement's own balance or turnover lines ("Saldo Anterior", "SALDO
 * INIZIALE", "|SALDO FINALE", "Likutis pradžiai", a spaced "S A L D O"), not a transaction.
 */
export function namesBalanceLine(cell: string | undefined): boolean {
  if (cell === undefined) return false;
  let plain = plainHeader(cell).replace(/^[^\p{L}]+|[^\p{L}]+$/gu, "").replace(/\s+/g, " ");
  if (/^(?:\p{L} )+\p{L}$/u.test(plain)) plain = plain.replace(/ /g, "");
  return balanceLineWords.has(plain);
}

/**
 * Date columns whose name says they hold each row's own date (a bare "Date", a booking, posting or transaction
 * date): among several date columns these win over a statement's, a value or a creation date.
 */
const rowDateWords = ["trans", "book", "buchung", "boeking", "post", "operation", "operacion", "zauctovani", "konyveles", "tranzakcio"];

/**
 * Date columns whose name says they hold a value, interest or settlement date ("Valuta", "dateVal", "Fecha valor",
 * "Wertstellung", "Effective Date"): never taken over the row's own date, however much more they vary.
 */
const valueDateWords = ["*val", "wert", "effective", "settle", "rente"];

/**
 * Currency columns of the other side of a conversion or of an amount first charged in another currency ("Exchange
 * To", "Original currency"): never the currency of the row's own amount.
 */
const otherCurrencyWords = ["exchange", "original", "orig", "foreign", "source", "target", "from", "to"];

/** Columns of securities' symbols, whose "BND" or "AMD" is a fund or a share, not a currency. */
const symbolWords = ["symbol", "ticker"];

/** Cells of a sign column that make the row's amount negative. */
export const debitSignWords: readonly string[] = ["debit", "dr", "d", "s", "soll", "af", "debet", "-"];
/** Cells of a sign column that leave the row's amount as it is. */
export const creditSignWords: readonly string[] = ["credit", "cr", "c", "h", "k", "haben", "bij", "+"];
/** Cells of a column that tells the kind of each row, which is never its payee. */
const typeWords: readonly string[] = [...debitSignWords, ...creditSignWords, "check", "dslip"];

/** Lower case without accents. */
export function plainHeader(cell: string): string {
  return cell.normalize("NFD").replace(/\p{M}/gu, "").toLowerCase().trim();
}

const escape = (s: string) => s.replace(/[.*+?^${}()|[\]\\/]/g, "\\$&");

/** Not after a letter or digit: where a word of the cell begins. */
const wordStart = "(?<![\\p{L}\\p{N}])";
/** Where a whole word begins: a hyphen between letters joins one word ("Opt-Out"). */
const wholeStart = "(?<![\\p{L}\\p{N}]|[\\p{L}\\p{N}]-)";
/** Where a whole word ends, after a plural or inflected ending. */
const wholeEnd = "(?:s|es|e|n|en)?(?![\\p{L}\\p{N}]|-[\\p{L}\\p{N}])";

function wordsPattern(words: readonly string[], whole = false): RegExp {
  const parts = words.map((w) => {
    const anywhere = w.startsWith("*");
    const begins = w.startsWith("^");
    const ends = w.endsWith("$");
    const word = escape(plainHeader(w.slice(begins || anywhere ? 1 : 0, ends ? -1 : undefined)));
    const start = begins ? "^" : anywhere ? "" : whole ? wholeStart : wordStart;
    return `${start}${word}${ends ? "$" : whole && !anywhere ? wholeEnd : ""}`;
  });
  return new RegExp(parts.join("|"), "u");
}

const patterns = Object.fromEntries(
  Object.entries(csvHeaderWords).map(([field, words]) => [field, wordsPattern(words, wholeWordFields.has(field))]),
) as Record<CsvField | "balance", RegExp>;
const notMoneyPattern = wordsPattern(notMoneyWords, true);
const rowDatePattern = wordsPattern(rowDateWords);
const valueDatePattern = wordsPattern(valueDateWords);
const symbolPattern = wordsPattern(symbolWords);
const otherCurrencyPattern = wordsPattern(otherCurrencyWords, true);
const recordTypePattern = wordsPattern(recordTypeWords, true);
const notNumPattern = wordsPattern(notNumWords);
const identifierPattern = wordsPattern(identifierWords, true);
const accountCurrencyPattern = wordsPattern(accountCurrencyWords);
const totalPattern = wordsPattern(totalWords, true);
const foreignAmountPattern = wordsPattern(foreignAmountWords, true);
const bareDates = new Set(["date", "datum", "fecha"]);

/** Whether a header cell names the field. */
export function headerNames(field: CsvField | "balance", cell: string): boolean {
  const plain = plainHeader(cell);
  return patterns[field].test(plain) && !(field === "num" && notNumPattern.test(plain));
}

/**
 * Whether a payee column's header names the counterparty, which some banks fill with a name (Starling) and others
 * with the other side's account number beside a column of names (bunq): ranked below the other payee words.
 */
export function namesCounterparty(cell: string): boolean {
  return /counter ?party/u.test(plainHeader(cell));
}

/** Whether a header cell names a column of identifiers or codes ("Transaction ID", "Nr", "UNSPSC Code", "Referenz"). */
export function namesIdentifier(cell: string): boolean {
  return identifierPattern.test(plainHeader(cell)) || idSuffix.test(cell.trim());
}

/** Whether a header cell names the account's currency, or an amount in it. */
export function namesAccountCurrency(cell: string): boolean {
  return accountCurrencyPattern.test(plainHeader(cell));
}

/** Whether an amount column's header names a total or a turnover rather than the amount ("Item Total", "Turnover"). */
export function namesTotal(cell: string): boolean {
  const plain = plainHeader(cell);
  return totalPattern.test(plain) && !/(?<![\p{L}\p{N}])amount/u.test(plain);
}

/** Whether an amount column's header names the sum in the currency it was first charged in ("Original Amount"). */
export function namesForeignAmount(cell: string): boolean {
  return foreignAmountPattern.test(plainHeader(cell));
}

/**
 * What a header says the sum includes or leaves out ("Amount (incl. VAT)", "Betrag inkl. MwSt.", "Amount (after
 * fees)"): not what the column holds.
 */
const inclusion = /(?<![\p{L}\p{N}])(?:incl|including|inkl|einschl|excl|excluding|exkl|after|before)(?![\p{L}\p{N}]).*$/u;

/** Whether a header cell names a running balance, a fee, a tax, a gain, shipping or a record type: never money in or out. */
export function namesNotMoney(cell: string): boolean {
  const plain = plainHeader(cell).replace(inclusion, "");
  return patterns.balance.test(plain) || notMoneyPattern.test(plain);
}

/** Whether a header cell names a column of record-type codes. */
export function namesRecordType(cell: string): boolean {
  return recordTypePattern.test(plainHeader(cell));
}

/** Whether a record-type code marks one of the statement's own lines (a balance, a turnover), no transaction. */
export function isStatementRecord(code: string | undefined): boolean {
  return code !== undefined && statementRecordCodes.includes(code.trim());
}

/**
 * Whether an amount column's header names the net amount (gross less fee), the money that moved the balance:
 * "Net", "Netto", "Neto", "Líquido", "Net amount".
 */
export function namesNet(cell: string): boolean {
  return /^(?:net(?:to|o)?|liquido)(?![\p{L}\p{N}])/u.test(plainHeader(cell));
}

/** Whether a date column's header names the row's own date: a bare date word, or a booking or transaction date. */
export function namesRowDate(cell: string): boolean {
  const plain = plainHeader(cell);
  return bareDates.has(plain) || rowDatePattern.test(plain);
}

/** Whether a date column's header names a value, interest or settlement date. */
export function namesValueDate(cell: string): boolean {
  return valueDatePattern.test(plainHeader(cell));
}

/** Whether a header cell names a column of securities' symbols. */
export function namesSymbol(cell: string): boolean {
  return symbolPattern.test(plainHeader(cell));
}

/** Whether a header cell names the currency of another amount than the row's own ("Exchange To", "Original currency"). */
export function namesOtherCurrency(cell: string): boolean {
  return otherCurrencyPattern.test(plainHeader(cell));
}

/** Whether the column's cells (blank ones aside) are all among the words, and at least one is not blank. */
function cellsAre(rows: readonly string[][], column: number, words: readonly string[]): boolean {
  let any = false;
  for (const row of rows) {
    const c = (row[column] ?? "").trim().toLowerCase();
    if (c === "") continue;
    if (!words.includes(c)) return false;
    any = true;
  }
  return any;
}

/** Whether the row's sign cell makes its amount negative. */
export function isDebitSign(cell: string | undefined): boolean {
  return cell !== undefined && debitSignWords.includes(cell.trim().toLowerCase());
}

const signWords = [...debitSignWords, ...creditSignWords];

/** A column of sign cells only, at least one of them a debit. */
export function isSignColumn(rows: readonly string[][], column: number): boolean {
  return cellsAre(rows, column, signWords) && rows.some((r) => isDebitSign(r[column]));
}

/** Whether the column's marks (blanks aside) are all credit marks: the rows it leaves unmarked are debits. */
export function marksCreditsOnly(rows: readonly string[][], column: number): boolean {
  return cellsAre(rows, column, creditSignWords);
}

/**
 * A column proposed as one marking only credits: CR or CREDIT on some rows, nothing on the others (a single
 * letter such as C is too often a cleared mark to be taken for one).
 */
export function isCreditOnlySignColumn(rows: readonly string[][], column: number): boolean {
  return cellsAre(rows, column, ["cr", "credit"]) && rows.some((r) => (r[column] ?? "").trim() === "");
}

/** A column that only says DEBIT, CREDIT, CHECK and the like. */
export function isTypeColumn(rows: readonly string[][], column: number): boolean {
  return cellsAre(rows, column, typeWords);
}
