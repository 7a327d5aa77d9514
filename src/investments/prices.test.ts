// Reading price files (prices, date orders, headers, headerless rows, bad rows)
// and, on both drivers, storing, previewing, saving with a mapping, exporting
// and fetching the latest quotes of a provider as one undo step.
import { afterEach, describe, expect, it } from "vitest";
import { installUndoJournal, undoStep } from "../core/db/undo";
import { parseCsvText } from "../books/csvText";
import { closeAll, openBooks } from "../testing/books";
import { driverKinds, type DriverKind, type TestFile } from "../testing/drivers";
import { detectDateOrder, noColumnsWarning, parsePrice, parsePriceCsv } from "./priceFile";
import {
  applyLatestQuotes, deletePrice, exportPricesCsv, loadPriceHistory, previewPriceImport, quoteSymbols, savePrices,
  setPrice, type QuoteProvider,
} from "./prices";

describe("price files", () => {
  it.each([
    ["1.234,5", 1234.5], ["12,5", 12.5], ["12,345", 12345], ["12,3456", 12.3456], ["USD 185.25", 185.25],
    ["$1,234.56", 1234.56], [".5", 0.5], ["0", 0], [" € 3 ", 3], ["-5", null], ["5.", null], ["1e3", null], ["", null],
    ["abc", null], [undefined, null], [",50", 0.5], [",125", 0.125], ["0,125", 0.125], [",5,", null], [",5.3", null],
    // One reading with the price field: the number fields' comma rule.
    ["1234,567", 1234.567], ["12,3456789", 12.3456789], ["1,,5", null], ["12,34,5", null], ["$-5", null],
  ])("parsePrice(%j) = %j", (text, value) => {
    expect(parsePrice(text)).toBe(value);
  });

  it.each([
    [["13/01/2024", "02/01/2024"], "DMY"], [["13/01/2024", "01/13/2024"], "MDY"], [["2024.01.05"], "YMD"],
    [["01/02/2024"], "MDY"], [["junk"], "MDY"], [["31-12-99", "1 / 2 / 99"], "DMY"],
  ])("detectDateOrder(%j) = %s", (texts, order) => {
    expect(detectDateOrder(texts)).toBe(order);
  });

  it.each([
    {
      name: "symbol, date and price in any order with extra columns",
      text: "\uFEFFDate,Volume,Price,Ticker\n2024-01-05,100,185.25,aapl\n2024-01-06,1,\"1,000.50\",msft\r\n",
      quotes: [{ symbol: "AAPL", date: "2024-01-05", price: 185.25 }, { symbol: "MSFT", date: "2024-01-06", price: 1000.5 }],
      warnings: [], needsSymbol: false, order: "YMD",
    },
    {
      name: "one security's history",
      text: "Date;Close\n13/01/2024;10,5\n14/01/2024;11\n",
      quotes: [{ symbol: "", date: "2024-01-13", price: 10.5 }, { symbol: "", date: "2024-01-14", price: 11 }],
      warnings: [], needsSymbol: true, order: "DMY",
    },
    {
      name: "headerless rows with a two-digit year",
      text: "AAPL,185.25,1/05/24\nMSFT,400,1/06/24\n",
      quotes: [{ symbol: "AAPL", date: "2024-01-05", price: 185.25 }, { symbol: "MSFT", date: "2024-01-06", price: 400 }],
      warnings: [], needsSymbol: false, order: "MDY",
    },
    {
      name: "bad rows are counted from the header",
      text: "Symbol,Date,Adj. Close\nAAPL,2024-01-05,0\n\nAAPL,bad,1\n,2024-01-07,2\nAAPL,2024-01-08,3\n",
      quotes: [{ symbol: "AAPL", date: "2024-01-08", price: 3 }],
      warnings: ["Row 2 skipped: AAPL,2024-01-05,0", "Row 3 skipped: AAPL,bad,1", "Row 4 skipped: ,2024-01-07,2"],
      needsSymbol: false, order: "YMD",
    },
    { name: "an empty file", text: " \n\n", quotes: [], warnings: ["The file is empty"], needsSymbol: false, order: "MDY" },
    { name: "no columns to find", text: "hello,world\n", quotes: [], warnings: [noColumnsWarning], needsSymbol: false, order: "MDY" },
  ])("$name", ({ name: _name, text, ...expected }) => {
    expect(parsePriceCsv(text)).toEqual(expected);
  });

  it("takes the order it is given and splits quoted cells with line breaks", () => {
    expect(parsePriceCsv("Symbol,Date,Price\nX,02/01/2024,1\n", "DMY").quotes[0]!.date).toBe("2024-01-02");
    expect(parseCsvText('a,"b ""q""\nc",d\r\n\r\n"",\n x \n')).toEqual([["a", 'b "q"\nc', "d"], ["x"]]);
    expect(parseCsvText("a\tb;c\n")).toEqual([["a\tb", "c"]]); // a tie goes to the semicolon
  });
});

const files: TestFile[] = [];
afterEach(() => closeAll(files));

async function setup(kind: DriverKind) {
  const { db } = await openBooks(kind, files);
  await installUndoJournal(db);
  await db.exec(`INSERT INTO securities (id, name, symbol) VALUES (1, 'Apple', 'AAPL'), (2, 'Acme', NULL),
    (3, 'Index', '^gspc'), (4, 'Odd', 'BAD SYMBOL'), (7, 'Fund', 'fnd');`);
  return db;
}

describe.each(driverKinds)("stored prices on $name", (kind) => {
  it("previews quotes per symbol and saves them with a mapping as one step", async () => {
    const db = await setup(kind);
    await setPrice(db, 1, "2024-01-05", 100);
    const quotes = [
      { symbol: "AAPL", date: "2024-01-06", price: 2 }, { symbol: "AAPL", date: "2024-01-05", price: 1 },
      { symbol: "AAPL", date: "2024-01-06", price: 3 }, { symbol: "ACME", date: "2024-01-05", price: 4 },
      { symbol: "", date: "2024-01-05", price: 5 }, { symbol: "ZZZ", date: "2024-01-05", price: 6 },
      { symbol: "FND", date: "2024-01-05", price: 7 },
    ];
    expect(await previewPriceImport(db, quotes)).toEqual([
      { symbol: "", securityId: null, name: null, count: 1, first: "2024-01-05", last: "2024-01-05", lastPrice: 5, replaces: 0 },
      { symbol: "AAPL", securityId: 1, name: "Apple", count: 3, first: "2024-01-05", last: "2024-01-06", lastPrice: 3, replaces: 1 },
      { symbol: "ACME", securityId: null, name: null, count: 1, first: "2024-01-05", last: "2024-01-05", lastPrice: 4, replaces: 0 },
      { symbol: "FND", securityId: 7, name: "Fund", count: 1, first: "2024-01-05", last: "2024-01-05", lastPrice: 7, replaces: 0 },
      { symbol: "ZZZ", securityId: null, name: null, count: 1, first: "2024-01-05", last: "2024-01-05", lastPrice: 6, replaces: 0 },
    ]);
    expect(await savePrices(db, quotes, { ACME: null, "": 2 })).toEqual({ saved: 5, unknown: ["ZZZ"] });
    expect(await loadPriceHistory(db, 1)).toEqual([{ date: "2024-01-06", price: 3 }, { date: "2024-01-05", price: 1 }]);
    expect(await loadPriceHistory(db, 2)).toEqual([{ date: "2024-01-05", price: 5 }]);
    expect(await undoStep(db)).toBe("Import prices");
    expect(await savePrices(db, [{ symbol: "", date: "2024-01-09", price: 1 }])).toEqual({ saved: 0, unknown: ["(no symbol)"] });
    expect(await loadPriceHistory(db, 1)).toEqual([{ date: "2024-01-05", price: 100 }]);
    await expect(savePrices(db, [{ symbol: "AAPL", date: "2024-01-07", price: 1 }, { symbol: "AAPL", date: "2024-01-08", price: 0 }]))
      .rejects.toThrow("Prices must be positive numbers");
    expect(await loadPriceHistory(db, 1)).toHaveLength(1);
  });

  it("exports, deletes and lists prices; asks a provider only for usable symbols", async () => {
    const db = await setup(kind);
    await setPrice(db, 2, "2024-01-02", 1.5);
    await setPrice(db, 1, "2024-01-03", 185.25);
    await setPrice(db, 1, "2024-01-02", 0.1 + 0.2);
    expect(await exportPricesCsv(db)).toBe(
      "Symbol,Date,Price\r\nAAPL,2024-01-02,0.30000000000000004\r\nAAPL,2024-01-03,185.25\r\nAcme,2024-01-02,1.5\r\n",
    );
    await deletePrice(db, 1, "2024-01-02");
    expect(await undoStep(db)).toBe("Delete price");
    await deletePrice(db, 1, "2024-01-02");
    expect(await loadPriceHistory(db, 1, 1)).toEqual([{ date: "2024-01-03", price: 185.25 }]);
    expect(await quoteSymbols(db)).toEqual(["AAPL", "FND", "^GSPC"]);
    const asked: string[][] = [];
    const provider: QuoteProvider = {
      id: "test", name: "Test",
      async latest(symbols, onProgress) {
        asked.push(symbols);
        onProgress?.(symbols.length, symbols.length);
        return { quotes: [{ symbol: "AAPL", date: "2024-02-01", price: 190 }], failed: [{ symbol: "FND", reason: "no quote" }], stopped: "limit" };
      },
    };
    expect(await applyLatestQuotes(db, provider)).toEqual({ saved: 1, unknown: [], failed: [{ symbol: "FND", reason: "no quote" }], stopped: "limit", asked: 3 });
    expect(await undoStep(db)).toBe("Import prices");
    await db.exec("UPDATE securities SET symbol = NULL");
    expect(await applyLatestQuotes(db, provider)).toEqual({ saved: 0, unknown: [], failed: [], asked: 0 });
    expect(asked).toHaveLength(1);
  });
});
