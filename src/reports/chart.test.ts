// The chart scale, the axis and month labels, and the report periods.
import { describe, expect, it } from "vitest";
import { axisLabel, chartScale, labelShown, monthLabel, reportPeriods } from "./chart";

describe("chart scale", () => {
  it.each([
    [3_450_000, 0, [0, 1_000_000, 2_000_000, 3_000_000, 4_000_000]],
    [1, 0, [0, 0.25, 0.5, 0.75, 1]],
    [500, -120, [-200, 0, 200, 400, 600]],
    [99, 0, [0, 25, 50, 75, 100]],
    [0, -7000, [-8000, -6000, -4000, -2000, 0]],
  ])("max %d, min %d", (max, min, ticks) => {
    const scale = chartScale(max, min);
    expect(scale.ticks).toEqual(ticks);
    // The lowest tick sits on the plot's bottom edge and the highest on its top.
    expect(scale.y(ticks[0]!)).toBe(252);
    expect(scale.y(ticks[ticks.length - 1]!)).toBe(12);
  });

  it("keeps a flat series of zeros on the plot's bottom edge", () => {
    const scale = chartScale(0);
    expect(scale.ticks).toEqual([0]);
    expect(scale.y(0)).toBe(252);
  });
});

describe("labels", () => {
  it.each([
    [123_456_789, "USD", "1.2M"],
    [-3_500_000, "USD", "-35k"],
    [90_000, "USD", "900"],
    [0, "USD", "0"],
    [150_000, "JPY", "150k"],
    [100_000_000, "USD", "1.0M"],
  ])("axisLabel(%d, %s) is %s", (amount, currency, text) => {
    expect(axisLabel(amount, currency)).toBe(text);
  });

  it.each([
    ["2024-03", "Mar 24"],
    ["2024-03-31", "Mar 24"],
    ["1999-12-01", "Dec 99"],
  ])("monthLabel(%s) is %s", (text, label) => {
    expect(monthLabel(text)).toBe(label);
  });

  it("labels every month up to 14, else every stride-th from the first", () => {
    const shown = (count: number, stride: number) =>
      Array.from({ length: count }, (_, i) => i).filter((i) => labelShown(i, count, stride));
    expect(shown(14, 2)).toHaveLength(14);
    expect(shown(24, 2)).toEqual([0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22]);
    expect(shown(25, 3)).toEqual([0, 3, 6, 9, 12, 15, 18, 21, 24]);
  });
});

describe("report periods", () => {
  it.each([
    ["2024-06-15", [
      ["This year", "2024-01-01", "2024-06-15"], ["Last year", "2023-01-01", "2023-12-31"],
      ["Last 12 months", "2023-06-16", "2024-06-15"], ["Last 24 months", "2022-06-16", "2024-06-15"],
    ]],
    ["2024-02-29", [
      ["This year", "2024-01-01", "2024-02-29"], ["Last year", "2023-01-01", "2023-12-31"],
      ["Last 12 months", "2023-03-01", "2024-02-29"], ["Last 24 months", "2022-03-01", "2024-02-29"],
    ]],
  ])("on %s", (today, expected) => {
    expect(reportPeriods(today).map((p) => [p.name, p.from, p.to])).toEqual(expected);
  });
});
