// The amount search's first test may only pass over amounts whose text cannot contain
// the search text: checked against every amount up to 30,000 minor units and some large
// ones, in currencies of 0, 2 and 3 minor digits.
import { describe, expect, it } from "vitest";
import { amountMatch } from "./registerMatch";

const formats: Array<[number, string, number]> = [[0, "%,d", 1], [2, "%,d.%02d", 100], [3, "%,d.%03d", 1000]];

// The register's amount text, as SQLite's printf writes it.
function amountText(a: number, digits: number, unit: number): string {
  const whole = Math.trunc(a / unit).toLocaleString("en-US");
  return digits === 0 ? whole : `${whole}.${String(a % unit).padStart(digits, "0")}`;
}

function passesFirst(a: number, first: NonNullable<ReturnType<typeof amountMatch>>["first"]): boolean {
  if (first === null) return true;
  if ("digits" in first) return String(a).includes(first.digits);
  return Math.trunc(a / first.div) % first.mod === first.value;
}

const texts = ["12.34", "1,234", "0.0", "0.05", ".5", "5.", "1", "00", "234.5", "1,2", "12,345.6", "9.999", "1.2.3", "10", "0", "3.4"];
const amounts = [...Array.from({ length: 30001 }, (_, i) => i), 123456, 1234567, 100000000, 987654321];

describe("amountMatch", () => {
  it.each(formats)("never passes over a containing amount with %i minor digits", (digits, format, unit) => {
    for (const q of texts) {
      const plan = amountMatch(q, format, unit, digits);
      for (const a of amounts) {
        if (!amountText(a, digits, unit).includes(q)) continue;
        expect(plan, `${q} in ${amountText(a, digits, unit)}`).not.toBeNull();
        expect(passesFirst(a, plan!.first), `${q} in ${amountText(a, digits, unit)}`).toBe(true);
      }
    }
  });

  it("rules out texts no amount can hold", () => {
    expect([amountMatch("lunch 12", "%,d.%02d", 100, 2), amountMatch("1.2.3", "%,d.%02d", 100, 2),
      amountMatch("12.345", "%,d.%02d", 100, 2), amountMatch("1.5", "%,d", 1, 0), amountMatch("1.2,3", "%,d.%03d", 1000, 3)])
      .toEqual([null, null, null, null, null]);
    expect(amountMatch("12.34", "%,d.%02d", 100, 2)?.first).toEqual({ div: 1, mod: 10000, value: 1234 });
  });
});
