// Typed text that a message repeats back. A long text (a paste into an amount
// field) is cut short, so that the message's advice after it still shows whole
// in the notice; a short one is repeated as typed.

/** Characters of typed text a message repeats before cutting it with "…". */
export const typedTextShown = 32;

export function typedInMessage(text: string): string {
  // By code point, so that a cut never splits a character in two.
  const chars = Array.from(text);
  return chars.length <= typedTextShown ? text : `${chars.slice(0, typedTextShown - 1).join("")}…`;
}
