// Dates: reading typed and imported dates, the calendar arithmetic, and the one
// local-time function. Every case runs with the process pinned to several time
// zones, on both sides of UTC, since arithmetic must not depend on the zone.
import { afterAll, describe, expect, it } from "vitest";
import {
  addDays, addMonths, daysBetween, isLongTerm, makeIsoDate, monthEnd, pad2, parseDate, parseTypedDate, todayIso,
} from "./dates";

const zones = ["UTC", "America/Los_Angeles", "Pacific/Kiritimati", "Europe/Berlin"];
const startZone = process.env.TZ;
afterAll(() => {
  if (startZone === undefined) delete process.env.TZ;
  else process.env.TZ = startZone;
});

describe.each(zones)("in time zone %s", (zone) => {
  // Node re-reads the zone whenever TZ is assigned.
  const pin = () => {
    process.env.TZ = zone;
  };

  it.each([
    ["20240115", "MDY", "2024-01-15"], ["2024-01-15T10:30", "MDY", "2024-01-15"], ["2024-02-30", "MDY", undefined],
    ["12345678", "MDY", undefined], ["1/15/24", "MDY", "2024-01-15"], ["1/15'24", "MDY", "2024-01-15"],
    ["1/15/49", "MDY", "2049-01-15"], ["1/15/50", "MDY", "1950-01-15"], ["15.01.2024", "DMY", "2024-01-15"],
    ["2024/1/5", "MDY", "2024-01-05"], ["2024/1/5", "DMY", "2024-01-05"], ["13/1/2024", "MDY", undefined],
    ["13/1/2024", "DMY", "2024-01-13"], ["1 / 15 / 2024", "MDY", "2024-01-15"], ["1/15", "MDY", undefined],
    ["2024-01-15x", "MDY", "2024-01-15"], ["24/1/5", "YMD", "2024-01-05"], ["2/29/2023", "MDY", undefined],
    ["2/29/2024", "MDY", "2024-02-29"], ["  3-4-2024 ", "MDY", "2024-03-04"], ["0999-01-01", "MDY", "0999-01-01"],
  ])("parseDate(%j, %s) = %s", (text, order, want) => {
    pin();
    expect(parseDate(text, order)).toBe(want);
  });

  // A date typed into a field is the whole text: what runs on after a whole date makes it no date.
  it.each([
    ["2026-12-01", "2026-12-01"], [" 2026-12-01 ", "2026-12-01"], ["2026-12-1401", undefined], ["2024-01-15x", undefined],
    ["202612011", undefined], ["12/1/2026", "2026-12-01"], ["12/1/2026x", undefined],
  ])("parseTypedDate(%j) = %s", (text, want) => {
    pin();
    expect(parseTypedDate(text)).toBe(want);
  });

  it.each([
    [2024, 2, 29, "2024-02-29"], [2023, 2, 29, undefined], [2024, 13, 1, undefined], [2024, 1, 32, undefined],
    [999, 1, 1, "0999-01-01"], [50, 6, 30, "0050-06-30"], [2024, 0, 10, undefined],
  ])("makeIsoDate(%i, %i, %i) = %s", (y, m, d, want) => {
    pin();
    expect(makeIsoDate(y, m, d)).toBe(want);
  });

  it.each([
    ["2024-01-31", 1, "2024-02-29"], ["2023-01-31", 1, "2023-02-28"], ["2024-03-31", -1, "2024-02-29"],
    ["2024-12-15", 1, "2025-01-15"], ["2024-01-15", -13, "2022-12-15"], ["2024-05-31", 0, "2024-05-31"],
  ])("addMonths(%s, %i) = %s", (date, n, want) => {
    pin();
    expect(addMonths(date, n)).toBe(want);
  });

  it.each([
    // The first and last dates bracket daylight-saving changes in both hemispheres.
    ["2024-03-09", 2, "2024-03-11"], ["2024-10-26", 3, "2024-10-29"], ["2024-12-31", 1, "2025-01-01"],
    ["2024-03-01", -1, "2024-02-29"], ["1000-01-01", -1, "0999-12-31"],
  ])("addDays(%s, %i) = %s and daysBetween reverses it", (date, n, want) => {
    pin();
    expect(addDays(date, n)).toBe(want);
    expect(daysBetween(date, want)).toBe(n);
  });

  it.each([["2024-02", "2024-02-29"], ["2023-02-10", "2023-02-28"], ["2024-12-05", "2024-12-31"]])(
    "monthEnd(%s) = %s",
    (date, want) => {
      pin();
      expect(monthEnd(date)).toBe(want);
    },
  );

  it.each([
    ["2023-01-15", "2024-01-15", false], ["2023-01-15", "2024-01-16", true], ["2024-02-29", "2025-03-01", false],
    ["2024-02-29", "2025-03-02", true],
  ])("isLongTerm(%s, %s) = %s", (bought, sold, want) => {
    pin();
    expect(isLongTerm(bought, sold)).toBe(want);
  });

  it("pads to two digits", () => {
    expect([pad2(3), pad2(12), pad2(123)]).toEqual(["03", "12", "123"]);
  });
});

describe("today", () => {
  // 2024-03-10 at 23:30 UTC: already the 11th east of UTC+0:30, still the 10th west of it.
  const instant = new Date(Date.UTC(2024, 2, 10, 23, 30));
  it.each([
    ["UTC", "2024-03-10"], ["America/Los_Angeles", "2024-03-10"], ["Pacific/Kiritimati", "2024-03-11"],
    ["Europe/Berlin", "2024-03-11"],
  ])("is the local calendar date in %s", (zone, want) => {
    process.env.TZ = zone;
    expect(todayIso(instant)).toBe(want);
  });

  it("reads the clock when given no instant", () => {
    process.env.TZ = "Pacific/Kiritimati";
    const now = new Date();
    expect(todayIso()).toBe(todayIso(now));
    expect(todayIso()).toMatch(/^\d{4}-\d{2}-\d{2}$/);
  });
});
