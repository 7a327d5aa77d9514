// The CSV reader and its column guess, and the choice of reader for a file.
import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import { csvToParsedImport, guessCsvMapping, parseCsvText, splitCsvText, type CsvMapping } from "./csv";
import { decodeCsvBytes } from "./csvEncoding";
import { detectImportFormat, parseImportText } from "./detect";
import { decodeImportBytes } from "./text";

describe("cells", () => {
  it.each([
    ["Date;Payee;Amount\n1;2;3", [["Date", "Payee", "Amount"], ["1", "2", "3"]]],
    ["a,b;c\n", [["a", "b;c"]]],
    ['x,"a, b\nc",y', [["x", "a, b\nc", "y"]]],
    ['"say ""hi""",2', [['say "hi"', "2"]]],
    // A quote inside a cell is a character of it; only at a cell's start does it open a quoted part.
    ['ab"c,d"e', [['ab"c', 'd"e']]],
    ['Name;Betrag\nFirma";-1,00\nx;-2,00\n"A; B";-3,00', [["Name", "Betrag"], ['Firma"', "-1,00"], ["x", "-2,00"], ["A; B", "-3,00"]]],
    ['a, "b, c" ,d', [["a", "b, c", "d"]]],
    ["a\tb\r\n\r\n \t \t\n c \td\r", [["a", "b"], ["c", "d"]]],
    ["\ufeffa,b", [["a", "b"]]],
    // A quote nothing closes is dropped and its line read on; the rows below stay rows.
    ['a,"b,c\nd,e\n', [["a", "b", "c"], ["d", "e"]]],
    // A title line above a semicolon table: the lines below choose the delimiter.
    ["Statement\nDate;Amount\n01.02.2024;1,50\n02.02.2024;2,50", [["Statement"], ["Date", "Amount"], ["01.02.2024", "1,50"], ["02.02.2024", "2,50"]]],
    [
      "Name, J. Smith\nPeriod, 2024\nDate;Amount;Memo\n01.02.2024;1,50;a\n02.02.2024;2,50;b\n03.02.2024;3,50;c",
      [["Name, J. Smith"], ["Period, 2024"], ["Date", "Amount", "Memo"], ["01.02.2024", "1,50", "a"], ["02.02.2024", "2,50", "b"], ["03.02.2024", "3,50", "c"]],
    ],
    // A lone carriage return inside a quoted cell of a file whose lines end in LF breaks no line.
    [
      'Date;Text;Amount\n01.02.2024;"Rent, Jan\rFlat 3, 2nd floor";-700,00\n02.02.2024;"Gas, Feb\rNo 1, 2, 3";-45,00',
      [["Date", "Text", "Amount"], ["01.02.2024", "Rent, Jan\rFlat 3, 2nd floor", "-700,00"], ["02.02.2024", "Gas, Feb\rNo 1, 2, 3", "-45,00"]],
    ],
    ["", []],
  ])("%j", (text, rows) => {
    expect(parseCsvText(text)).toEqual(rows);
  });
});

describe("quotes that never close", () => {
  it.each<[string, string[][], number[]]>([
    // Closed on a later line, but not where a cell ends: the quote of a later cell, not this one's.
    ['a,"b,c\nd,e\nf,"g",h', [["a", "b", "c"], ["d", "e"], ["f", "g", "h"]], [0]],
    ['a,"b,c\nd,e\n"f g" h,i', [["a", "b", "c"], ["d", "e"], ["f g h", "i"]], [0]],
    // A quoted part over two lines that ends where its cell ends is one cell.
    ['a,"b\nc",d\ne,f', [["a", "b\nc", "d"], ["e", "f"]], []],
    ['a,"b\nc"\ne,f', [["a", "b\nc"], ["e", "f"]], []],
    ['x\ny,"z', [["x"], ["y", "z"]], [1]],
    // A stray quote at one cell's start and another at a later cell's end: the lines between are rows, not a cell.
    [
      'Date;Name;Memo;Amount\n01.01.2024;"Firma;Invoice;-1,00\n02.01.2024;Rewe;Food;-2,00\n03.01.2024;Kiosk";Paper;-3,00',
      [["Date", "Name", "Memo", "Amount"], ["01.01.2024", "Firma", "Invoice", "-1,00"], ["02.01.2024", "Rewe", "Food", "-2,00"], ["03.01.2024", 'Kiosk"', "Paper", "-3,00"]],
      [1],
    ],
    // ...and so are two stray quotes on neighbouring rows, or in a table two cells wide whose rows begin with a date.
    [
      'Date;Name;Memo;Amount\n01.01.2024;"Firma;Invoice;-1,00\n03.01.2024;Kiosk";Paper;-3,00',
      [["Date", "Name", "Memo", "Amount"], ["01.01.2024", "Firma", "Invoice", "-1,00"], ["03.01.2024", 'Kiosk"', "Paper", "-3,00"]],
      [1],
    ],
    [
      'Date;Amount\n02.01.2024;"-4,50\n15.01.2024;1.085,00\n20.01.2024;-500,00"',
      [["Date", "Amount"], ["02.01.2024", "-4,50"], ["15.01.2024", "1.085,00"], ["20.01.2024", '-500,00"']],
      [1],
    ],
    // A memo over three lines whose middle line holds as many commas as a row: one cell, its lines no rows.
    [
      'Date,Description,Amount\n01/05/2024,"Transfer note:\nrent share, Jan, 2024\nthanks",-500.00\n01/15/2024,Payroll,1.00',
      [["Date", "Description", "Amount"], ["01/05/2024", "Transfer note:\nrent share, Jan, 2024\nthanks", "-500.00"], ["01/15/2024", "Payroll", "1.00"]],
      [],
    ],
    // A memo over three lines whose middle line holds a comma, narrower than a row: one cell.
    ['a,b,c\n1,"line one\nline two, and more\nend",3', [["a", "b", "c"], ["1", "line one\nline two, and more\nend", "3"]], []],
  ])("%j", (text, rows, unclosed) => {
    expect(splitCsvText(text)).toEqual({ rows, unclosed });
  });
});

/** A statement downloaded on the day it was booked: the booking date the same on every row, the other one varying. */
const oneDay = (header: string, second: readonly string[], d = header.includes(";") ? ";" : ",") =>
  [header, ...second.map((s, i) => ["2024-01-15", s, `Shop ${i}`, `-${i + 1}.00`].join(d))].join("\n");

/** A Swedish broker's cash export: Courtage (a fee) and Resultat (a gain) take turns beside Belopp. */
const avanza = [
  "Datum;Konto;Typ av transaktion;Värdepapper/beskrivning;Antal;Kurs;Belopp;Transaktionsvaluta;Courtage (SEK);Valutakurs;Instrumentvaluta;ISIN;Resultat",
  "2024-03-15;ISK;Uttag;Uttag till bank;;;-2000;SEK;;;;;",
  "2024-03-12;ISK;Sälj;Indexfond;-10,5;150,25;1577,63;SEK;0;;SEK;SE0000000001;312,40",
  "2024-02-20;ISK;Köp;Exempel AB;5;98,40;-511,00;SEK;19;;SEK;SE0000000002;",
  "2024-02-01;ISK;Insättning;Insättning från bank;;;5000;SEK;;;;;",
].join("\n");

describe("the column guess", () => {
  it.each<[string, Partial<CsvMapping>]>([
    ["Date,Description,Debit,Credit\n01/02/2024,x,1,", { date: 0, payee: 1, debit: 2, credit: 3, hasHeader: true }],
    ["Posted Date,Transaction Amount\n01/02/2024,1", { date: 0, amount: 1, hasHeader: true }],
    ["Date,Paid in,Paid out\n01/02/2024,1,", { date: 0, credit: 1, debit: 2 }],
    ["Date,Amount,Memo,Category,Ref\n2024-01-15,1,m,c,r", { amount: 1, memo: 2, category: 3, num: 4, dateOrder: "YMD" }],
    ["01/15/2024,Coffee,-4.50", { date: 0, amount: 2, hasHeader: false, dateOrder: "MDY" }],
    ["Date,Amount\n01/02/2024,1\n15/01/2024,2", { dateOrder: "DMY" }],
    // The description named in a Scandinavian or Italian bank's own words is the payee.
    ["Radnummer,Bokföringsdag,Referens,Beskrivning,Belopp,Bokfört saldo\n1,2024-01-15,ICA,ICA Maxi,-45.20,954.80", { payee: 3, amount: 4, num: 2 }],
    ["Bogføringsdato;Beskrivelse;Beløb;Saldo\n15.01.2024;Netto;-45,20;954,80", { payee: 1, amount: 2 }],
    ["Data;Data valuta;Descrizione operazione;Importo\n15/01/2024;15/01/2024;Esselunga;-45,20", { payee: 2, amount: 3 }],
    // Dotted dates are day first unless a second number above 12 says otherwise.
    ["Date,Amount\n03.02.2018,1", { dateOrder: "DMY" }],
    ["Date,Amount\n03.02.2018,1\n02.15.2018,2", { dateOrder: "MDY" }],
    // A date column holding one date on every row gives way to one that varies.
    ["Date,Transaction date,Amount\n01/31/2024,01/05/2024,1\n01/31/2024,01/09/2024,2", { date: 1 }],
    ["Statement date,Booked,Amount\n01/31/2024,01/05/2024,1\n01/31/2024,01/09/2024,2", { date: 1 }],
    // One day's download: a column named as the row's own date keeps it, however constant.
    [oneDay("Booking Date,Value Date,Description,Amount", ["2024-01-13", "2024-01-14", "2024-01-15"]), { date: 0, amount: 3 }],
    [oneDay("Buchungstag;Valuta;Text;Betrag", ["2024-01-13", "2024-01-14", "2024-01-15"]), { date: 0, amount: 3 }],
    [oneDay("Buchungsdatum;Valutadatum;Text;Betrag", ["2024-01-13", "2024-01-14", "2024-01-15"]), { date: 0, amount: 3 }],
    [oneDay("Posting Date,Effective Date,Description,Amount", ["2024-01-13", "2024-01-14", "2024-01-15"]), { date: 0, amount: 3 }],
    [oneDay("Date,Transaction ID,Description,Amount", ["20240113000123", "20240114000124", "20240115000125"]), { date: 0, amount: 3 }],
    // Date columns the header's date words miss, or name without saying whose date: the value date never wins.
    [oneDay("Buchung;Valuta;Text;Betrag", ["13.01.2024", "14.01.2024", "15.01.2024"]), { date: 0, amount: 3 }],
    [oneDay("dateOp;dateVal;label;amount", ["2024-01-13", "2024-01-14", "2024-01-15"]), { date: 0, amount: 3 }],
    // Without a header the first column of dates is the booking date, the value date after it.
    ["15.01.2024;Karte;13.01.2024;-4,50\n15.01.2024;Lohn;14.01.2024;1.085,00\n15.01.2024;Miete;15.01.2024;-500,00", { date: 0, amount: 3, hasHeader: false }],
    // Two money columns taking turns are debit and credit, whichever way the header-less file writes them.
    ["02.01.2024\tShop\t02.01.2024\t\t23,45\n03.01.2024\tPay\t03.01.2024\t2.450,00\t\n05.01.2024\tSpar\t05.01.2024\t\t12,30", { date: 0, debit: 4, credit: 3, hasHeader: false }],
    ["15.01.2024;Power;-45,00;\n16.01.2024;Pay;;2.500,00\n18.01.2024;Shop;-23,10;", { debit: 2, credit: 3 }],
    // Money out and money in named in German or French, income on more rows than spending.
    ["Datum;Text;Ausgang;Eingang\n02.01.2024;Rewe;4,50;\n15.01.2024;Lohn;;1.085,00\n16.01.2024;Bonus;;100,00", { debit: 2, credit: 3 }],
    ["Date;Libellé;Sortie;Entrée\n02/01/2024;Coop;4,50;\n15/01/2024;Salaire;;1 085,00\n16/01/2024;Prime;;100,00", { debit: 2, credit: 3 }],
    // A running balance tells which of two columns of positive amounts is the debit.
    ["01/02/2024,Shop,5.00,,95.00\n01/03/2024,Pay,,100.00,195.00\n01/04/2024,Gift,,50.00,245.00", { debit: 2, credit: 3 }],
    // Positive amounts a running balance falls by are money out, never proposed alone as signed amounts; by which it
    // rises, money in.
    ["01/02/2024,Coffee,4.50,1230.06\n01/03/2024,Grocer,10.00,1220.06\n01/05/2024,Rent,500.00,720.06", { debit: 2 }],
    ["Date,Description,Amount,Balance\n01/05/2024,Rent,500.00,720.06\n01/03/2024,Grocer,10.00,1220.06\n01/02/2024,Coffee,4.50,1230.06", { debit: 2 }],
    ["Date,Description,Amount,Balance\n01/02/2024,Pay,4.50,1230.06\n01/03/2024,Gift,10.00,1240.06", { amount: 2 }],
    // A card statement's charges and payments, payments on more rows: the names decide.
    ["Date,Description,Charges,Payments\n01/02/2024,Shop,4.50,\n01/03/2024,Pay,,100.00\n01/04/2024,Refund,,7.00", { debit: 2, credit: 3 }],
    // A credit column the header's words do not name, beside a debit column they do.
    ["Date,Text,Debit,Eingang\n01/02/2024,Shop,5.00,\n01/03/2024,Pay,,100.00", { debit: 2, credit: 3 }],
    // A summary or an account line above the table has amounts but no date: the table starts at the dated rows.
    ['Description,,Summary Amt.\nTotal credits,,"2,000.00"\nTotal debits,,"-4.50"\nDate,Description,Amount,Running Bal.\n01/02/2024,Shop,-4.50,"1,230.06"', { skip: 3, hasHeader: true, date: 0, payee: 1, amount: 2 }],
    ["Account Number:,12345678\nDate,Description,Amount\n01/02/2024,Shop,-4.50", { skip: 1, hasHeader: true, payee: 1, amount: 2 }],
    // Dated title lines above a narrow table are no data either.
    ["Statement date:,01/31/2024\nDate,Description,Amount\n01/02/2024,Coffee,-4.50", { skip: 1, hasHeader: true, payee: 1, amount: 2 }],
    ["Von:;01.01.2024\nBis:;31.01.2024\nDatum;Name;Betrag\n02.01.2024;Rewe;-4,50", { skip: 2, hasHeader: true, payee: 1, amount: 2 }],
    // A broker's cash: the fee and the gain take turns beside the amount, which holds one on every row; named or
    // not, the amount is the amount.
    [avanza, { amount: 6, debit: undefined, credit: undefined }],
    [avanza.slice(avanza.indexOf("\n") + 1), { amount: 6, debit: undefined, credit: undefined, hasHeader: false }],
    // Gross, fee and net, with tax and shipping taking turns: the net amount.
    [
      'Datum,Name,Brutto,Gebühr,Netto,Versand- und Bearbeitungsgebühr,Umsatzsteuer,Guthaben\n01.07.2025,Bank,"100,00","0,00","100,00",,,"100,00"\n' +
        '03.07.2025,Versand GmbH,"-29,93","0,00","-29,93","5,50","0,00","70,07"\n19.07.2025,Markt,"-34,49","0,00","-34,49","0,00","5,51","35,58"\n' +
        '02.08.2025,Erika,"12,50","-0,35","12,15",,,"47,73"',
      { amount: 4, debit: undefined, credit: undefined },
    ],
    [
      "Date,Description,Gross transaction amount,Fee,Net amount\n01/02/2024,Sale,20.00,-0.90,19.10\n01/03/2024,Sale,10.00,-0.60,9.40\n01/04/2024,Refund,-5.00,,-5.00",
      { amount: 4 },
    ],
    // A payment provider's statement in Spanish or Italian: gross, fee and net, shipping and insurance amounts beside
    // them all zero; the net amount.
    [
      '"Fecha","Nombre","Tipo","Divisa","Bruto","Comisión","Neto","Importe de envío y manipulación","Importe del seguro","Saldo"\n' +
        '"02/01/2024","Tienda SL","Pago","EUR","-25,00","0,00","-25,00","0,00","0,00","75,00"\n' +
        '"05/01/2024","Ana López","Pago recibido","EUR","50,00","-1,85","48,15","0,00","0,00","123,15"',
      { amount: 6, debit: undefined, credit: undefined },
    ],
    [
      '"Data","Nome","Valuta","Lordo","Tariffa","Netto","Importo spedizione","Saldo"\n"02/01/2024","Negozio","EUR","-25,00","0,00","-25,00","0,00","75,00"\n' +
        '"05/01/2024","Anna","EUR","50,00","-1,85","48,15","0,00","123,15"',
      { amount: 5 },
    ],
    // Debit and credit named in Italian: the names decide, whichever side holds more rows.
    ["Data;Descrizione;Addebiti;Accrediti\n02/03/2024;Spesa;45,20;\n05/03/2024;Stipendio;;1.850,00\n15/03/2024;Rimborso;;25,00", { debit: 2, credit: 3 }],
    // Record-type codes beside the amount and a D/K column: the amount is named, and K is a credit mark.
    [
      "Kliendi konto;Reatüüp;Kuupäev;Saaja/Maksja;Selgitus;Summa;Valuuta;Deebet/Kreedit\nEE001;10;01.03.2024;;Algsaldo;500,00;EUR;K\n" +
        "EE001;20;04.03.2024;Rimi;Kaart;12,40;EUR;D\nEE001;20;06.03.2024;Palk;Palk;900,00;EUR;K\nEE001;86;31.03.2024;;Lõppsaldo;1387,60;EUR;K",
      { amount: 5, sign: 7 },
    ],
    ["x;10;01.03.2024;Saldo;500,00;K\nx;20;04.03.2024;Rimi;12,40;D\nx;20;06.03.2024;Palk;900,00;K\nx;86;31.03.2024;Saldo;1387,60;K", { amount: 4, sign: 5 }],
    // An amount including or excluding a tax is the amount; a tax's or a fee's own amount never is.
    ["Date,Description,Amount (incl. VAT)\n01/02/2024,Shop,-4.50\n01/03/2024,Pay,100.00", { amount: 2 }],
    ["Datum;Text;MwSt.-Betrag;Betrag inkl. MwSt.\n02.01.2024;Rewe;0,29;-4,50\n03.01.2024;Lohn;;100,00", { amount: 3 }],
    ["Date,Description,Amount excl. VAT,VAT Amount\n01/02/2024,Shop,-3.75,0.75\n01/03/2024,Pay,100.00,", { amount: 2 }],
    // "out" is a word of its own, not the end of "Opt-Out".
    ["Date,Description,Value,Exemption Opt-Out\n01/02/2024,Shop,-4.50,\n01/03/2024,Pay,100.00,", { amount: 2, debit: undefined, credit: undefined }],
    // A card statement marking only its credits: the mark column gives the sign.
    ['Date Processed,Description,Amount,\n12-Dec-2019,Grocer,£18.89,\n02-Dec-2019,PAYMENT RECEIVED,"+ £1,100.00",CR', { amount: 2, sign: 3 }],
    // Identifiers and codes are never money: a lending platform's transaction ids counting up beside its turnover,
    // an order's zero-padded product code beside its total, a row number beside an amount named or not.
    [
      "TransactionID,DateInput,Details,Turnover,Balance\n1,2024-01-02,Deposit,500.00,500.00\n2,2024-01-05,Withdrawal,-200.00,300.00\n" +
        "3,2024-01-09,Interest,15.00,315.00",
      { date: 1, payee: 2, amount: 3 },
    ],
    [
      'Order Date,Order ID,Title,UNSPSC Code,Item Subtotal,Item Subtotal Tax,Item Total\n01/29/16,123-4567890-1234567,Soap,"01234567",$20.00,$1.90,$21.90',
      { date: 0, amount: 6 },
    ],
    // A running total is a balance, never the amount a total names.
    ["Date,Description,Value,Running Total\n01/02/2024,Shop,-4.50,95.50\n01/03/2024,Pay,100.00,195.50\n01/05/2024,Rent,-50.00,145.50", { amount: 2 }],
    ["No.,Date,Description,Amount\n1,01/02/2024,Shop,-4.50\n2,01/03/2024,Pay,100.00\n3,01/05/2024,Rent,-500.00", { date: 1, amount: 3 }],
    [",Date,Description,Value\n1,01/02/2024,Shop,-4.50\n2,01/03/2024,Pay,100.00\n3,01/05/2024,Rent,-500.00", { date: 1, amount: 3 }],
    ["Date,Description,Article,Value\n01/02/2024,Shop,00123,-4.50\n01/03/2024,Pay,00456,100.00", { amount: 3 }],
    // Without a header, a cheque number's, a transaction id's or a reference's bare whole numbers beside amounts with
    // cents are never money, however full the column.
    ["01/02/2024,1045,CHECK 1045,700.00\n01/03/2024,1048,CHECK 1048,48.00\n01/05/2024,1052,CHECK 1052,93.49", { date: 0, amount: 3, hasHeader: false }],
    ["01/02/2024,1045,CHECK,-700.00\n01/03/2024,,DEPOSIT,93.49\n01/05/2024,1051,CHECK,-548.51", { amount: 3, debit: undefined, credit: undefined }],
    ["12/01/2023,311053760,Coffee,-21.59\n12/02/2023,311053842,Pay,1500.00\n12/03/2023,311054001,Rent,-548.51", { date: 0, amount: 3 }],
    ["12/01/2023\tPOS\t-21.59\t4410213\n12/02/2023\tPAY\t1500.00\t4410288\n12/03/2023\tRENT\t-548.51\t4419120", { amount: 2 }],
    // So are a transaction id's beside round amounts, some of them money out.
    ["01/05/2024,1234567,-50,COFFEE\n01/06/2024,1234590,-20,LUNCH\n01/09/2024,1234611,1000,PAYROLL", { date: 0, amount: 2 }],
    // Round sums beside sums with cents are money.
    ["01/02/2024;Lohn;1500;\n01/03/2024;Miete;;-500,00\n01/05/2024;Bonus;200;", { debit: 3, credit: 2 }],
    // Whole amounts everywhere (a yen account's) are money.
    ["2024/01/05,LAWSON,-500\n2024/01/10,SALARY,250000\n2024/01/12,RENT,-80000", { amount: 2 }],
    // A reference column of numbers beside a real amount: the amount, the reference its number.
    ["Date,Reference,Description,Amount\n01/02/2024,1001,Shop,-4.50\n01/03/2024,1002,Pay,100.00\n01/05/2024,1003,Rent,-500.00", { num: 1, amount: 3 }],
    // A payment provider's counterparty under "Referenz", its dates with a time after a comma.
    ['Datum;Referenz;Betrag\n"29.12.24, 13:56";Max Muster;-12,50\n"30.12.24, 09:10";Erika Muster;40,00', { date: 0, num: undefined, amount: 2, dateOrder: "DMY" }],
    // A card export's amount in the operation's currency and in the account's: the account's, and its description as payee.
    [
      "Номер карты;Дата операции;Сумма операции;Валюта операции;Сумма пересчитанная в валюту счета;Валюта счета;Основание\n" +
        "'4622;2019-07-06 00:00:00;-4,50;EUR;-336,15;RUR;Карта payee1\n'4622;2019-07-05 00:00:00;-300,00;RUR;-300,00;RUR;Карта MTS",
      { date: 1, amount: 4, payee: 6 },
    ],
    // A broker writes each money column's currency under its name and the amount in the unnamed column after it:
    // the amount is the change, never the balance or the exchange rate (which take turns where a conversion empties
    // a balance).
    [
      "Datum,Tijd,Valutadatum,Product,ISIN,Omschrijving,FX,Mutatie,,Saldo,,Order Id\n" +
        "04-02-2019,16:20,01-02-2019,,,Valuta Creditering,,EUR,1.35,EUR,54.65,\n" +
        "04-02-2019,16:20,01-02-2019,,,Valuta Debitering,1.1456,USD,-1.55,USD,0.00,\n" +
        "15-01-2019,11:02,15-01-2019,,,iDEAL storting,,EUR,27.80,EUR,53.30,\n" +
        "11-01-2019,08:00,10-01-2019,,,Overboeking,,,,EUR,25.50,",
      { date: 0, payee: 5, amount: 8, debit: undefined, credit: undefined },
    ],
    // A card charge first made in another currency: the amount in the account's, never the original one.
    [
      "Date,Description,Original Amount,Original Currency,Exchange Rate,Amount,Currency\n" +
        "2025-01-02,Hotel Paris,-100.00,EUR,1.08,-108.00,USD\n2025-01-05,Refund,20.00,EUR,1.09,21.80,USD\n2025-01-07,Diner,-30.00,USD,1,-30.00,USD",
      { payee: 1, amount: 5 },
    ],
    // A broker's trades: a share count, a unit price, a cost basis and a gain are no money in or out; the proceeds are.
    [
      "Date,Description,Symbol,Quantity,Price,Proceeds,Comm/Fee,Basis,Realized P/L,Currency\n" +
        "2025-01-02,Buy AAPL,AAPL,10,180.00,-1800.00,-1.00,1801.00,0,USD\n2025-01-09,Sell AAPL,AAPL,-5,190.00,950.00,-1.00,-900.50,48.50,USD\n" +
        "2025-01-15,Sell MSFT,MSFT,-1,400.00,400.00,-1.00,-350.00,49.00,USD",
      { amount: 5 },
    ],
    ["Date,Description,Exchange Rate,Paid out,Paid in\n01/02/2024,Shop,,4.50,\n01/03/2024,Pay,1.0831,,", { debit: 3, credit: 4 }],
    // A disclaimer under the table is no data: the first date column holds dates on every row of the table.
    ['Run Date,Action,Amount,Settlement Date\n01/02/2024,Buy,-5.00,01/04/2024\n01/10/2024,Dividend,1.00,\n\n"Provided for your use only, 01/20/2024."', { date: 0, amount: 2 }],
  ])("%j", (text, expected) => {
    const mapping = guessCsvMapping(parseCsvText(text));
    // A field given as undefined must be left unmapped.
    for (const [field, value] of Object.entries(expected)) expect(mapping[field as keyof CsvMapping], field).toBe(value);
  });
});

describe("encodings", () => {
  // The bytes written as Latin-1 escapes: each character one byte.
  it.each<[string, string, string]>([
    ["Café;12", "UTF-8", "Caf\xc3\xa9;12"],
    ["Libellé;Opération à crédit;Montant", "Windows-1252", "Libell\xe9;Op\xe9ration \xe0 cr\xe9dit;Montant"],
    ["Müller;Straße;Größe €", "Windows-1252", "M\xfcller;Stra\xdfe;Gr\xf6\xdfe \x80"],
    ["Café\nCafé", "Windows-1252", "Caf\xc3\xa9\nCaf\xe9"],
    ["Zaúčtovaná částka;Řeznictví", "Windows-1250", "Za\xfa\xe8tovan\xe1 \xe8\xe1stka;\xd8eznictv\xed"],
    ["Дата;Получатель;Сумма\n05.03.2012;Перекрёсток;-1250,50", "Windows-1251", "\xc4\xe0\xf2\xe0;\xcf\xee\xeb\xf3\xf7\xe0\xf2\xe5\xeb\xfc;\xd1\xf3\xec\xec\xe0\n05.03.2012;\xcf\xe5\xf0\xe5\xea\xf0\xb8\xf1\xf2\xee\xea;-1250,50"],
    ["Data;Gavėjas;Paskirtis;Suma\n2024-01-05;Šiaulių energija;Už elektrą;-45,20", "Windows-1257", "Data;Gav\xebjas;Paskirtis;Suma\n2024-01-05;\xd0iauli\xf8 energija;U\xfe elektr\xe0;-45,20"],
    ["Tarih;Açıklama;Tutar\n05.01.2024;Şok Marketler Ağrı;-123,45", "Windows-1254", "Tarih;A\xe7\xfdklama;Tutar\n05.01.2024;\xdeok Marketler A\xf0r\xfd;-123,45"],
    // Stray bytes in a Western file: a Baltic "ø" in Windows-1257 wins nothing.
    ["Jägersteig;Versicherµng;M¸nzel", "Windows-1252", "J\xe4gersteig;Versicher\xb5ng;M\xb8nzel"],
    ["日付,摘要,金額\n2024/01/05,コンビニ,-500", "Shift-JIS", "\x93\xfa\x95\x74,\x93\x45\x97\x76,\x8b\xe0\x8a\x7a\n2024/01/05,\x83\x52\x83\x93\x83\x72\x83\x6a,-500"],
    // The EUC encodings of Korea, China and Japan: two bytes a character, each from 0xA1 up.
    [
      "날짜,적요,금액\n2024-01-05,서울식품,-45000\n2024-01-06,스타벅스 강남점,-5600",
      "EUC-KR",
      "\xb3\xaf\xc2\xa5,\xc0\xfb\xbf\xe4,\xb1\xdd\xbe\xd7\n2024-01-05,\xbc\xad\xbf\xef\xbd\xc4\xc7\xb0,-45000\n2024-01-06,\xbd\xba\xc5\xb8\xb9\xf7\xbd\xba \xb0\xad\xb3\xb2\xc1\xa1,-5600",
    ],
    [
      "日期,摘要,金额\n2024-01-05,北京超市,-45.00\n2024-01-06,工资,8000.00",
      "GB18030",
      "\xc8\xd5\xc6\xda,\xd5\xaa\xd2\xaa,\xbd\xf0\xb6\xee\n2024-01-05,\xb1\xb1\xbe\xa9\xb3\xac\xca\xd0,-45.00\n2024-01-06,\xb9\xa4\xd7\xca,8000.00",
    ],
    [
      "日付,摘要,金額\n2024/01/05,コンビニ,-500\n2024/01/06,振込 ヤマダタロウ,30000",
      "EUC-JP",
      "\xc6\xfc\xc9\xd5,\xc5\xa6\xcd\xd7,\xb6\xe2\xb3\xdb\n2024/01/05,\xa5\xb3\xa5\xf3\xa5\xd3\xa5\xcb,-500\n2024/01/06,\xbf\xb6\xb9\xfe \xa5\xe4\xa5\xde\xa5\xc0\xa5\xbf\xa5\xed\xa5\xa6,30000",
    ],
  ])("%j in %s", (text, encoding, latin1) => {
    expect(decodeCsvBytes(new Uint8Array(Buffer.from(latin1, "latin1")))).toEqual({ encoding, text });
  });

  // UTF-16 as an editor saves "Unicode" text, with or without its byte-order mark: read, never refused.
  const utf16 = (text: string, bigEndian: boolean, mark: boolean) => {
    const le = Buffer.from(`${mark ? "\ufeff" : ""}${text}`, "utf16le");
    return new Uint8Array(bigEndian ? le.swap16() : le);
  };
  it.each<[boolean, boolean, string]>([
    [false, true, "UTF-16LE"],
    [false, false, "UTF-16LE"],
    [true, true, "UTF-16BE"],
    [true, false, "UTF-16BE"],
  ])("UTF-16, big-endian %s, byte-order mark %s", (bigEndian, mark, encoding) => {
    const text = "Date,Payee,Amount\n01/02/2024,서울식품 Müller,-4.50\n";
    const bytes = utf16(text, bigEndian, mark);
    expect(decodeCsvBytes(bytes)).toEqual({ encoding, text });
    expect(detectImportFormat("export.csv", decodeImportBytes(bytes))).toBe("csv");
  });
});

describe("rows", () => {
  const text = readFileSync(new URL("./fixtures/bank.csv", import.meta.url), "utf8");
  const rows = parseCsvText(text);

  it("reads debit and credit columns and warns about a row without an amount", () => {
    const parsed = csvToParsedImport(rows, guessCsvMapping(rows));
    expect(parsed.format).toBe("csv");
    expect(parsed.accounts).toEqual([
      {
        txns: [
          { date: "2024-01-15", amount: -450, payee: "Coffee, large", memo: "morning" },
          { date: "2024-01-16", amount: 100000, payee: "Salary" },
        ],
        inv: [],
      },
    ]);
    expect(parsed.warnings).toEqual(["Row 3: could not read date/amount"]);
  });

  it("flips signs of card exports and reads dates in the chosen order", () => {
    const parsed = csvToParsedImport([["02/01/2024", "12.00"]], { date: 0, amount: 1, dateOrder: "DMY", hasHeader: false, invert: true });
    expect(parsed.accounts[0]!.txns).toEqual([{ date: "2024-01-02", amount: -1200 }]);
  });
});

describe("payees", () => {
  // Who paid is the payee of money in where the file names the payer beside the payee; a counterparty named as
  // such is the payee unless a column of names stands beside it.
  it.each<[string, Partial<CsvMapping>, (string | undefined)[]]>([
    [
      "Buchungsdatum;Wertstellung;Status;Zahlungspflichtige*r;Zahlungsempfänger*in;Verwendungszweck;Betrag (€)\n" +
        "03.01.2026;03.01.2026;Gebucht;Muster GmbH;;Honorar;2.500,00\n08.01.2026;08.01.2026;Gebucht;Erika Muster;Amazon Business;Büro;-67,89",
      { payee: 4, payer: 3, memo: 5 },
      ["Muster GmbH", "Amazon Business"],
    ],
    [
      "Date,Counter Party,Reference,Type,Amount (GBP),Balance (GBP),Spending Category,Notes\n" +
        "01/11/2023,Tesco,TESCO STORES,CONTACTLESS,-12.50,987.50,GROCERIES,\n02/11/2023,Acme Ltd,SALARY,FASTER PAYMENT,1500.00,2487.50,INCOME,",
      { payee: 1, payer: undefined },
      ["Tesco", "Acme Ltd"],
    ],
    [
      '"Buchungstag";"Verwendungszweck";"Beguenstigter/Zahlungspflichtiger";"Betrag"\n"02.01.24";"Lohn";"Firma AG";"1.085,00"\n"03.01.24";"Miete";"Haus GmbH";"-500,00"',
      { payee: 2, payer: undefined },
      ["Firma AG", "Haus GmbH"],
    ],
    ['"Date","Amount","Account","Counterparty","Name"\n"2018-12-06","-8,78","NL01BUNQ0123456789","","CLOUDFLARE"', { payee: 4, payer: undefined }, ["CLOUDFLARE"]],
  ])("%j", (text, expected, payees) => {
    const rows = parseCsvText(text);
    const mapping = guessCsvMapping(rows);
    for (const [field, value] of Object.entries(expected)) expect(mapping[field as keyof CsvMapping], field).toBe(value);
    expect(csvToParsedImport(rows, mapping).accounts[0]!.txns.map((t) => t.payee)).toEqual(payees);
  });
});

describe("a statement's own balance lines", () => {
  // Opening, previous and closing balances and turnovers are no transactions, whichever column names them: each is
  // left out with a warning.
  it.each<[string, number[]]>([
    ["Data,Lançamento,Valor\n31/12/2023,Saldo Anterior,100.00\n02/01/2024,Compra com Cartão,-45.20\n05/01/2024,S A L D O,54.80", [-4520]],
    ["Data;Valuta;Addebiti;Accrediti;Descrizione operazioni\n31/12/23;;;1.000,00|;SALDO INIZIALE\n03/01/24;03/01/24;2,90;;IMPOSTA DI BOLLO\n31/01/24;;;997,10;|SALDO FINALE", [-290]],
    ['"Sąskaitos Nr.","","Data","Gavėjas","Paaiškinimai","Suma","Valiuta","D/K"\n"LT01","","2024-01-01","","Likutis pradžioje","100.00","EUR","K"\n' +
      '"LT01","","2024-01-02","Maxima","Pirkinys","14.34","EUR","D"\n"LT01","","2024-01-31","","Apyvarta","14.34","EUR","D"\n"LT01","","2024-01-31","","Likutis pabaigoje","85.66","EUR","K"',
      [-1434]],
    // A French bank's balance on a day, dated like its rows.
    ["Date;Libellé;Débit;Crédit\n01/01/2024;SOLDE AU 31/12/2023;;1 234,56\n03/01/2024;CB CARREFOUR;45,67;\n31/01/2024;SOLDE CREDITEUR AU 31/01/2024;;1 188,89", [-4567]],
    // A payee that only begins with the word is a transaction.
    ["Date,Description,Amount\n01/02/2024,Saldo Bank transfer,-5.00\n01/03/2024,Opening balance fee,-1.00", [-500, -100]],
  ])("%j", (text, amounts) => {
    const rows = parseCsvText(text);
    const parsed = csvToParsedImport(rows, guessCsvMapping(rows));
    expect(parsed.accounts[0]!.txns.map((t) => t.amount)).toEqual(amounts);
    expect(parsed.warnings).toHaveLength(rows.length - 1 - amounts.length);
  });
});

describe("the currency the cells name", () => {
  it.each<[string, string | undefined, number[]]>([
    ["Date,Payee,Amount\n2024-01-02,a,£7.80\n2024-01-03,b,-£2.00\n2024-01-04,c,-1.00", "GBP", [780, -200, -100]],
    ["Date;Payee;Amount;Currency\n02.01.2024;a;-4,20;EUR\n05.01.2024;b;2 100,00;EUR", "EUR", [-420, 210000]],
    // Amounts in the digits of the currency named.
    ['Date,Payee,Amount\n2024-01-02,a,"1,500円"\n2024-01-03,b,-500円', "JPY", [1500, -500]],
    ["Date,Payee,Amount,Currency\n2024-01-02,a,4.755,JOD\n2024-01-03,b,-1,JOD", "JOD", [4755, -1000]],
    // A line that is no transaction says nothing.
    ["Date,Payee,Amount,Currency\n2024-01-02,a,7.80,EUR\nTotal,,7.80,USD", "EUR", [780]],
    // "$" names several currencies; cells naming two, or a column of two codes, name none.
    ["Date,Payee,Amount\n2024-01-02,a,$7.80\n2024-01-03,b,-2.00", undefined, [780, -200]],
    ["Date,Payee,Amount\n2024-01-02,a,CHF 7.80\n2024-01-03,b,-2.00 EUR", undefined, [780, -200]],
    ["Date,Payee,Amount,Currency\n2024-01-02,a,7.80,EUR\n2024-01-03,b,-2.00,USD", undefined, [780, -200]],
    ["Date,Payee,Amount,Currency\n2024-01-02,a,£7.80,EUR", undefined, [780]],
    ["Date,Payee,Amount,Kind\n2024-01-02,a,7.80,DEB\n2024-01-03,b,-2.00,EUR", undefined, [780, -200]],
    // A fund's symbol that is also a currency's code names no currency.
    ["Run Date,Action,Symbol,Amount\n01/15/2024,Buy,BND,-720.00\n01/31/2024,Dividend,BND,2.15", undefined, [-72000, 215]],
    ["Date,Ticker,Amount,Currency\n2024-01-02,AMD,-100.00,EUR", "EUR", [-10000]],
    // The account's currency column names the account's, whatever the operations were in.
    [
      "Дата операции;Сумма операции;Валюта операции;Сумма пересчитанная в валюту счета;Валюта счета;Основание\n" +
        "2019-07-06;-4,50;EUR;-336,15;RUR;a\n2019-07-05;-300,00;RUR;-300,00;RUR;b",
      "RUB", [-33615, -30000],
    ],
    // A transfer service's balance: its Currency column names the row's own amount's, Exchange To and Exchange From
    // a conversion's sides; an amount first charged in another currency likewise.
    [
      "ID,Date,Amount,Currency,Description,Running Balance,Exchange From,Exchange To,Exchange Rate\n" +
        "T-1,15-01-2024,500.00,EUR,Received,1500.00,,,\nB-2,18-01-2024,-100.00,EUR,Converted,1400.00,EUR,USD,1.0831",
      "EUR", [50000, -10000],
    ],
    [
      "ID,Date,Amount,Currency,Description,Exchange From,Exchange To\nB-2,18-01-2024,100.00,EUR,Converted,USD,EUR\nT-3,19-01-2024,-5.00,EUR,Cafe,,",
      "EUR", [10000, -500],
    ],
    ["Date,Payee,Amount,Currency,Original amount,Original currency\n2024-01-02,a,-7.80,GBP,-9.00,EUR\n2024-01-03,b,-2.00,GBP,,", "GBP", [-780, -200]],
    // A title names a currency beside an amount or after a word that says currency; a holder's or bank's name in
    // capitals names none.
    ["ACCOUNT HOLDER: BOB SMITH\nDate,Description,Amount,Balance\n01/02/2024,Coffee,-3.50,10.00\n01/05/2024,Pay,1500.00,1510.00", undefined, [-350, 150000]],
    ["AMD EMPLOYEES CREDIT UNION\nDate,Description,Amount,Balance\n01/02/2024,Coffee,-3.50,10.00", undefined, [-350]],
    ['"Balance 1,200.00 USD"\nDate,Description,Amount,Balance\n01/02/2024,Coffee,-3.50,10.00', "USD", [-350]],
    ["Currency: EUR\nDate,Description,Amount,Balance\n01/02/2024,Coffee,-3.50,10.00", "EUR", [-350]],
    ["Währung;EUR\nDatum;Text;Betrag;Saldo\n02.01.2024;Rewe;-3,50;10,00", "EUR", [-350]],
    // A money column's header that names the euro in words, as French banks write it.
    ["Date opération;Libellé;Montant en euros;Solde en euros\n02/01/2025;CB CARREFOUR;-45,20;954,80", "EUR", [-4520]],
    ["Date;Libellé;Débit euros;Crédit euros\n02/01/2025;CARTE;45,20;\n05/01/2025;VIR;;1 800,00", "EUR", [-4520, 180000]],
    ["Date;Libellé;Montant(EUROS)\n02/01/2025;CARTE;-45,20", "EUR", [-4520]],
    ["Kirjauspäivä;Määrä EUROA;Saaja/Maksaja\n02.01.2025;-45,20;K-Market", "EUR", [-4520]],
    // A card's charge in the currency it was made in and as billed to the account: the billed one.
    [
      "Transaction Date,Description,Transaction Amount,Transaction Currency,Billing Amount,Billing Currency\n" +
        "2025-01-02,Hotel,-100.00,EUR,-108.00,USD\n2025-01-05,Diner,-20.00,EUR,-21.60,USD",
      "USD", [-10800, -2160],
    ],
    // The amount's header names its currency, whatever a currency column beside says a price was in.
    ["Date,Symbol,Quantity,Price,Currency,Amount (EUR)\n2025-01-02,AAPL,10,180.00,USD,-1650.00\n2025-01-09,AAPL,-5,190.00,USD,880.00", "EUR", [-165000, 88000]],
    ["Date,Symbol,Quantity,Price,Currency,Amount (EUR)\n2025-01-02,AAPL,10,180.00,USD,-1650.00\n2025-01-10,SAP,3,120.00,EUR,-360.00", "EUR", [-165000, -36000]],
    // A running balance's header names the account's currency, which the rows' amounts are in.
    ["Buchungsdatum;Text;Belastung;Gutschrift;Saldo CHF\n02.01.2025;Migros;45.20;;954.80\n05.01.2025;Lohn;;1800.00;2754.80", "CHF", [-4520, 180000]],
  ])("%j", (text, currency, amounts) => {
    const rows = parseCsvText(text);
    const account = csvToParsedImport(rows, guessCsvMapping(rows)).accounts[0]!;
    expect(account.currency).toBe(currency);
    expect(account.txns.map((t) => t.amount)).toEqual(amounts);
  });
});

describe("format detection", () => {
  it.each([
    ["notes.txt", "  !Type:Bank\nD1/2/98\n", "qif"],
    ["notes.txt", "a,b,c\n1,2,3\n", "csv"],
    ["bank.csv", "x<ofx>y", "ofx"],
    ["bank.qif", "<OFX>", "qif"],
    ["EXPORT", "!Account\nNA\n^", "qif"],
    ["EXPORT", "plain", "csv"],
    ["a.QFX", "", "ofx"],
    ["x.dat", "\ufeff!Type:Bank\n", "qif"],
    ["x.dat", "!option:autoswitch\n", "qif"],
  ])("%s holding %j is %s", (name, text, format) => {
    expect(detectImportFormat(name, text)).toBe(format);
  });

  it("sends QIF to the QIF reader with its date order and anything else to the OFX reader", () => {
    expect(parseImportText("qif", "!Type:Bank\nD02/01/98\nT1\n^", "DMY").accounts[0]!.txns[0]!.date).toBe("1998-01-02");
    expect(() => parseImportText("csv", "a,b")).toThrow("Not an OFX/QFX file");
  });
});
