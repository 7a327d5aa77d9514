// The QIF reader on small files the project writes: an export of all accounts
// with lists, splits, classes and investments; date styles and orders; the
// rules for real-world files (caret runs, lone CR line ends, bad and oversized
// amounts, split totals, not-a-QIF texts); and every warning text.
import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import { parseQif, parseQifCategory, qifClearedStatus, qifEmptyText, qifNoRecordsText, qifNotQifText, qifUnreadOnlyText } from "./qif";
import { decodeImportBytes } from "./text";

const fixture = (name: string) => readFileSync(new URL(`./fixtures/${name}`, import.meta.url));

describe("an export of all accounts", () => {
  const parsed = parseQif(fixture("all-accounts.qif").toString("utf8"));
  const [checking, visa, savings, brokerage] = parsed.accounts;

  it("lists every account of the account list with its type, in list order", () => {
    expect(parsed.accounts.map((a) => [a.name, a.type])).toEqual([
      ["Checking", "checking"], ["Visa", "credit"], ["Savings", "checking"], ["Brokerage", "investment"],
    ]);
    expect(visa!.txns).toEqual([]);
    expect(savings!.txns).toEqual([]);
  });

  it("reads register rows: first line of a letter wins, statuses, categories, transfers, classes", () => {
    expect(checking!.txns[0]).toEqual({
      date: "1998-01-02", amount: -123456, payee: "Coffee Shop", memo: "First memo", num: "101", status: "c",
      category: "Food:Dining", tags: ["Vacation"],
    });
    expect(checking!.txns[1]).toMatchObject({ amount: -50000, transfer: "Savings", tags: ["Trip"], status: "R" });
    expect(checking!.txns[2]).toMatchObject({
      amount: -10000,
      splits: [
        { category: "Food:Dining", memo: "Food part", amount: -6000 },
        { category: "Household", amount: -4000 },
      ],
      tags: ["Home"],
    });
  });

  it("reads the category, security and price lists and drops classes and memorized rows", () => {
    expect(parsed.categories).toEqual([{ path: "Food:Dining", income: false }, { path: "Salary", income: true }]);
    expect(parsed.securities).toEqual([{ name: "Acme Fund", symbol: "ACME", type: "Mutual Fund" }]);
    expect(parsed.prices).toEqual([{ security: "ACME", date: "1998-01-10", price: 15.5 }]);
  });

  it("reads investment records into investment rows and the cash they move", () => {
    expect(brokerage!.inv).toEqual([
      { date: "1998-01-05", action: "buy", security: "Acme Fund", qty: 10, price: 15, amount: 15000, fee: 500 },
      { date: "1998-01-06", action: "div", security: "Acme Fund", amount: 1200, incomeCategory: "Income:Dividends" },
      { date: "1998-01-07", action: "split", security: "Acme Fund", qty: 2, amount: 0 },
    ]);
    expect(brokerage!.txns).toEqual([
      { date: "1998-01-05", amount: 15500, payee: "Acme Fund", transfer: "Checking" },
      { date: "1998-01-08", amount: -300, category: "Investment Expense" },
    ]);
    expect(parsed.warnings).toEqual(['Unsupported investment action "grant" on 1998-01-09 (Acme Fund)']);
  });
});

describe("dates", () => {
  it.each([
    ["1/2'98", undefined, "1998-01-02"],
    ["01/02/1998", undefined, "1998-01-02"],
    ["1998-01-02", undefined, "1998-01-02"],
    ["02.01.1998", "DMY", "1998-01-02"],
    ["02/01/98", "DMY", "1998-01-02"],
  ])("%s in order %s reads as %s", (d, order, iso) => {
    expect(parseQif(`!Type:Bank\nD${d}\nT1\n^\n`, order).accounts[0]!.txns[0]!.date).toBe(iso);
  });

  it("chooses day first from the file's own dates when no order is given, and says so", () => {
    const parsed = parseQif(decodeImportBytes(fixture("dmy-crlf.qif")));
    expect(parsed.dateOrder).toBe("DMY");
    expect(parsed.accounts[0]!.txns.map((t) => [t.date, t.payee])).toEqual([
      ["1998-01-02", "Café"], ["1998-01-13", "Pay"],
    ]);
    expect(parseQif("!Type:Bank\nD01/02/98\nT1\n^\n").dateOrder).toBe("MDY");
  });
});

describe("records of real-world files", () => {
  const rows = (text: string) => parseQif(text).accounts.flatMap((a) => a.txns);

  it("ends records at a line of carets and at lone CR line ends", () => {
    expect(rows("!Type:Bank\nD1/2/98\nT1\n^^\nD1/3/98\nT2\n ^^^\n").map((r) => r.amount)).toEqual([100, 200]);
    expect(rows("!Type:Bank\rD1/2/98\rT1\r^\rD1/3/98\rT2\r^\r").map((r) => r.amount)).toEqual([100, 200]);
  });

  it("strips NUL bytes from texts", () => {
    expect(rows("!Type:Bank\nD1/2/98\nT1\nPBa\0ker\n^\n")[0]!.payee).toBe("Baker");
  });

  it.each([
    ["T42.32CX", 'Skipped record in bank: Bad amount "42.32CX"'],
    ["T--5", 'Skipped record in bank: Bad amount "--5"'],
    ["T1e3", 'Skipped record in bank: Bad amount "1e3"'],
    ["T0x10", 'Skipped record in bank: Bad amount "0x10"'],
    ["T99999999999999999999", 'Skipped record in bank: Amount out of range "99999999999999999999"'],
  ])("skips a record with %s and warns", (line, warning) => {
    const parsed = parseQif(`!Type:Bank\nD1/2/98\n${line}\n^\nD1/3/98\nT5\n^\n`);
    expect(parsed.accounts[0]!.txns.map((t) => t.amount)).toEqual([500]);
    expect(parsed.warnings).toEqual([warning]);
  });

  it("keeps a record's total when its split lines fall short, with the difference uncategorised", () => {
    const parsed = parseQif("!Type:Bank\nD1/2/98\nT-100\nSFood\n$-60\nSFuel\n$-30\n^\n");
    expect(parsed.accounts[0]!.txns[0]!.amount).toBe(-10000);
    expect(parsed.accounts[0]!.txns[0]!.splits).toEqual([
      { category: "Food", amount: -6000 }, { category: "Fuel", amount: -3000 }, { amount: -1000 },
    ]);
    expect(parsed.warnings).toEqual([
      "Split lines of the record in bank dated 1998-01-02 add up to -90.00, not to its total -100.00: the difference -10.00 is on an uncategorised line",
    ]);
  });

  it("gives a record without a total the sum of its split lines", () => {
    expect(rows("!Type:Bank\nD1/2/98\nSFood\n$-60\nSFuel\n$-30\n^\n")[0]!.amount).toBe(-9000);
  });

  it("keeps a record whose split line's amount does not read, that line at 0", () => {
    const withTotal = parseQif("!Type:Bank\nD1/2/98\nT1\nSFood\n$abc\n^\nD1/3/98\nT5\n^\n");
    expect(withTotal.accounts[0]!.txns.map((t) => [t.amount, t.splits])).toEqual([
      [100, [{ category: "Food", amount: 0 }, { amount: 100 }]], [500, undefined],
    ]);
    expect(withTotal.warnings).toEqual([
      "Split lines of the record in bank dated 1998-01-02 add up to 0.00, not to its total 1.00: the difference 1.00 is on an uncategorised line",
    ]);
    const withoutTotal = parseQif("!Type:Bank\nD1/2/98\nSFood\n$-60\nSFuel\n$=30\n^\n");
    expect(withoutTotal.accounts[0]!.txns.map((t) => [t.amount, t.splits])).toEqual([
      [-6000, [{ category: "Food", amount: -6000 }, { category: "Fuel", amount: 0 }]],
    ]);
    expect(withoutTotal.warnings).toEqual(['Split line of the record in bank dated 1998-01-02: Bad amount "=30", read as 0']);
  });

  it.each([
    ["", qifEmptyText],
    ["\n \r\n", qifEmptyText],
    ["Date,Amount\n1/2/98,5\n", qifNotQifText],
    ["!Type:Invoice\nD1/2/98\nT5\n^\n!Type:Class\nNTrip\n^\n", qifUnreadOnlyText(["invoice", "class"])],
    ["!Type:Bank\n", qifNoRecordsText],
  ])("refuses %j as a whole", (text, message) => {
    expect(() => parseQif(text)).toThrow(message);
  });
});

describe("register rules", () => {
  it("warns with the section and the date as written, or undefined without a D line", () => {
    const parsed = parseQif("!Type:CCard\nD  13/45/98\nT1\n^\nT2\n^\n", "MDY");
    expect(parsed.warnings).toEqual([
      'Skipped record in ccard: Bad date "  13/45/98"',
      'Skipped record in ccard: Bad date "undefined"',
    ]);
  });

  it("keeps one unnamed account across type headers and carries an unended record into the next section", () => {
    const parsed = parseQif("!Type:Bank\nD1/2/98\nT1\n!Type:CCard\nPShop\n^\n");
    expect(parsed.accounts).toHaveLength(1);
    expect(parsed.accounts[0]).toMatchObject({ type: "checking", txns: [{ amount: 100, payee: "Shop" }] });
    expect(parsed.accounts[0]!.name).toBeUndefined();
  });

  it.each([
    ["Food:Dining/Vacation", { category: "Food:Dining", tag: "Vacation" }],
    ["[Savings]/Trip", { transfer: "Savings", tag: "Trip" }],
    ["[]", { transfer: "" }],
    ["A/b/c", { category: "A", tag: "b/c" }],
    ["", {}],
  ])("splits the L field %j", (text, expected) => {
    expect(parseQifCategory(text)).toEqual(expected);
  });

  it.each([
    ["*", "c"], ["c", "c"], ["C", "c"], ["X", "R"], ["R", "R"], ["x", ""], ["r", ""], [undefined, ""],
  ])("reads the cleared flag %s as %j", (flag, status) => {
    expect(qifClearedStatus(flag)).toBe(status);
  });
});

describe("investment actions", () => {
  const invst = (lines: string) => parseQif(`!Type:Invst\nD1/2/98\n${lines}\n^\n`).accounts[0]!;

  it.each([
    ["NBuyX\nYAcme\nL[Checking]\n$1,000.00\nT990", [{ action: "buy", amount: 99000 }], [{ amount: 100000, transfer: "Checking" }]],
    ["NDivX\nYAcme\nT12\nL[Checking]", [{ action: "div", incomeCategory: "Income:Dividends" }], [{ amount: -1200, transfer: "Checking" }]],
    ["NIntInc\nT3", [], [{ amount: 300, category: "Income:Interest" }]],
    ["NReinvLg\nYAcme\nT5", [{ action: "reinv", incomeCategory: "Income:Capital Gains Distrib" }], []],
    ["NSellX\nYAcme\nT50\nL[Checking]", [{ action: "sell", amount: 5000 }], [{ amount: -5000, transfer: "Checking" }]],
    ["NRtrnCap\nYAcme\nT5", [{ action: "retcap" }], []],
    ["NShrsOut\nYAcme\nQ3", [{ action: "shrsout", qty: 3 }], []],
    // Shares leaving written with a sign, as some exporters write them: the count is sold.
    ["NSell\nYAcme\nQ-10\nI12\nT120", [{ action: "sell", qty: 10, amount: 12000 }], []],
    ["NSell\nYAcme\nQ(10)\nI12\nT120", [{ action: "sell", qty: 10, amount: 12000 }], []],
    ["NSell\nYAcme\nQ10-\nI12\nT120", [{ action: "sell", qty: 10, amount: 12000 }], []],
    ["NSell\nYAcme\nQ10\nI12\nT120", [{ action: "sell", qty: 10, amount: 12000 }], []],
    ["NShrsOut\nYAcme\nQ-3", [{ action: "shrsout", qty: 3 }], []],
    ["NShrsOut\nYAcme\nQ3-", [{ action: "shrsout", qty: 3 }], []],
    // Signed by their direction the other way, shares coming in are still bought or received.
    ["NBuy\nYAcme\nQ-10\nI12\nT120", [{ action: "buy", qty: 10, amount: 12000 }], []],
    ["NShrsIn\nYAcme\nQ10-", [{ action: "shrsin", qty: 10 }], []],
    ["NReinvDiv\nYAcme\nQ(2)\nI10\nT20", [{ action: "reinv", qty: 2, amount: 2000 }], []],
    ["NXIn\nT100\nL[Checking]", [], [{ amount: 10000, transfer: "Checking" }]],
    ["NWithdrw\nT100\nL[Checking]", [], [{ amount: -10000, transfer: "Checking" }]],
    ["NCash\nT-7\nLFees", [], [{ amount: -700, category: "Fees" }]],
    ["NMargInt\nT4\nLInterest Exp", [], [{ amount: -400, category: "Interest Exp" }]],
    ["NMiscIncX\nT36.00\nLC Inc:fedtax|[Schwab]\n$36.00", [], [{ amount: 3600, category: "C Inc:fedtax" }, { amount: -3600, transfer: "Schwab" }]],
    ["NMiscIncX\nYAcme\nT36\nL[Schwab]|C Inc:fedtax/2024", [{ action: "div", incomeCategory: "C Inc:fedtax" }], [{ amount: -3600, transfer: "Schwab" }]],
    ["NMiscExpX\nT5\nLBank Fees|[Checking]", [], [{ amount: -500, category: "Bank Fees" }, { amount: 500, transfer: "Checking" }]],
    ["NMiscInc\nT2\nLA|B", [], [{ amount: 200, category: "A|B" }]],
  ])("%j", (lines, inv, cash) => {
    const account = invst(lines);
    expect(account.inv).toHaveLength(inv.length);
    inv.forEach((row, i) => expect(account.inv[i]).toMatchObject(row));
    expect(account.txns).toHaveLength(cash.length);
    cash.forEach((row, i) => expect(account.txns[i]).toMatchObject(row));
    // A cash row books either a category or a transfer, never neither.
    for (const t of account.txns) expect(Boolean(t.category) !== Boolean(t.transfer)).toBe(true);
  });

  it("skips an investment record whose amount does not read", () => {
    const parsed = parseQif("!Type:Invst\nD1/2/98\nNBuy\nYAcme\nT12x\n^\n");
    expect(parsed.accounts).toEqual([]);
    expect(parsed.warnings).toEqual(['Skipped record in invst: Bad amount "12x"']);
  });
});
