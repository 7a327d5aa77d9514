import { describe, expect, it } from "vitest";
import { listPlacement } from "./SuggestInput";

// A window of 1024 x 768; a list of 8 entries, 180 px high and 240 px wide.
const room = { top: 0, left: 0, bottom: 768, right: 1024 };
const size = { width: 240, height: 180 };
const field = (top: number, left = 400) => ({ top, bottom: top + 24, left, right: left + 120 });

describe("where a suggestion list opens", () => {
  it.each([
    ["below a field with room below", field(100), room, {}],
    ["above a field at the window's bottom", field(730), room, { top: "auto", bottom: "100%", marginBottom: 1 }],
    ["below, cut to the room, when below has more", field(100), { ...room, top: 50, bottom: 250 }, { maxHeight: 122 }],
    ["above, cut to the room, when above has more", field(200), { ...room, top: 100, bottom: 300 }, { top: "auto", bottom: "100%", marginBottom: 1, maxHeight: 96 }],
    ["ending at the right edge from a field near it", field(100, 900), room, { left: -120 }],
    ["no further left than the room's left edge", field(100, 30), { ...room, right: 200 }, { left: -26 }],
  ])("%s", (_, at, within, place) => {
    expect(listPlacement(at, size, within)).toEqual(place);
  });
});
