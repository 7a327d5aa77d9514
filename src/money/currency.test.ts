import { describe, expect, it } from "vitest";
import { currencyDigits, rescaleMinor, roundHalfUp } from "./currency";

describe("currency digits", () => {
  it.each([
    ["JPY", 0], ["jpy", 0], ["XPF", 0], ["BHD", 3], ["tnd", 3], ["USD", 2], ["EUR", 2], ["", 2], ["ZZZ", 2],
    [undefined, 2], [null, 2],
  ])("%s has %i digits", (code, digits) => {
    expect(currencyDigits(code)).toBe(digits);
  });
});

describe("rounding and rescale", () => {
  it.each([
    [2.5, 3], [-2.5, -2], [-0.5, 0], [0.49, 0], [-1.51, -2],
  ])("roundHalfUp(%d) = %d", (x, want) => {
    expect(Object.is(roundHalfUp(x), want)).toBe(true);
  });

  it.each([
    [15, "BHD", "USD", 2], [-15, "BHD", "USD", -1], [1234, "USD", "USD", 1234], [150, "USD", "JPY", 2],
    [-150, "USD", "JPY", -1], [5, "JPY", "BHD", 5000], [123, "USD", "BHD", 1230], [999, undefined, "EUR", 999],
  ])("%i from %s to %s is %i", (amount, from, to, want) => {
    expect(rescaleMinor(amount, from, to)).toBe(want);
  });
});
