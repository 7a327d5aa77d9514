// The OFX/QFX reader on SGML and XML statements the project writes: bank, card
// and brokerage accounts, missing closing tags, entities, JPY digits, CR LF,
// securities, holdings and every warning.
import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import { decodeOfxEntities, findOfxTags, notOfxText, parseOfx, parseOfxTree } from "./ofx";

const fixture = (name: string) => readFileSync(new URL(`./fixtures/${name}`, import.meta.url), "utf8");

describe("an SGML bank statement", () => {
  const parsed = parseOfx(fixture("sgml.ofx"));

  it("reads the account, JPY amounts without decimals, entities and the statement balance", () => {
    expect(parsed.format).toBe("ofx");
    expect(parsed.accounts).toEqual([
      {
        name: "Account \u20266789", type: "savings", externalId: "123456789", bankId: "0001", currency: "JPY",
        txns: [{ date: "2024-01-15", amount: -1500, fitid: "A1", payee: "Fish & Chips", memo: "Lunch <work>" }],
        inv: [], balance: { amount: 98500, date: "2024-01-31" },
      },
    ]);
  });

  it("skips transactions whose date or amount cannot be read, with a warning each", () => {
    expect(parsed.warnings).toEqual(["Skipped transaction: Bad DTPOSTED", "Skipped transaction: Bad TRNAMT"]);
  });
});

describe("an XML download of three statements", () => {
  const parsed = parseOfx(fixture("xml.ofx"));
  const [bank, card, brokerage] = parsed.accounts;

  it("lists bank statements, then card statements, then investment statements", () => {
    expect(parsed.accounts.map((a) => [a.name, a.type, a.externalId])).toEqual([
      ["Account \u202642", "checking", "42"],
      ["Card \u20264444", "credit", "4111222233334444"],
      ["Brokerage \u20267766", "investment", "99887766"],
    ]);
    expect(bank!.txns).toEqual([{ date: "2024-01-06", amount: 500, fitid: "B1" }]);
    expect(card!.txns).toEqual([
      { date: "2024-01-05", amount: -1234, fitid: "C1", payee: "Corner Cafe", num: "77" },
    ]);
  });

  it("reads investment transactions, their securities, holdings and prices", () => {
    expect(brokerage!.inv).toEqual([
      { date: "2024-03-01", action: "buy", security: "Acme Fund", symbol: "ACME", fitid: "T1", qty: 10, price: 15, amount: 15150, fee: 150 },
      { date: "2024-03-15", action: "div", security: "Acme Fund", symbol: "ACME", fitid: "T2", amount: 725, incomeCategory: "Income:Capital Gains Distrib" },
      { date: "2024-03-20", action: "split", security: "US0002", fitid: "T3", qty: 1.5, amount: 0 },
      { date: "2024-03-21", action: "shrsout", security: "Acme Fund", symbol: "ACME", fitid: "T4", qty: 2, amount: 0 },
    ]);
    expect(brokerage!.txns).toEqual([{ date: "2024-03-23", amount: 10000, fitid: "T7", payee: "Deposit" }]);
    expect(brokerage!.holdings).toEqual([
      { security: "Acme Fund", symbol: "ACME", qty: 8 },
      { security: "US0003", qty: -4 },
    ]);
    expect(parsed.securities).toEqual([{ name: "Acme Fund", symbol: "ACME" }]);
    expect(parsed.prices).toEqual([{ security: "Acme Fund", date: "2024-03-31", price: 15.5 }]);
    expect(parsed.warnings).toEqual([
      "Skipped SELLSTOCK: Bad DTTRADE",
      "Unsupported investment transaction MARGININTEREST",
    ]);
  });
});

describe("the element tree", () => {
  it("reads SGML without leaf closing tags as XML with them", () => {
    const sgml = "<OFX><STMTRS><BANKACCTFROM><ACCTID>9<ACCTTYPE>CHECKING</BANKACCTFROM><BANKTRANLIST><STMTTRN><DTPOSTED>20240102<TRNAMT>1.5</STMTTRN></BANKTRANLIST></STMTRS></OFX>";
    const xml = "<OFX><STMTRS><BANKACCTFROM><ACCTID>9</ACCTID><ACCTTYPE>CHECKING</ACCTTYPE></BANKACCTFROM><BANKTRANLIST><STMTTRN><DTPOSTED>20240102</DTPOSTED><TRNAMT>1.5</TRNAMT></STMTTRN></BANKTRANLIST></STMTRS></OFX>";
    expect(parseOfx(sgml)).toEqual(parseOfx(xml));
    expect(parseOfx(sgml).accounts[0]!.txns).toEqual([{ date: "2024-01-02", amount: 150 }]);
  });

  it("closes an aggregate whose closing tag is missing at its ancestor's closing tag", () => {
    const tree = parseOfxTree("<OFX><BANKTRANLIST><STMTTRN><FITID>1</BANKTRANLIST><X>2</OFX>");
    const list = findOfxTags(tree, "BANKTRANLIST")[0]!;
    expect(list.children.map((c) => c.tag)).toEqual(["STMTTRN"]);
    expect(findOfxTags(tree, "OFX")[0]!.children.map((c) => c.tag)).toEqual(["BANKTRANLIST", "X"]);
  });

  it("gives a missing account number an empty id, and a name without an ellipsis", () => {
    expect(parseOfx("<OFX><STMTRS><BANKTRANLIST></BANKTRANLIST></STMTRS></OFX>").accounts[0]).toMatchObject({
      name: "Account", externalId: "",
    });
  });

  it("decodes an escaped entity once", () => {
    expect(decodeOfxEntities("Fish &amp; Chips &amp;lt; &copy;")).toBe("Fish & Chips &lt; &copy;");
  });

  it("refuses a text without an OFX element", () => {
    expect(() => parseOfx("Date,Amount\n")).toThrow(notOfxText);
  });
});
