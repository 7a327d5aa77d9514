// The pure halves of the online services: server-text cleaning, setup tokens,
// the SimpleFIN conversion's edge cases, and the quote answers' checks.
import { describe, expect, it } from "vitest";
import { httpClient, sanitizeServerText, withQuery } from "./http";
import { alphaVantageProvider, checkQuoteAnswer, parseGlobalQuote, positivePrice, quoteTexts, quoteUrl } from "./quotes";
import { decodeSetupToken, simpleFinAccountsRequest, simpleFinTexts, simpleFinToParsedImport } from "./simplefin";

const b64 = (s: string) => Buffer.from(s, "utf8").toString("base64");

describe("server texts", () => {
  it.each([
    [null, ""],
    [undefined, ""],
    ["<b>Bold</b> word", "Bold word"],
    ["line one  \n   line two", "line one line two"],
    ["tab\there\u0007bell\u007f", "tab here bell"],
    [42, "42"],
    ["x".repeat(400), "x".repeat(300)],
    [`${"<i>y</i>".repeat(100)}`, "y".repeat(100)],
  ])("sanitizeServerText(%j) = %j", (input, want) => {
    expect(sanitizeServerText(input)).toBe(want);
  });

  it("percent-encodes every query value", () => {
    expect(withQuery("https://h/q", [["symbol", "A&B=C D"], ["k", "ü/?#"]])).toBe(
      "https://h/q?symbol=A%26B%3DC%20D&k=%C3%BC%2F%3F%23",
    );
    expect(quoteUrl({ function: "GLOBAL_QUOTE", symbol: "BRK.B" }, "KEY123")).toBe(
      "https://www.alphavantage.co/query?function=GLOBAL_QUOTE&symbol=BRK.B&apikey=KEY123",
    );
  });
});

describe("SimpleFIN", () => {
  it.each([
    [b64("https://bridge.example/claim/abc"), "https://bridge.example/claim/abc"],
    [`  ${b64("https://bridge.example/claim/abc").replace(/(.{6})/g, "$1\r\n")}  `, "https://bridge.example/claim/abc"],
    ["not base64 at all!", simpleFinTexts.badToken],
    [b64("no url here"), simpleFinTexts.badToken],
    [b64("http://bridge.example/claim/abc"), simpleFinTexts.notHttps],
  ])("decodeSetupToken(%j)", (token, want) => {
    let got: string;
    try {
      got = decodeSetupToken(token);
    } catch (e) {
      got = (e as Error).message;
    }
    expect(got).toBe(want);
  });

  it("builds the accounts request without the credentials in the URL", () => {
    const req = simpleFinAccountsRequest("https://us%40er:p%3Ass@bridge.example/simplefin/", { version: "2", startDate: 100 });
    expect(req.url).toBe("https://bridge.example/simplefin/accounts?version=2&start-date=100");
    expect(req.headers).toEqual({ Authorization: `Basic ${b64("us@er:p:ss")}`, Accept: "application/json" });
  });

  it("converts custom currencies, dates and memos as the bank gives them", () => {
    const parsed = simpleFinToParsedImport({
      errors: ["<b>Heads</b> up"],
      accounts: [
        {
          id: "A",
          name: "Euro <i>savings</i>",
          org: { domain: "bank.example", name: "Org Bank" },
          currency: "usd",
          balance: "1.01",
          "balance-date": 86_400 * 3,
          transactions: [
            { id: "T0", posted: 0, transacted_at: 0, amount: "-1", payee: "Shop", description: "Shop" },
            { id: "T1", posted: 86_400, amount: 2, memo: "<p>note</p>", description: "Ignored" },
            { id: "T2", posted: 86_400, amount: "", description: "Blank" },
          ],
        },
      ],
    });
    expect(parsed.format).toBe("bank-sync");
    expect(parsed.warnings).toEqual([
      "Heads up",
      "Org Bank – Euro savings: custom currency usd imported without a currency code",
      "Org Bank – Euro savings: skipped transaction T2 (bad amount)",
    ]);
    const [a] = parsed.accounts;
    expect(a).toMatchObject({ name: "Org Bank – Euro savings", externalId: "sfin:bank.example:A", balance: { amount: 101, date: "1970-01-04" } });
    expect(a!.currency).toBeUndefined();
    expect(a!.txns).toEqual([
      { date: "1970-01-04", amount: -100, fitid: "sfin:T0", payee: "Shop" },
      { date: "1970-01-02", amount: 200, fitid: "sfin:T1", payee: "Ignored", memo: "note" },
    ]);
    expect(simpleFinToParsedImport("nonsense").accounts).toEqual([]);
  });
});

describe("quote answers", () => {
  it.each([
    ["{}", 500, quoteTexts.status(500)],
    ["<html>", 200, quoteTexts.unreadable],
    ['{"Note": "Thank you. Our standard API rate limit is 25 requests per day."}', 200, "Alpha Vantage limit reached: Thank you. Our standard API rate limit is 25 requests per day."],
    ['{"Information": "Invalid API key. Please claim yours."}', 200, "Alpha Vantage rejected the API key: Invalid API key. Please claim yours."],
    ['{"Information": "The demo key is for demo only."}', 200, "Alpha Vantage: The demo key is for demo only."],
  ])("checkQuoteAnswer(%j, %i) fails with its text", (body, status, want) => {
    expect(() => checkQuoteAnswer(body, status)).toThrow(want);
  });

  it.each([
    ['{"Global Quote": {"05. price": "0.0000", "07. latest trading day": "2024-01-05"}}', { reason: quoteTexts.noQuote }],
    ['{"Global Quote": {}}', { reason: quoteTexts.noQuote }],
    ['{"Global Quote": {"05. price": "12.5", "07. latest trading day": "5 Jan"}}', { reason: quoteTexts.noQuote }],
    ['{"Error Message": ""}', { reason: "error" }],
    ['{"Global Quote": {"05. price": "12.5x", "07. latest trading day": "2024-01-05"}}', { symbol: "ABC", date: "2024-01-05", price: 12.5 }],
  ])("parseGlobalQuote(%j)", (body, want) => {
    expect(parseGlobalQuote("ABC", body)).toEqual(want);
  });

  it("reads prices from the start of the text and only above zero", () => {
    expect([positivePrice("3.5 USD"), positivePrice("0"), positivePrice("-1"), positivePrice("x"), positivePrice(null)]).toEqual([
      3.5,
      null,
      null,
      null,
      null,
    ]);
  });

  it.each(["abc12", "abc-123456", " ", "x".repeat(65)])("refuses the key %j before anything is sent", (key) => {
    expect(() => alphaVantageProvider(httpClient, key)).toThrow(quoteTexts.badKey);
  });
});
