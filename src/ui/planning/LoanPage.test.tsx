// @vitest-environment happy-dom
import { cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { createAccount, type AccountType } from "../../books/accounts";
import type { Db } from "../../core/db/db";
import { addDays, addMonths, todayIso } from "../../money/dates";
import { formatMoney } from "../../money/format";
import { amortizationSchedule, loanPayment } from "../../planning/amortization";
import { saveLoanTerms } from "../../planning/loans";
import { enterSchedule, scheduleSplits } from "../../planning/schedules";
import { keyboard, press } from "../../testing/keyboard";
import { openUiDb, renderShell } from "../../testing/ui";
import { defaultLoanForm, evaluateLoanForm, loanFormErrors, scheduleByYear } from "./loanForm";

afterEach(cleanup);

const today = todayIso();
const type = (label: string, value: string) => fireEvent.change(screen.getByLabelText(label), { target: { value } });
const figure = (label: string) => screen.getByText(label, { selector: "label" }).parentElement!;

async function withLoan(name: string, kind: AccountType, owed = 20_000_000): Promise<{ db: Db; id: number }> {
  const db = await openUiDb();
  await createAccount(db, { name: "Checking", type: "checking" });
  const id = await createAccount(db, { name, type: kind, openingBalance: kind === "asset" ? owed : -owed, openingDate: "2024-12-01" });
  return { db, id };
}

async function openLoan(db: Db, name: string) {
  renderShell(db);
  fireEvent.click(await screen.findByRole("button", { name: new RegExp(`^${name}`) }));
  fireEvent.click(await screen.findByRole("button", { name: "Amortization…" }));
  return screen.findByRole("heading", { level: 1, name: `${name} — amortization` });
}

describe("the loan form", () => {
  const form = { ...defaultLoanForm(null, "USD", "2025-03-14"), amount: "200000", rate: "6.5" };
  it.each([
    ["30 years monthly", {}, { payment: 126_414, periods: 360 }],
    ["2.5 years quarterly", { years: "2.5", perYear: "4" }, { periods: 10 }],
    ["a number of payments", { termBy: "payments", periods: "12" }, { periods: 12 }],
    ["a payment amount", { termBy: "payment", payment: "2,000" }, { payment: 200_000 }],
    ["years 0", { years: "0" }, loanFormErrors.term],
    ["no amount", { amount: "" }, loanFormErrors.amount],
    ["no rate", { rate: "x" }, loanFormErrors.rate],
    ["no first payment", { first: "someday" }, loanFormErrors.first],
    ["a first payment with more typed after its date", { first: "2026-12-1401" }, loanFormErrors.first],
    ["no payment", { termBy: "payment", payment: "0" }, loanFormErrors.payment],
    ["a rate out of range", { rate: "130" }, "Enter an annual interest rate between 0 and 100%"],
    ["a rate with a decimal comma", { rate: "6,5" }, { payment: 126_414, periods: 360 }],
    ["a rate that reads two ways", { rate: "6,125" }, "Interest rate “6,125” reads two ways, 6.125 or 6125: type the one you mean"],
    ["years with a decimal comma", { years: "2,5", perYear: "4" }, { periods: 10 }],
    ["a count past the largest value", { termBy: "payments", periods: "9".repeat(30) }, `Number of payments “${"9".repeat(30)}” is beyond the largest amount the books can hold`],
    ["an extra past the largest amount", { extra: "9".repeat(400) }, loanFormErrors.extra],
    ["an extra that is no amount", { extra: "100 a month" }, loanFormErrors.extra],
    ["an extra with a decimal comma", { extra: "100,5" }, { payment: 126_414 }],
  ] as const)("%s", (_case, over, expected) => {
    const r = evaluateLoanForm({ ...form, ...over }, "USD");
    if (typeof expected === "string") expect(r).toEqual({ error: expected });
    else expect("schedule" in r && r.schedule).toMatchObject(expected);
  });

  it("sums the payments by calendar year, each year's balance the one after its last payment", () => {
    const s = amortizationSchedule({ principal: 1_000_000, rate: 5, periods: 12, perYear: 12, firstPayment: "2025-07-31" });
    const years = scheduleByYear(s);
    const sum = (rows: typeof s.rows, key: "interest" | "principal") => rows.reduce((t, r) => t + r[key], 0);
    expect(years).toEqual([
      { year: "2025", payments: 6, interest: sum(s.rows.slice(0, 6), "interest"), principal: sum(s.rows.slice(0, 6), "principal"), balance: s.rows[5]!.balance },
      { year: "2026", payments: 6, interest: sum(s.rows.slice(6), "interest"), principal: sum(s.rows.slice(6), "principal"), balance: 0 },
    ]);
    expect(years[0]!.interest + years[1]!.interest).toBe(s.totalInterest);
  });

  it("starts on the first day of next month with the account's balance", () => {
    expect(defaultLoanForm(-12_345_678, "USD", "2025-12-31")).toMatchObject({ amount: "123456.78", first: "2026-01-01", years: "30" });
  });
});

// Lists of many rows render slowly in the test DOM: the terms below keep them short.
describe("the loan screen", { timeout: 30_000 }, () => {
  it("calculates without an account", async () => {
    const db = await openUiDb();
    renderShell(db);
    fireEvent.click(await screen.findByRole("button", { name: "Loan calculator" }));
    await screen.findByRole("heading", { level: 1, name: "Loan calculator" });
    expect(screen.getByText("Enter the loan amount")).toBeTruthy();
    expect((screen.getByRole("button", { name: "Export CSV" }) as HTMLButtonElement).disabled).toBe(true);
    type("Loan amount", "200,000");
    type("Interest rate", "6.5");
    expect(figure("Payment").textContent).toContain("$1,264.14");
    expect(figure("Paid off").textContent).toContain("360 payments");
    expect(screen.queryByRole("button", { name: "Save terms" })).toBeNull();
    type("Extra principal", "100");
    type("Interest-only payments", "2");
    expect(figure("Payment").textContent).toContain("monthly + $100.00 extra, after 2 interest-only");
  });

  it("saves terms from the register's loan without the what-if extra, then compares the register with them", async () => {
    const { db } = await withLoan("Mortgage", "loan");
    await openLoan(db, "Mortgage");
    expect((screen.getByLabelText("Loan amount") as HTMLInputElement).value).toBe("200000.00");
    type("Interest rate", "6");
    type("Years", "2");
    type("First payment", addDays(addMonths(today, -2), 1));
    type("Extra principal", "100");
    expect(screen.queryByRole("button", { name: "Schedule payment…" })).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Save terms" }));
    await screen.findByRole("button", { name: "Update terms" });
    expect(await db.get("SELECT principal, rate, periods, payment FROM loans")).toEqual({ principal: 20_000_000, rate: 6, periods: 24, payment: null });
    expect((screen.getByLabelText("Extra principal") as HTMLInputElement).value).toBe("");
    expect((screen.getByLabelText("Number of payments") as HTMLInputElement).value).toBe("24");
    await waitFor(() => expect(figure("Owed now (register) vs schedule").textContent).toContain("behind by"));
    expect(figure("Owed now (register) vs schedule").className).toBe("card warn");
    // The two payments already due are greyed.
    const rows = document.querySelectorAll(".amort-table tbody tr");
    expect([...rows].slice(0, 4).map((r) => r.classList.contains("skip"))).toEqual([true, true, false, false]);
    expect(rows.length).toBe(24);
    fireEvent.click(screen.getByRole("button", { name: "By year" }));
    expect(screen.getByRole("columnheader", { name: "Balance at year end" })).toBeTruthy();

    fireEvent.change(screen.getByLabelText("Term from"), { target: { value: "payment" } });
    type("Payment", "9000");
    fireEvent.click(screen.getByRole("button", { name: "Update terms" }));
    await waitFor(() => expect((screen.getByLabelText("Term from") as HTMLSelectElement).value).toBe("payment"));
    expect(await db.get("SELECT payment FROM loans")).toEqual({ payment: 900_000 });
    fireEvent.click(screen.getByRole("button", { name: "Remove saved terms" }));
    await screen.findByRole("button", { name: "Save terms" });
    expect(await db.query("SELECT * FROM loans")).toEqual([]);
  });

  it("schedules a home loan's payment with its default categories, or with an interest category in the user's language", async () => {
    const { db, id } = await withLoan("Home Equity", "liability");
    const terms = { principal: 20_000_000, rate: 6, periods: 24, perYear: 12, firstPayment: addMonths(today, 1) };
    await saveLoanTerms(db, id, terms);
    await openLoan(db, "Home Equity");
    const schedule = async (category: string | null) => {
      fireEvent.click(await screen.findByRole("button", { name: "Schedule payment…" }));
      const dialog = await screen.findByRole("dialog", { name: "Schedule Home Equity payment" });
      const interest = within(dialog).getByLabelText("Interest category") as HTMLInputElement;
      expect(interest.value).toBe("Housing:Mortgage Interest");
      fireEvent.change(within(dialog).getByLabelText("Escrow / other amount (optional)"), { target: { value: "250" } });
      expect((within(dialog).getByLabelText("Escrow category") as HTMLInputElement).value).toBe("Housing:Escrow");
      if (category !== null) fireEvent.change(interest, { target: { value: category } });
      fireEvent.click(within(dialog).getByRole("button", { name: "Schedule" }));
      await screen.findByRole("heading", { level: 1, name: "Bills & reminders" });
    };
    await schedule(null);
    const row = screen.getByRole("cell", { name: "Home Equity" }).closest("tr")!;
    expect(row.textContent).toContain("— Split —");
    expect(row.textContent).toContain(formatMoney(-(loanPayment(20_000_000, 6, 24) + 25_000)));
    // The bill knows its interest line whatever the category is called, so entering it re-splits the next payment
    // beside the escrow line.
    await db.run("DELETE FROM recurring");
    fireEvent.click(await screen.findByRole("button", { name: /^Home Equity/ }));
    fireEvent.click(await screen.findByRole("button", { name: "Amortization…" }));
    await screen.findByRole("heading", { level: 1, name: "Home Equity — amortization" });
    await schedule("Wohnen:Zinsen");
    const bill = await db.get<{ id: number }>("SELECT id FROM recurring");
    await enterSchedule(db, bill!.id);
    const zinsen = await db.get<{ id: number }>("SELECT c.id FROM categories c JOIN categories p ON p.id = c.parent_id WHERE c.name = 'Zinsen' AND p.name = 'Wohnen'");
    const lines = scheduleSplits((await db.get<{ splits: string }>("SELECT splits FROM recurring"))!)!;
    const s = amortizationSchedule(terms);
    expect(lines.map((l) => [l.categoryId ?? null, l.amount])).toEqual([
      [null, -s.rows[1]!.principal], [zinsen!.id, -s.rows[1]!.interest], [expect.any(Number), -25_000],
    ]);
  });

  it.each([
    ["an asset account offers no payment", "asset", 12, null, ""],
    ["a twice-a-year loan fails to schedule", "loan", 2, "Twice-yearly loan payments cannot be scheduled as a bill", ""],
    ["an escrow that is not a number is refused, not left out", "loan", 12, "Can't read the amount “25x”. Type a number such as 12.50", "25x"],
  ] as const)("%s", async (_case, kind, perYear, error, escrow) => {
    const { db, id } = await withLoan("Car", kind, 1_000_000);
    await saveLoanTerms(db, id, { principal: 1_000_000, rate: 5, periods: 10, perYear, firstPayment: addMonths(today, 1) });
    renderShell(db);
    fireEvent.click(await screen.findByRole("button", { name: "Loan calculator" }));
    fireEvent.change(await screen.findByLabelText("Loan account"), { target: { value: String(id) } });
    await screen.findByRole("button", { name: "Update terms" });
    if (error === null) {
      expect(screen.queryByRole("button", { name: "Schedule payment…" })).toBeNull();
      return;
    }
    fireEvent.click(screen.getByRole("button", { name: "Schedule payment…" }));
    const dialog = await screen.findByRole("dialog");
    const escrowField = within(dialog).getByLabelText("Escrow / other amount (optional)");
    fireEvent.change(escrowField, { target: { value: escrow } });
    fireEvent.click(within(dialog).getByRole("button", { name: "Schedule" }));
    expect((await screen.findByRole("status")).textContent).toBe(error);
    expect(await db.query("SELECT * FROM recurring")).toEqual([]);
    if (escrow !== "") expect(document.activeElement).toBe(escrowField);
  });

  // One press, one step: the second click of a double click, at once or as the first save ends, saves nothing more.
  it.each([
    ["at once", 0],
    ["a moment later", 100],
  ])("makes one undo step of a double click on Save terms, its second click %s", async (_name, pause) => {
    const { db } = await withLoan("Mortgage", "loan");
    await openLoan(db, "Mortgage");
    type("Interest rate", "6");
    const save = screen.getByRole("button", { name: "Save terms" });
    fireEvent.click(save, { detail: 1 });
    if (pause) await new Promise((r) => setTimeout(r, pause));
    fireEvent.click(save, { detail: 2 });
    await screen.findByRole("button", { name: "Update terms" });
    press("z", { ctrlKey: true });
    expect((await screen.findByRole("status")).textContent).toBe("Undid: Save loan terms");
    await screen.findByRole("button", { name: "Save terms" });
    expect(await db.query("SELECT * FROM loans")).toEqual([]);
  });

  // Shift+Tab back to the account list and Down: the list stays, and so does what was typed beside it.
  it.each([
    ["at once", false],
    ["with a pause", true],
  ])("keeps the calculator and what was typed on Down in the loan account list, %s", async (_name, pause) => {
    const { db } = await withLoan("Mortgage", "loan");
    renderShell(db);
    fireEvent.click(await screen.findByRole("button", { name: "Loan calculator" }));
    await screen.findByRole("heading", { level: 1, name: "Loan calculator" });
    screen.getByLabelText("Loan amount").focus();
    keyboard("250,000{Tab}6.5{Shift+Tab}{Shift+Tab}{Shift+Tab}");
    expect(document.activeElement).toBe(screen.getByLabelText("Loan account"));
    if (pause) await new Promise((r) => setTimeout(r, 100));
    keyboard("{ArrowDown}{ArrowDown}M");
    await new Promise((r) => setTimeout(r, 50));
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Loan calculator");
    expect((screen.getByLabelText("Loan amount") as HTMLInputElement).value).toBe("250,000");
    expect((screen.getByLabelText("Interest rate") as HTMLInputElement).value).toBe("6.5");
  });
});
