// Bank CSV exports as banks write them, read under the mapping the Import
// screen proposes: debit and credit columns beside a balance, title lines
// above the table, the user's date order, month names, German, Dutch and
// French headers, a sign column (and one marking only credits), currency
// codes, a quote never closed and a type column beside the description; and
// layouts where a header word alone would mislead: an ISIN column beside an
// unnamed amount, an empty amount column beside debit and credit, several date
// columns, compound and Japanese headers, no header at all, dotted dates, a
// ragged semicolon table with decimal commas, Shift-JIS and Windows-1250
// bytes, a summary block above the table, a Baltic bank's record types; a
// summary table above the statement, dates between colons, lines ending in a
// lone carriage return, Windows-1251 and -1257 bytes, the rouble's old code,
// euros named only by the header and the title, euro and pound signs as the
// only Windows-1252 bytes, and a title in capitals whose words include a
// currency's code; a broker's money columns under their currency codes and a
// transfer service's conversion. Each fixture gives its rows, sum and dates.
import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import type { DateOrder } from "../money/dates";
import { parseImportDate } from "../money/importDate";
import { guessCsvMapping, parseCsvText, unclosedQuoteWarning, type CsvField } from "./csv";
import { parseImportAmount } from "./csvAmount";
import { csvHeaderWords } from "./csvHeaders";
import { csvHeadOf, runReadJob } from "./read";

const fixture = (name: string) => new Uint8Array(readFileSync(new URL(`./fixtures/banks/${name}`, import.meta.url)));

describe("bank files under the proposed mapping", () => {
  it.each<{
    file: string;
    menu?: DateOrder;
    sum: number;
    dates: string[];
    payee?: string;
    skipped?: number;
    warnings?: string[];
    encoding?: string;
    header?: string[];
    currency?: string;
  }>([
    { file: "uk-debit-credit.csv", sum: 232322, dates: ["2024-01-02", "2024-01-15", "2024-01-20"], payee: "COUNCIL TAX" },
    { file: "preamble-semicolon.csv", sum: 224260, dates: ["2024-03-01", "2024-03-14", "2024-03-20"], payee: "Miete GmbH", skipped: 4, currency: "EUR" },
    { file: "day-first.csv", menu: "DMY", sum: 110000, dates: ["2018-02-10", "2018-03-03"], payee: "Rent" },
    { file: "month-names.csv", sum: 148851, dates: ["2019-12-12", "2018-02-27", "2018-02-10", "2019-02-03"], payee: "Coffee Shop" },
    { file: "german.csv", sum: 245500, dates: ["2024-01-02", "2024-01-15"], payee: "Stadtwerke Musterstadt", currency: "EUR" },
    { file: "dutch.csv", sum: 247655, dates: ["2024-01-02", "2024-01-15"], payee: "Albert Heijn 1234", currency: "EUR" },
    { file: "french.csv", sum: 205410, dates: ["2024-01-15", "2024-01-28"], payee: "CB CARREFOUR" },
    { file: "sign-column.csv", sum: 114680, dates: ["2024-03-01", "2024-03-02", "2024-03-05"], payee: "Rent" },
    { file: "currency-codes.csv", sum: -2025, dates: ["2024-05-02", "2024-05-03", "2024-05-04"], payee: "Migros" },
    {
      file: "unclosed-quote.csv", sum: 94750, dates: ["2024-06-01", "2024-06-02", "2024-06-03"], payee: "Joe's Diner",
      warnings: [unclosedQuoteWarning(1)],
    },
    { file: "type-column.csv", sum: 199475, dates: ["2024-03-04", "2024-03-05"], payee: "STARBUCKS STORE 123" },
    {
      file: "broker-isin.csv", sum: 43020, dates: ["2018-12-28", "2018-12-28", "2018-12-27", "2018-12-27"],
      payee: "DEGIRO Transactiekosten", warnings: ["Row 5: could not read date/amount"], currency: "EUR",
    },
    { file: "amount-details.csv", sum: 298750, dates: ["2024-01-15", "2024-01-25"], currency: "CHF" },
    { file: "date-columns.csv", sum: 199650, dates: ["2024-01-05", "2024-01-20"], payee: "Coffee" },
    { file: "created-date.csv", sum: -1550, dates: ["2024-01-05", "2024-01-07"], payee: "Coffee" },
    { file: "compound-german.csv", sum: 245500, dates: ["2024-01-15", "2024-01-16"], payee: "Stadtwerke" },
    {
      file: "japanese-shift-jis.csv", sum: 16950000, dates: ["2024-01-05", "2024-01-10", "2024-01-25"], payee: "コンビニ",
      encoding: "Shift-JIS", header: ["日付", "摘要", "金額", "残高"],
    },
    {
      file: "czech-1250.csv", sum: 4374950, dates: ["2024-01-15", "2024-01-20"], payee: "Řeznictví Šťastný", encoding: "Windows-1250", currency: "CZK",
    },
    { file: "headerless.csv", sum: 151980, dates: ["2018-02-27", "2018-02-28", "2018-03-03"], currency: "GBP" },
    { file: "dotted-dates.csv", sum: 110000, dates: ["2018-02-03", "2018-02-05"] },
    { file: "ragged-semicolon.csv", sum: 163750, dates: ["2024-02-15", "2024-02-16", "2024-02-20"], payee: "Albert Heijn" },
    // A quote inside an unquoted cell is a character of it, and no row below is lost.
    {
      file: "stray-quote.csv", sum: 143800, payee: "Stadtwerke",
      dates: ["2024-01-02", "2024-01-03", "2024-01-05", "2024-01-08", "2024-01-10", "2024-01-12", "2024-01-15", "2024-01-20"],
    },
    // Money in and money out, no header, Windows-1252: purchases leave the account, income comes in.
    {
      file: "money-in-out-tab.csv", sum: 152435, encoding: "Windows-1252",
      dates: ["2024-01-02", "2024-01-03", "2024-01-05", "2024-01-08", "2024-01-10"],
    },
    { file: "debit-credit-headerless.csv", sum: 243190, dates: ["2024-01-15", "2024-01-16", "2024-01-18"] },
    // The footer's lines are named as rows that could not be read; every row of the table is read on its run date.
    {
      file: "brokerage-footer.csv", sum: -7495, payee: "TOTAL MARKET INDEX",
      dates: ["2024-01-02", "2024-01-03", "2024-01-05", "2024-01-10", "2024-01-10", "2024-01-12", "2024-01-16", "2024-01-17"],
      warnings: [9, 10, 11].map((n) => `Row ${n}: could not read date/amount`),
    },
    // Debit and credit columns in Swiss francs, thousands grouped with an apostrophe.
    { file: "swiss-debit-credit.csv", sum: 58050, dates: ["2024-01-02", "2024-01-15", "2024-01-20"], payee: "Coop", currency: "CHF" },
    // A summary above the table: its lines are no rows, the opening balance's row (without an amount) is named.
    {
      file: "summary-block.csv", sum: 149550, dates: ["2024-01-02", "2024-01-15", "2024-01-20"], payee: "COFFEE SHOP", skipped: 5,
      warnings: ["Row 1: could not read date/amount"],
    },
    { file: "one-day.csv", sum: 3190, dates: ["2024-01-15", "2024-01-15", "2024-01-15"], payee: "Card purchase Grocer" },
    // The currency the cells name, beside the amounts or in a column of their own.
    { file: "pounds.csv", sum: 148020, dates: ["2024-01-02", "2024-01-15", "2024-01-29"], payee: "Corner Shop", currency: "GBP" },
    { file: "currency-column.csv", sum: 208330, dates: ["2024-01-02", "2024-01-05", "2024-01-09"], payee: "Boulangerie", currency: "EUR" },
    // A card statement marking only its credits: the unmarked rows are charges; a pending row has no date.
    {
      file: "card-credit-marks.csv", sum: -54235, dates: ["2024-03-14", "2024-03-12", "2024-03-05"], payee: "GROCER LTD LONDON", currency: "GBP",
      warnings: ["Row 1: could not read date/amount"],
    },
    // A Baltic bank's record types: the opening balance, the turnovers and the closing balance are no transactions.
    { file: "baltic-record-types.csv", sum: 88760, dates: ["2024-03-04", "2024-03-06"], payee: "Rimi", currency: "EUR" },
    // A summary table (currency, balance, in, out) between the title and the statement: the table starts at the
    // header right above the dated rows.
    {
      file: "summary-table-ru.csv", sum: 2064950, dates: ["2012-03-01", "2012-03-03", "2012-03-10", "2012-03-15"],
      header: ["Дата операции", "Описание", "Сумма", "Валюта"], skipped: 3, currency: "RUB",
    },
    { file: "colon-dates.csv", sum: 155490, dates: ["2012-03-01", "2012-03-05", "2012-03-14"], payee: "Salary" },
    // Lines that end in a lone carriage return.
    { file: "lone-cr.csv", menu: "DMY", sum: 148680, dates: ["2009-01-07", "2009-01-05", "2009-01-02"], payee: "Oxfam", currency: "EUR" },
    // RUR, the rouble's code before 1998, which Russian banks still write.
    { file: "rouble-rur.csv", sum: 2374950, dates: ["2012-03-01", "2012-03-03"], payee: "Salary", currency: "RUB" },
    {
      file: "cyrillic-1251.csv", sum: 2374950, dates: ["2012-03-05", "2012-03-07"], encoding: "Windows-1251",
      header: ["Дата", "Получатель", "Назначение платежа", "Сумма"],
    },
    {
      file: "baltic-1257.csv", sum: -5800, dates: ["2024-01-05", "2024-01-10"], encoding: "Windows-1257", currency: "EUR",
      header: ["Data", "Gavėjas", "Paskirtis", "Suma", "Valiuta"],
    },
    // Euros named only by the amount column's header and the balance in the title.
    {
      file: "euro-header.csv", sum: 233044, dates: ["2024-01-02", "2024-01-15", "2024-01-20"], payee: "Stadtwerke", skipped: 2,
      currency: "EUR",
    },
    // A Japanese bank's download of one withdrawal below the balance carried from last month, a row with no money
    // in or out: the withdrawal is the money, never the balance ("残高").
    {
      file: "japanese-carried-forward.csv", sum: -120000, dates: ["2024-01-05"], payee: "カード ローソン",
      warnings: ["Row 1: could not read date/amount"],
    },
    // Round amounts with points grouping thousands ("2.450") among amounts with decimal commas.
    { file: "round-thousands.csv", sum: 152655, dates: ["2024-01-09", "2024-01-05", "2024-01-02"], payee: "REWE Markt", currency: "EUR" },
    // Windows-1252 files whose only bytes beyond ASCII are euro or pound signs beside the amounts.
    { file: "euro-1252.csv", sum: 245500, dates: ["2024-01-02", "2024-01-15"], encoding: "Windows-1252", currency: "EUR" },
    {
      file: "pound-1252.csv", sum: 78750, dates: ["2024-01-02", "2024-01-15", "2024-01-20"], payee: "Corner Shop", encoding: "Windows-1252",
      currency: "GBP",
    },
    // Shift-JIS whose only bytes beyond ASCII are the yen's kanji beside the amounts.
    { file: "yen-shift-jis.csv", sum: 249500, dates: ["2024-01-05", "2024-01-10"], payee: "Lawson", encoding: "Shift-JIS", currency: "JPY" },
    // A header in capitals naming the lira in brackets.
    { file: "turkish-capitals.csv", sum: 245500, dates: ["2024-01-02", "2024-01-15"], currency: "TRY" },
    // A broker's statement: each money column's currency under its name, the amount in the unnamed column after it,
    // an exchange rate on a conversion's row; rows without a change are named, and rows of two currencies name none.
    {
      file: "broker-fx.csv", sum: 5465, payee: "Valuta Creditering",
      dates: ["2019-02-04", "2019-02-04", "2019-02-01", "2019-02-01", "2019-01-15", "2019-01-14", "2019-01-14", "2019-01-10"],
      warnings: ["Row 8: could not read date/amount", "Row 10: could not read date/amount"],
    },
    // A transfer service's euro balance with one conversion to dollars: in euros.
    {
      file: "transfer-service.csv", sum: 13750, dates: ["2024-01-15", "2024-01-16", "2024-01-18", "2024-01-22"],
      payee: "Received money from Jan Jansen with reference Rent share", currency: "EUR",
    },
    // A title in capitals whose words include a currency's code ("ALL", the Albanian lek): no currency is named.
    { file: "title-words.csv", sum: 149650, dates: ["2024-01-02", "2024-01-05"], payee: "Coffee", skipped: 1 },
  ])("$file", ({ file, menu, sum, dates, payee, skipped = 0, warnings = [], encoding = "UTF-8", header, currency }) => {
    const text = fixture(file);
    const head = csvHeadOf(text, menu);
    const { mapping } = head;
    expect(mapping.skip ?? 0).toBe(skipped);
    expect(head.encoding).toBe(encoding);
    if (header) expect(head.rows[0]).toEqual(header);
    const parsed = runReadJob({ format: "csv", text, mapping });
    const txns = parsed.accounts[0]!.txns;
    expect(parsed.warnings).toEqual(warnings);
    expect(txns.map((t) => t.date)).toEqual(dates);
    expect(txns.reduce((s, t) => s + t.amount, 0)).toBe(sum);
    expect(txns[0]!.payee).toBe(payee);
    expect(parsed.accounts[0]!.currency).toBe(currency);
  });
});

describe("the column guess", () => {
  // Each word of the table, as the second column of a header, is taken for its field.
  const cases = Object.entries(csvHeaderWords).flatMap(([field, words]) =>
    field === "balance" ? [] : words.map((word) => [field as CsvField, word.replace(/^\^|\$$/g, "")] as const),
  );
  const sample: Partial<Record<CsvField, string>> = { date: "01/02/2024", amount: "1.00", debit: "1.00", credit: "1.00", sign: "D" };
  it.each(cases)("%s: %s", (field, word) => {
    const mapping = guessCsvMapping([["Xyz", word], ["a", sample[field] ?? "b"]]);
    expect(mapping[field]).toBe(1);
  });

  it.each<[string, Record<string, number | boolean | undefined>]>([
    ["Date,Payee,Balance amount,Amount", { amount: 3 }],
    ["Date,Reference 1,Amount", { hasHeader: true, num: 1, amount: 2 }],
    ["Datum,Omschrijving,Saldo,Bedrag", { amount: 3 }],
    ["Date,Debit amount,Credit amount,Amount", { amount: undefined, debit: 1, credit: 2 }],
    ["Date,Description,Debit/Credit", { amount: 2, debit: undefined, credit: undefined }],
    ["Fecha,Concepto,Importe,Saldo", { date: 0, payee: 1, amount: 2 }],
    ["Datum zaúčtování,Název protiúčtu,Částka,Zpráva pro příjemce,Poznámka", { date: 0, payee: 1, amount: 2, memo: 3 }],
    ["Könyvelés dátuma,Partner neve,Összeg,Közlemény,Egyenleg", { date: 0, payee: 1, amount: 2, memo: 3 }],
    ["Data Mov.,Descrição,Valor,Saldo Contabilístico", { date: 0, payee: 1 }],
    ["Data operacji,Opis transakcji,Kwota,Saldo po transakcji", { date: 0, payee: 1 }],
    ["Dato,Tekst,Beløb,Saldo", { date: 0, payee: 1 }],
    ["Dato,Forklaring,Rentedato,Ut fra konto,Inn på konto", { date: 0, payee: 1 }],
    ["Kirjauspäivä,Saaja/Maksaja,Määrä", { date: 0, payee: 1 }],
    ["Tarih,Açıklama,Tutar,Bakiye", { date: 0, payee: 1 }],
    // An amount after the fees is the amount, not a fee.
    ["Date,Description,Amount (after fees)", { payee: 1, amount: 2 }],
    // The net amount, gross less the fee, is what moved the balance.
    ["Date,Time,Name,Type,Gross,Fee,Net,Balance", { payee: 2, amount: 6 }],
    ["id,created,category,amount,currency,description", { date: 1, amount: 3, category: 2, payee: 5 }],
    // Words match where a word of the cell begins: "in" ends "Paid in", not "ISIN".
    ["Date,ISIN,Debit", { credit: undefined, debit: 2 }],
    // Money in before money out, with no balance to tell them apart by: the words do.
    ["Data,Descrizione,Entrate,Uscite", { payee: 1, credit: 2, debit: 3 }],
    ["日付,摘要,入金,出金", { payee: 1, credit: 2, debit: 3 }],
    // Money in and out in one column ("入出金"): signed amounts.
    ["取引日,入出金(円),取引後残高(円),入出金内容", { payee: 3, amount: 1, debit: undefined }],
    ["거래일자,내용,입금,출금,잔액", { payee: 1, credit: 2, debit: 3 }],
    ["交易日期,对方户名,收入金额,支出金额,账户余额", { payee: 1, credit: 2, debit: 3 }],
  ])("%s", (header, expected) => {
    const mapping = guessCsvMapping(parseCsvText(`${header}\n2024-01-02,1.00,-1.00,-1.00,1.00,1.00,1.00,1.00`));
    for (const [field, value] of Object.entries(expected)) expect(mapping[field as keyof typeof mapping], field).toBe(value);
  });
});

describe("import dates", () => {
  it.each<[string, DateOrder, string | undefined]>([
    ["12-Dec-2019", "MDY", "2019-12-12"],
    ["27 Feb 2018", "MDY", "2018-02-27"],
    ["10 Feb 18", "DMY", "2018-02-10"],
    ["3 September 2021", "MDY", "2021-09-03"],
    ["Sept 3, 2021", "MDY", "2021-09-03"],
    ["2019-Dec-12", "MDY", "2019-12-12"],
    ["2019.04.19.", "YMD", "2019-04-19"],
    ["19.04.2019.", "DMY", "2019-04-19"],
    ["04/17/2023 as of 04/15/2023", "MDY", "2023-04-17"],
    ["15.01.2024 12:00:00", "DMY", "2024-01-15"],
    // A time after the date, with or without a comma between them, or after a "T".
    ["29.12.24, 13:56", "DMY", "2024-12-29"],
    ["29.12.24 13:56", "DMY", "2024-12-29"],
    ["29.12.2024 13:56", "DMY", "2024-12-29"],
    ["2024-12-29T13:56:00", "YMD", "2024-12-29"],
    ["12/29/2024, 1:56 PM", "MDY", "2024-12-29"],
    ["2012:03:01", "DMY", "2012-03-01"],
    // Month names and their abbreviations in the banks' own languages.
    ["24 lug 2024", "DMY", "2024-07-24"],
    ["1 gennaio 2024", "MDY", "2024-01-01"],
    ["3. Okt. 2024", "DMY", "2024-10-03"],
    ["15 Mrz 2024", "DMY", "2024-03-15"],
    ["02-mei-2024", "DMY", "2024-05-02"],
    ["9 mrt 2024", "DMY", "2024-03-09"],
    ["12 févr. 2024", "DMY", "2024-02-12"],
    ["5 août 2024", "DMY", "2024-08-05"],
    ["7-dic-2023", "DMY", "2023-12-07"],
    ["20 ene 2024", "DMY", "2024-01-20"],
    ["11 out 2024", "DMY", "2024-10-11"],
    ["30 maj 2024", "DMY", "2024-05-30"],
    ["Dezember 24, 2024", "MDY", "2024-12-24"],
    // "jui" begins June and July in French: no month.
    ["4 jui 2024", "DMY", undefined],
    ["12:30:45", "DMY", undefined],
    ["31 Feb 2018", "MDY", undefined],
    ["Dec 2019", "MDY", undefined],
    ["12 Foo 2019", "MDY", undefined],
    ["Date", "MDY", undefined],
  ])("%s (%s)", (text, order, date) => {
    expect(parseImportDate(text, order)).toBe(date);
  });
});

describe("import amounts", () => {
  it.each<[string, number | undefined]>([
    ["CHF 12.50", 1250],
    ["CHF -12.50", -1250],
    ["-CHF 12.50", -1250],
    ["(CHF 12.50)", -1250],
    ["12,50 zł", 1250],
    ["1.234,56 EUR", 123456],
    ["د.ا.‏4.750", 475],
    ["12.50 DR", -1250],
    ["12.50 CR", 1250],
    ["$1,234.56", 123456],
    // Swiss thousands apostrophes, and the minus sign U+2212.
    ["1'085.00", 108500],
    ["-1'234'567.50", -123456750],
    ["CHF 2’500.00", 250000],
    ["−4,50", -450],
    ["-,01 RUB", -1],
    ["12'34.00", undefined],
    ["US$ 5.00", 500],
    ["1,500円", 150000],
    // Letters that name no currency: an ISIN, an account number.
    ["LU0378449770", undefined],
    ["NL0011540547", undefined],
    ["AB 12.50", undefined],
    ["EUR", undefined],
    ["1.2.3 EUR", undefined],
    ["abc", undefined],
  ])("%s", (text, amount) => {
    expect(parseImportAmount(text)).toBe(amount);
  });
});
