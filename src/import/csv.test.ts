// The CSV reader and its column guess, and the choice of reader for a file.
import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import { csvToParsedImport, guessCsvMapping, parseCsvText, type CsvMapping } from "./csv";
import { decodeCsvBytes } from "./csvEncoding";
import { detectImportFormat, parseImportText } from "./detect";

describe("cells", () => {
  it.each([
    ["Date;Payee;Amount\n1;2;3", [["Date", "Payee", "Amount"], ["1", "2", "3"]]],
    ["a,b;c\n", [["a", "b;c"]]],
    ['x,"a, b\nc",y', [["x", "a, b\nc", "y"]]],
    ['"say ""hi""",2', [['say "hi"', "2"]]],
    ['ab"c,d"e', [["abc,de"]]],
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
    ["", []],
  ])("%j", (text, rows) => {
    expect(parseCsvText(text)).toEqual(rows);
  });
});

describe("the column guess", () => {
  it.each<[string, Partial<CsvMapping>]>([
    ["Date,Description,Debit,Credit\n01/02/2024,x,1,", { date: 0, payee: 1, debit: 2, credit: 3, hasHeader: true }],
    ["Posted Date,Transaction Amount\n01/02/2024,1", { date: 0, amount: 1, hasHeader: true }],
    ["Date,Paid in,Paid out\n01/02/2024,1,", { date: 0, credit: 1, debit: 2 }],
    ["Date,Amount,Memo,Category,Ref\n2024-01-15,1,m,c,r", { amount: 1, memo: 2, category: 3, num: 4, dateOrder: "YMD" }],
    ["01/15/2024,Coffee,-4.50", { date: 0, amount: 2, hasHeader: false, dateOrder: "MDY" }],
    ["Date,Amount\n01/02/2024,1\n15/01/2024,2", { dateOrder: "DMY" }],
    // Dotted dates are day first unless a second number above 12 says otherwise.
    ["Date,Amount\n03.02.2018,1", { dateOrder: "DMY" }],
    ["Date,Amount\n03.02.2018,1\n02.15.2018,2", { dateOrder: "MDY" }],
    // A date column holding one date on every row gives way to one that varies.
    ["Date,Transaction date,Amount\n01/31/2024,01/05/2024,1\n01/31/2024,01/09/2024,2", { date: 1 }],
    ["Statement date,Booked,Amount\n01/31/2024,01/05/2024,1\n01/31/2024,01/09/2024,2", { date: 1 }],
  ])("%j", (text, expected) => {
    const mapping = guessCsvMapping(parseCsvText(text));
    expect(mapping).toMatchObject(expected);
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
    ["日付,摘要,金額\n2024/01/05,コンビニ,-500", "Shift-JIS", "\x93\xfa\x95\x74,\x93\x45\x97\x76,\x8b\xe0\x8a\x7a\n2024/01/05,\x83\x52\x83\x93\x83\x72\x83\x6a,-500"],
  ])("%j in %s", (text, encoding, latin1) => {
    expect(decodeCsvBytes(new Uint8Array(Buffer.from(latin1, "latin1")))).toEqual({ encoding, text });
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
