import { describe, expect, it } from "vitest";
import { importBenchPath, soakCountOf, soakRequested, stats, uiBenchRequest } from "./benchParams";

describe("what the benchmarks read from the back end's answers", () => {
  it.each([
    ["ui", { rounds: 10, variant: "" }],
    ["ui:25", { rounds: 25, variant: "" }],
    ["ui:0", { rounds: 10, variant: "" }],
    ["ui:x", { rounds: 10, variant: "" }],
    ["ui:", { rounds: 10, variant: "" }],
    ["ui:-3", { rounds: 10, variant: "" }],
    ["ui:5:edit", { rounds: 5, variant: "edit" }],
    ["ui:3:edit", { rounds: 3, variant: "edit" }],
    ["staged", null],
    [null, null],
    ["UI", null],
  ])("bench_mode %j asks for %j", (answer, expected) => {
    expect(uiBenchRequest(answer)).toEqual(expected);
  });

  it.each([
    ["/b/x.qif", "", "staged", "staged"],
    ["/b/X.QIF", "", "staged", "staged"],
    ["/b/x.qif", "", null, "fast"],
    ["/b/x.qif", "", "ui", "fast"],
    ["/b/X.QIF", "!Type:Bank", "staged", "general"],
    ["/b/x.ofx", "", "staged", "general"],
    ["/b/Books.QUICKEN", "", "staged", "general"],
  ] as const)("%s with text %j and mode %j takes the %s path", (path, text, mode, expected) => {
    expect(importBenchPath(path, text, mode)).toBe(expected);
  });

  it.each([
    [null, false],
    ["", false],
    ["0", false],
    ["abc", false],
    ["0.5", false],
    ["1", true],
    ["500", true],
  ])("soak_count %j asks for a soak: %s", (answer, expected) => {
    expect(soakRequested(soakCountOf(answer))).toBe(expected);
  });
});

describe("stats of timing samples", () => {
  it.each([
    [[5, 1, 3], { n: 3, p50: 3, p95: 5, max: 5 }],
    [[10, 20, 30, 40], { n: 4, p50: 20, p95: 40, max: 40 }],
    [[0.25, 0.35], { n: 2, p50: 0.3, p95: 0.4, max: 0.4 }],
    [Array.from({ length: 20 }, (_, i) => i + 1), { n: 20, p50: 10, p95: 19, max: 20 }],
  ])("%j gives %j", (samples, expected) => {
    expect(stats(samples)).toEqual(expected);
  });

  it("cannot sum up an empty list", () => {
    expect(() => stats([])).toThrow("no samples");
  });
});
