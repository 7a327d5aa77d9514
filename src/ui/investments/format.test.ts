// The gain percentages of the portfolio: a small gain or loss is never shown as
// a signed zero.
import { describe, expect, it } from "vitest";
import { formatPercent } from "./format";

describe("formatPercent", () => {
  it.each([
    [12_300, 100_000, "12.3%"],
    [-49_500, 200_500, "-24.7%"],
    [-495, 2_005_000, "-0.02%"],
    [495, 2_005_000, "0.02%"],
    [-1, 10_000_000, "0.00%"],
    [0, 200_500, "0.0%"],
    [5, 0, "—"],
  ])("%d of %d is %s", (part, base, text) => {
    expect(formatPercent(part, base)).toBe(text);
  });
});
