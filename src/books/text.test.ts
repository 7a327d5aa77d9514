// Pure text helpers of the books: the memo-and-tags text and the CSV writer.
import { describe, expect, it } from "vitest";
import { categoryReportCsv, csvAmount, csvField, incomeExpenseCsv, netWorthCsv, registerCsv, toCsv } from "./csv";
import { editedMemoTags, joinMemoTags, splitCommaList, splitMemoTags } from "./memoTags";
import type { RegisterRow } from "./register";

describe("memo and tags", () => {
  it.each([
    ["Lunch #work #food", "Lunch", ["work", "food"]], ["a#b", "a#b", []], ["Lunch #1st", "Lunch #1st", []],
    ["#work #work", "", ["work"]], ["x #a b #c", "x", ["a b", "c"]], ["  plain  ", "plain", []],
    ["Café #été", "Café", ["été"]], ["pay #1 #rent", "pay #1", ["rent"]], ["", "", []],
  ])("splitMemoTags(%j)", (text, memo, tags) => {
    expect(splitMemoTags(text)).toEqual({ memo, tags });
  });

  it.each([
    ["Lunch", "work, food", "Lunch #work #food"], ["", "", ""], [null, " a ,, b ", "#a #b"], ["Memo", null, "Memo"],
  ])("joinMemoTags(%j, %j) = %j", (memo, tags, want) => {
    expect(joinMemoTags(memo, tags)).toBe(want);
  });

  // Stored memo and tags, the editor's text as saved, and what is stored then (tags undefined: left as they are).
  it.each([
    ["memo 57750 #tag0", null, "memo 57750 #tag0", "memo 57750 #tag0", undefined],
    ["  REF #A123 ", "a,b", "  REF #A123  #a #b", "  REF #A123 ", undefined],
    ["REF #A123", "food", "REF #A123 #food", "REF #A123", undefined],
    ["REF #A123", "food", "Ref #A123 #food #trip", "Ref #A123", ["food", "trip"]],
    ["REF #A123", null, "REF #A123 #A123", "REF #A123", ["A123"]],
    ["REF #A123", "food", "REF #A123", "REF #A123", []],
    ["REF #A123", null, "REF #B7", "REF", ["B7"]],
    [null, null, "Lunch #work", "Lunch", ["work"]],
    ["Lunch", "work", "", null, []],
  ])("editedMemoTags(%j with tags %j) of %j", (memo, tags, text, wantMemo, wantTags) => {
    expect(editedMemoTags(text, { memo, tags })).toEqual({ memo: wantMemo, tags: wantTags });
  });

  it("splits comma lists", () => {
    expect(splitCommaList(" a, ,b ,")).toEqual(["a", "b"]);
    expect(splitCommaList(undefined)).toEqual([]);
  });
});

describe("CSV", () => {
  it.each([
    ["plain", "plain"], ["a,b", '"a,b"'], ['say "hi"', '"say ""hi"""'], ["line\nbreak", '"line\nbreak"'],
    ["cr\r", '"cr\r"'], ["  spaced  ", "  spaced  "], ["semi;colon", "semi;colon"], [null, ""], [undefined, ""],
    [12.5, "12.5"], [-3, "-3"], ["", ""],
  ])("csvField(%j) is %j", (value, want) => {
    expect(csvField(value)).toBe(want);
  });

  it("ends every line, the last too, with CR LF", () => {
    expect(toCsv(["a", "b"], [])).toBe("a,b\r\n");
    expect(toCsv(["a"], [["x"], ["y"]])).toBe("a\r\nx\r\ny\r\n");
  });

  it.each([
    [-123456, "USD", "-1234.56"], [1234, "JPY", "1234"], [1234, "BHD", "1.234"], [0, "USD", "0.00"],
    [-5, "USD", "-0.05"], [100000000, "USD", "1000000.00"], [-0, "USD", "0.00"], [7, undefined, "0.07"],
  ])("csvAmount(%i, %s) = %s", (amount, currency, want) => {
    expect(csvAmount(amount, currency)).toBe(want);
  });

  it("writes register rows with empty fields for absent values", () => {
    const row: RegisterRow = {
      id: 1, account_id: 1, date: "2024-01-02", num: null, payee: null, memo: 'He said "ok", then left', amount: -1050,
      status: "", inv_id: null, tags: "a, b", balance: 98950, splits: [],
    };
    expect(registerCsv([row, { ...row, payee: "Shop", tags: null, status: "R", memo: null }], () => "Food:Lunch", "USD")).toBe(
      "Date,Num,Payee,Category,Memo,Tags,Amount,Cleared,Balance\r\n" +
        '2024-01-02,,,Food:Lunch,"He said ""ok"", then left","a, b",-10.50,,989.50\r\n' +
        "2024-01-02,,Shop,Food:Lunch,,,-10.50,R,989.50\r\n",
    );
  });

  it("writes the report documents in the base currency", () => {
    expect(categoryReportCsv([{ path: "Auto:Fuel", depth: 1, amount: -500, total: -700 }], "EUR")).toBe(
      "Category,Level,Own (EUR),Total incl. subcategories (EUR)\r\nAuto:Fuel,1,-5.00,-7.00\r\n",
    );
    expect(incomeExpenseCsv([{ month: "2024-01", income: 1000, expense: 250 }], "JPY")).toBe(
      "Month,Income (JPY),Expense (JPY),Net (JPY)\r\n2024-01,1000,250,750\r\n",
    );
    expect(netWorthCsv([{ date: "2024-01-31", assets: 5000, liabilities: -2000, net: 3000 }], "USD")).toBe(
      "Date,Assets (USD),Liabilities (USD),Net worth (USD)\r\n2024-01-31,50.00,-20.00,30.00\r\n",
    );
  });
});
