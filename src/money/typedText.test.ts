import { describe, expect, it } from "vitest";
import { typedInMessage, typedTextShown } from "./typedText";

describe("typed text in a message", () => {
  it.each([
    ["a short text as typed", "12,50,1x", "12,50,1x"],
    ["a text just at the limit", "7".repeat(typedTextShown), "7".repeat(typedTextShown)],
    ["a long text cut with an ellipsis", "8".repeat(400), `${"8".repeat(typedTextShown - 1)}…`],
    ["characters never split", "💶".repeat(40), `${"💶".repeat(typedTextShown - 1)}…`],
  ])("%s", (_name, typed, shown) => {
    expect(typedInMessage(typed)).toBe(shown);
  });
});
