import { describe, expect, it } from "vitest";
import { formatCount } from "./count";

describe("formatCount", () => {
  it.each([
    ["en-US", 60001, "60,001"],
    ["en-US", 300005, "300,005"],
    ["en-US", 999, "999"],
    ["de-DE", 60001, "60.001"],
    // The locale of a desktop started under LANG=C groups nothing of its own.
    ["en-US-u-va-posix", 60001, "60,001"],
    ["en-US-u-va-posix", 1234567, "1,234,567"],
  ])("writes %s %d as %s", (locale, n, text) => {
    expect(formatCount(n, locale)).toBe(text);
  });
});
