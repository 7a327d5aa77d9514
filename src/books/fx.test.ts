// The base currency, stored rates and the converter, on both drivers.
import { afterEach, describe, expect, it } from "vitest";
import { closeAll, openBooks } from "../testing/books";
import { driverKinds, type DriverKind, type TestFile } from "../testing/drivers";
import { deleteFxRate, getBaseCurrency, listFxRates, loadFx, setBaseCurrency, setFxRate, setTypedFxRate } from "./fx";

const files: TestFile[] = [];
afterEach(() => closeAll(files));
const books = async (kind: DriverKind) => (await openBooks(kind, files)).db;

describe.each(driverKinds)("exchange rates on $name", (kind) => {
  it("keeps the base currency in meta, upper-cased, USD when absent", async () => {
    const db = await books(kind);
    expect(await getBaseCurrency(db)).toBe("USD");
    await db.tx((t) => setBaseCurrency(t, "eur"), "Base currency");
    expect(await getBaseCurrency(db)).toBe("EUR");
  });

  it("stores rates upper-cased, replaces one per currency and date, lists newest first, deletes", async () => {
    const db = await books(kind);
    await setFxRate(db, "eur", "2024-01-01", 1.1);
    await setFxRate(db, "EUR", "2024-01-01", 1.2);
    await setFxRate(db, "EUR", "2024-06-01", 1.3);
    await setFxRate(db, "GBP", "2024-01-01", 1.25);
    expect(await listFxRates(db)).toEqual([
      { currency: "EUR", date: "2024-06-01", rate: 1.3 },
      { currency: "EUR", date: "2024-01-01", rate: 1.2 },
      { currency: "GBP", date: "2024-01-01", rate: 1.25 },
    ]);
    await deleteFxRate(db, "EUR", "2024-06-01");
    expect((await listFxRates(db)).length).toBe(2);
  });

  it.each([[0], [-1], [Number.NaN]])("refuses the rate %d and writes nothing", async (rate) => {
    const db = await books(kind);
    await expect(setFxRate(db, "EUR", "2024-01-01", rate)).rejects.toThrow("Exchange rate must be positive");
    expect(await listFxRates(db)).toEqual([]);
  });

  it.each([
    ["1,10", 1.1], ["1.350,5", 1350.5], ["1,234,567", 1234567], ["1,0850", 1.085], ["0,0067", 0.0067],
    ["1,234.5", 1234.5], [" 1.0850 ", 1.085], ["12,5", 12.5], ["0,135", 0.135], ["1085", 1085], ["1.085", 1.085],
  ])("reads the typed rate %j as the amount fields read numbers: %d", async (text, rate) => {
    const db = await books(kind);
    await setTypedFxRate(db, "KRW", "3/15/2025", text);
    expect(await listFxRates(db)).toEqual([{ currency: "KRW", date: "2025-03-15", rate }]);
  });

  it.each([
    ["1,2,3", "Could not read “1,2,3” as a number"], ["12,34.5", "Could not read “12,34.5” as a number"],
    ["0", "Exchange rate must be positive"],
    ["1,085", "Exchange rate “1,085” reads two ways, 1.085 or 1085: type the one you mean"],
    ["1,350", "Exchange rate “1,350” reads two ways, 1.350 or 1350: type the one you mean"],
    ["1".padEnd(200, "0"), `Exchange rate “${"1".padEnd(31, "0")}…” is beyond the largest amount the books can hold`],
    [`${"9".repeat(40)}x`, `Could not read “${"9".repeat(31)}…” as a number`],
  ])("refuses the typed rate %j, naming it, and writes nothing", async (text, refusal) => {
    const db = await books(kind);
    await expect(setTypedFxRate(db, "KRW", "2025-03-15", text)).rejects.toThrow(refusal);
    await expect(setTypedFxRate(db, "KRW", "2025-13-01", "1.1")).rejects.toThrow("Enter a valid date");
    expect(await listFxRates(db)).toEqual([]);
  });

  it("converts with the rate in force on the date, the earliest before any, and reports missing codes once", async () => {
    const db = await books(kind);
    await setFxRate(db, "CAD", "2024-03-01", 1.2);
    await setFxRate(db, "CAD", "2024-06-01", 1.3);
    await setFxRate(db, "EUR", "2024-01-01", 1.1);
    await setFxRate(db, "JPY", "2024-01-01", 0.0067);
    await setFxRate(db, "USD", "2024-01-01", 5);
    const fx = await loadFx(db);
    expect(fx.base).toBe("USD");
    expect(
      ["2024-02-15", "2024-03-01", "2024-05-31", "2024-06-01", "2030-01-01"].map((d) => fx.rate("CAD", d)),
    ).toEqual([1.2, 1.2, 1.2, 1.3, 1.3]);
    expect([fx.rate("USD", "2024-01-01"), fx.rate("", "2024-01-01"), fx.rate(null, "2024-01-01")]).toEqual([1, 1, 1]);
    expect(fx.toBase(12345, "USD", "2024-06-01")).toBe(12345);
    expect(fx.toBase(10000, "JPY", "2024-06-01")).toBe(6700);
    expect(fx.convert(1000, "EUR", "JPY", "2024-06-01")).toBe(1642);
    expect(fx.convert(777, "JPY", "JPY", "2024-06-01")).toBe(777);
    expect(fx.missing).toEqual([]);
    expect(fx.toBase(1000, "CHF", "2024-06-01")).toBe(1000);
    expect(fx.toBase(1000, "BHD", "2024-06-01")).toBe(100);
    expect(fx.convert(500, "CHF", "EUR", "2024-06-01")).toBe(455);
    expect(fx.missing).toEqual(["CHF", "BHD"]);
    // A converter is a snapshot: later rates need a new one.
    await setFxRate(db, "CHF", "2024-01-01", 2);
    expect(fx.toBase(1000, "CHF", "2024-06-01")).toBe(1000);
    expect((await loadFx(db)).toBase(1000, "CHF", "2024-06-01")).toBe(2000);
  });

  it("rounds conversions with halves toward positive infinity", async () => {
    const db = await books(kind);
    await setFxRate(db, "EUR", "2024-01-01", 0.5);
    const fx = await loadFx(db);
    expect([fx.toBase(5, "EUR", "2024-01-01"), fx.toBase(-5, "EUR", "2024-01-01")]).toEqual([3, -2]);
  });
});
