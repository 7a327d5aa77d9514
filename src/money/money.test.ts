// Amounts: the tolerant reader, conversions to and from minor units, and the
// two formatters, with a format/parse round trip over random amounts.
import { describe, expect, it } from "vitest";
import { seeded, intIn, pick } from "../testing/random";
import { currencyDigits, fromMinor, rescaleMinor, sum, toMinor } from "./currency";
import { formatAmount, formatMoney, plainDecimal } from "./format";
import { numberField, parseAmount, parseDecimal, parseNumber, ratioField, readNumberField } from "./parse";

describe("parseAmount", () => {
  it.each([
    ["(5)", "USD", -500], ["5-", "USD", -500], ["(-5)", "USD", 500], ["-5-", "USD", 500], ["(5-)", "USD", -500],
    ["+5", "USD", 500], ["-$5", "USD", -500], ["$-5", "USD", -500], ["$1,234.56", "USD", 123456],
    ["1.234,56", "USD", 123456], ["1 234,56", "USD", 123456], ["12,5", "USD", 1250], ["1,234", "USD", 123400],
    ["1,234", "BHD", 1234], ["1,234", "JPY", 1234], ["1,23", "JPY", 1], ["1,5", "JPY", 2], ["1,2,3", "USD", 12300],
    ["5.", "USD", 500], [".5", "USD", 50], ["1.005", "USD", 100], ["2.675", "USD", 268], ["-0.005", "USD", -1],
    ["  €12.30 ", "EUR", 1230], ["¥500", "JPY", 500], ["1.5", "BHD", 1500], ["0.0004", "BHD", 0], ["-0", "USD", 0],
    [12.5, "USD", 1250], ["1.5", undefined, 150],
    // One comma before other than three digits, or after a first group that cannot be thousands, marks decimals.
    ["12,3456", "USD", 1235], ["1,2345", "USD", 123], ["0,125", "USD", 13], ["0,125", "BHD", 125], ["1234,567", "USD", 123457],
    ["1.234,567", "USD", 123457], ["1.234,567", "JPY", 1235], ["(1,5000)", "USD", -150],
    // A comma with no digit before it marks decimals, as a point does.
    [",50", "USD", 50], ["-,01", "USD", -1], [",500", "USD", 50], ["(,50)", "USD", -50], [",5", "BHD", 500],
  ])("%j in %s is %i", (text, currency, want) => {
    const got = parseAmount(text, currency);
    expect(Object.is(got, want)).toBe(true);
  });

  it.each([["--5"], ["+-5"], ["1.2.3"], ["1e3"], ["."], ["abc"], [""], ["   "], [null], [undefined], ["5 apples"], [","], ["-,"],
    // A comma with no digit before it is the decimal mark, so nothing after it may group thousands or mark decimals.
    [",5,"], [",5.3"], [",.5"],
    // Two commas together group nothing and mark nothing: 15 or 1.5.
    ["1,,5"], ["1,,234.50"]])(
    "%j is not an amount",
    (text) => {
      expect(parseAmount(text, "USD")).toBeUndefined();
    },
  );
});

describe("parseDecimal", () => {
  it.each([
    ["1.10", 1.1], ["1,10", 1.1], ["1,0850", 1.085], [" 0,5 ", 0.5], [",5", 0.5], ["1.234,5", 1234.5], ["1,234.5", 1234.5],
    ["150", 150], ["7.", 7], ["1,234,567", 1234567], ["1.350,5", 1350.5], ["0,135", 0.135],
  ])("%j is %d", (text, want) => expect(parseDecimal(text)).toBe(want));

  it.each([["1,2,3"], ["1.2.3"], ["1,2.3,4"], ["12,34.5"], ["-1"], ["1e3"], ["abc"], [""], [","], ["1,"], ["1,350"], ["1,085"], ["(5)"], ["5-"]])("%j is not a number", (text) => {
    expect(parseDecimal(text)).toBeUndefined();
  });
});

describe("readNumberField", () => {
  // Every number field reads by this one rule; a rate refuses what reads two ways.
  it.each([
    ["12,5", "number", 12.5], ["1,10", "number", 1.1], ["5,5", "rate", 5.5], ["12,5", "rate", 12.5], ["1,0850", "rate", 1.085],
    ["1,234,567", "number", 1234567], ["1,234,567", "rate", 1234567], ["1.350,5", "number", 1350.5], ["1.350,5", "rate", 1350.5],
    ["1,085", "number", 1085], ["1,234.5", "number", 1234.5], ["0,135", "rate", 0.135], ["12,3456", "number", 12.3456],
    ["1234,567", "rate", 1234.567], [" $12.50 ", "number", 12.5], ["-3", "number", -3], ["+7", "number", 7], ["", "number", undefined],
    ["  ", "rate", undefined], ["0.12345678", "number", 0.12345678], ["90071992547409.91", "number", 90071992547409.91],
    [",50", "number", 0.5], ["-,01", "number", -0.01], [",500", "rate", 0.5], ["(5.00)", "number", -5], ["5-", "number", -5],
  ] as const)("%j as a %s is %d", (text, kind, want) => {
    expect(readNumberField(text, "Shares", kind)).toEqual({ value: want });
  });

  it.each([
    ["1,085", "rate", "Rate “1,085” reads two ways, 1.085 or 1085: type the one you mean"],
    ["1,350", "rate", "Rate “1,350” reads two ways, 1.350 or 1350: type the one you mean"],
    ["1".padEnd(201, "0"), "number", `Rate “${"1".padEnd(31, "0")}…” is beyond the largest amount the books can hold`],
    ["90071992547410", "number", "Rate “90071992547410” is beyond the largest amount the books can hold"],
    ["9".repeat(400), "number", `Rate “${"9".repeat(31)}…” is beyond the largest amount the books can hold`],
    ["12.5 shares", "number", "Could not read “12.5 shares” as a number"], ["1e3", "number", "Could not read “1e3” as a number"],
    ["1,2,3", "number", "Could not read “1,2,3” as a number"], ["--5", "number", "Could not read “--5” as a number"],
  ] as const)("refuses %j as a %s, naming the field", (text, kind, error) => {
    const unreadable = error.startsWith("Could not read");
    expect(readNumberField(text, "Rate", kind)).toEqual(unreadable ? { error, unreadable } : { error });
    if (unreadable) expect(numberField(text, "Rate", kind)).toBeUndefined();
    else expect(() => numberField(text, "Rate", kind)).toThrow(error);
  });
});

describe("ratioField", () => {
  // A split's ratio, new shares per old, as one number or as the broker writes it.
  it.each([
    ["2", 2], ["2/1", 2], ["1/3", 1 / 3], ["0.333333", 0.333333], [" 3 : 2 ", 1.5], ["1:10", 0.1], ["1,5/1", 1.5], ["", undefined],
    ["2-for-1", 2], ["2 for 1", 2], ["1-for-10", 0.1], ["3 For 2", 1.5], ["1 - for - 4", 0.25],
    ["2/0", undefined], ["2/", undefined], ["1/2/3", undefined], ["abc", undefined], ["2-for-", undefined], ["for 1", undefined],
    ["2 for 1 for 1", undefined],
  ] as const)("%j is %d", (text, want) => {
    expect(ratioField(text, "Ratio")).toBe(want);
  });
});

describe("conversions", () => {
  it.each([
    [0.025, "USD", 3], [-0.025, "USD", -2], [-0.005, "USD", 0], [1.5, "JPY", 2], [-1.5, "JPY", -1],
    [1.2345, "BHD", 1235], [19.99, undefined, 1999],
  ])("toMinor(%d, %s) = %i", (value, currency, want) => {
    expect(Object.is(toMinor(value, currency), want)).toBe(true);
  });

  it.each([[1234, "USD", 12.34], [1234, "JPY", 1234], [1234, "BHD", 1.234], [-5, undefined, -0.05]])(
    "fromMinor(%i, %s) = %d",
    (amount, currency, want) => {
      expect(fromMinor(amount, currency)).toBe(want);
    },
  );

  it.each([
    [15, "BHD", "USD", 2], [-15, "BHD", "USD", -1], [-25, "BHD", "JPY", 0], [5, "JPY", "BHD", 5000], [7, "usd", "jpy", 0],
  ])("rescaleMinor(%i, %s → %s) = %i", (amount, from, to, want) => {
    expect(Object.is(rescaleMinor(amount, from, to), want)).toBe(true);
  });

  it("sums lists, the empty one to 0", () => {
    expect(sum([])).toBe(0);
    expect(sum([1, -2, 300])).toBe(299);
  });
});

describe("formatting", () => {
  it.each([
    [123456, "USD", "1,234.56", "$1,234.56"], [-500, "USD", "-5.00", "-$5.00"], [-5, "USD", "-0.05", "-$0.05"],
    [1234, "JPY", "1,234", "¥1,234"], [1234, "BHD", "1.234", "BHD 1.234"], [0, "USD", "0.00", "$0.00"],
    [-0, "USD", "0.00", "$0.00"], [-123456789, "EUR", "-1,234,567.89", "-€1,234,567.89"],
    [9007199254740991, "USD", "90,071,992,547,409.91", "$90,071,992,547,409.91"], [100, undefined, "1.00", "$1.00"],
  ])("%i %s: %s and %s", (amount, currency, plain, money) => {
    expect(formatAmount(amount, currency)).toBe(plain);
    expect(formatMoney(amount, currency).replace(/\u00a0/g, " ")).toBe(money);
  });

  it("writes exactly what Intl writes for the currency, whatever its symbol, digits and sign", () => {
    const amounts = [0, 5, -5, 99, -100, 123456, -123456789, 100000000, 9007199254740991, -9007199254740991, 1e21, NaN];
    for (const code of ["USD", "usd", "EUR", "GBP", "JPY", "KRW", "BHD", "KWD", "CHF", "INR", "CAD", "XAU", "XYZ"]) {
      const digits = currencyDigits(code);
      const intl = new Intl.NumberFormat("en-US", { style: "currency", currency: code, minimumFractionDigits: digits, maximumFractionDigits: digits });
      for (const amount of amounts)
        expect(formatMoney(amount, code), `${amount} ${code}`).toBe(intl.format(plainDecimal(amount, code) as unknown as number));
    }
  });

  it.each([[1e202, "USD"], [-1e25, "EUR"], [2 ** 80, "JPY"]])("writes %d in %s with its digits, never NaN or an exponent", (amount, code) => {
    const digits = BigInt(Math.abs(amount)).toString();
    for (const text of [formatMoney(amount, code), formatAmount(amount, code), plainDecimal(amount, code)])
      expect(text.replace(/[^0-9]/g, "")).toBe(digits);
  });

  it("never prints a negative zero, whatever path made it", () => {
    const negZero = toMinor(-0.004, "USD") * -1;
    expect(formatMoney(negZero, "USD")).toBe("$0.00");
    expect(plainDecimal(-0, "JPY")).toBe("0");
  });
});

describe("round trip", () => {
  // The seed is printed so a failure can be replayed by fixing it here.
  const seed = Number(process.env.ROUND_TRIP_SEED ?? 20261214);
  it(`parseAmount reads back what the formatters write (seed ${seed})`, () => {
    console.log(`money round trip seed ${seed}`);
    const rand = seeded(seed);
    const codes = ["USD", "EUR", "GBP", "JPY", "KRW", "BHD", "KWD", "CHF", "INR"];
    for (let i = 0; i < 5000; i++) {
      const code = pick(rand, codes);
      const size = pick(rand, [9, 999, 99_999, 9_999_999, 999_999_999_999]);
      const amount = intIn(rand, -size, size);
      const context = `${amount} ${code}`;
      expect(parseAmount(formatAmount(amount, code), code), context).toBe(amount);
      expect(parseAmount(plainDecimal(amount, code), code), context).toBe(amount);
      if (["USD", "EUR", "GBP", "JPY"].includes(code))
        expect(parseAmount(formatMoney(amount, code), code), context).toBe(amount);
    }
  });
});

describe("parseNumber", () => {
  it.each([
    ["12.5 shares", 12.5], ["$1,234.5", 1234.5], ["-3e2", -300], [" .5", 0.5], ["+7", 7], [12, 12],
    // Commas by the number fields' rule.
    [",5", 0.5], ["-,01", -0.01], ["12,5 shares", 12.5], ["1.234,56", 1234.56], ["1,085", 1085], ["1,234,567", 1234567],
    ["(5.00)", -5], ["5-", -5],
    // Apostrophes group thousands, as in the amounts of the same files.
    ["1'234.56", 1234.56], ["1’234’567", 1234567],
  ])("%j is %d", (text, want) => {
    expect(parseNumber(text)).toBe(want);
  });
  it.each([[""], ["  "], ["abc"], [null], ["1e999"], ["-"], [","], [",5,"], ["1,,5"]])("%j is nothing", (text) => {
    expect(parseNumber(text)).toBeUndefined();
  });
});
