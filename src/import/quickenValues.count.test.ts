import { describe, expect, it } from "vitest";
import { skippedWarning, undatedWarning, unreadableWarning, unresolvedWarning } from "./quickenValues";

// A Quicken file of years of books can skip thousands of records: the warnings count them as every screen does.
describe("a Quicken file's warnings", () => {
  it.each([
    ["skippedWarning", skippedWarning, "12,345 transaction(s) skipped (no account or no security)."],
    ["unresolvedWarning", unresolvedWarning, "12,345 transfer entries with an unknown other account imported without a transfer: check them after import."],
    ["undatedWarning", undatedWarning, "12,345 transaction(s) had no date and were imported on 2001-01-01."],
    ["unreadableWarning", unreadableWarning, "12,345 record(s) skipped: a date or number in the file could not be read."],
  ])("%s counts with the grouping", (_name, warning, text) => {
    expect(warning(12345)).toBe(text);
  });
});
