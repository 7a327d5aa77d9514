// The QIF date cases shared with the back end's suite
// (backend/tests/data/qif_dates.json): the page's date reader and its choice
// of a file's date order must read every D text as the back end's reader does,
// except where a case names what the page gives instead.
import { describe, expect, it } from "vitest";
import table from "../../backend/tests/data/qif_dates.json";
import { parseDate } from "../money/dates";
import { detectQifDateOrder } from "./qif";

describe("shared QIF date cases", () => {
  it("reads every date as the back end does", () => {
    expect(table.dates.length).toBeGreaterThanOrEqual(30);
    for (const c of table.dates) {
      const want = "page" in c ? c.page : c.date;
      expect(parseDate(c.text, c.order) ?? null, `${JSON.stringify(c.text)} ${c.order}`).toBe(want);
    }
  });

  it("chooses a file's date order as the back end does", () => {
    for (const c of table.orders) expect(detectQifDateOrder(c.dates), JSON.stringify(c.dates)).toBe(c.order);
  });
});
