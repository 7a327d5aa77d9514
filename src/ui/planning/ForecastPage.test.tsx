// @vitest-environment happy-dom
import { cleanup, fireEvent, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { saveTransaction } from "../../books/transactions";
import type { Db } from "../../core/db/db";
import { addDays, todayIso } from "../../money/dates";
import { saveSchedule, type ScheduleInput } from "../../planning/schedules";
import { openUiDb, renderShell } from "../../testing/ui";

afterEach(cleanup);

const today = todayIso();

async function books(): Promise<Db> {
  const db = await openUiDb();
  await db.exec(`INSERT INTO accounts (id, name, type, currency) VALUES (1, 'Checking', 'checking', 'USD'),
      (2, 'Card', 'credit', 'USD'), (3, 'Yen', 'cash', 'JPY');`);
  await saveTransaction(db, { accountId: 1, date: addDays(today, -5), payee: "Pay", splits: [{ categoryId: null, amount: 20_000 }] });
  return db;
}

const bill = (db: Db, over: Partial<ScheduleInput>) =>
  db.tx((t) => saveSchedule(t, { account_id: 1, payee: "Bill", amount: -1_000, freq: "monthly", next_date: today, ...over }));

async function openForecast(db: Db) {
  renderShell(db);
  fireEvent.click(await screen.findByRole("button", { name: "Cash-flow forecast" }));
  await screen.findByRole("heading", { level: 1, name: "Cash-flow forecast" });
  return waitFor(() => expect(document.querySelector(".page-head .sub")!.textContent).toMatch(/^\d{4}-\d\d-\d\d → /));
}

const card = (label: string) => screen.getByText(label, { selector: "label" }).parentElement!;
const eventRows = () => [...document.querySelectorAll(".forecast-table tbody tr")];

describe("the forecast screen", () => {
  it("says so when nothing is scheduled, and names the currencies without rates", async () => {
    await openForecast(await books());
    expect(screen.getByText("Nothing scheduled in the next 90 days.")).toBeTruthy();
    expect(card("Today").textContent).toBe("Today$200.00");
    expect(document.querySelector(".scroll > p.muted.small")!.textContent).toBe(
      "Overdue bills that haven't been entered are assumed to be paid today. Spending that isn't scheduled (groceries, dining…) isn't projected · missing FX rate for JPY.",
    );
  });

  it("lists events with running balances, warns of an account going below zero, and follows the horizon and account", async () => {
    const db = await books();
    await bill(db, { payee: "Rent", amount: -50_000, next_date: addDays(today, 10) });
    await bill(db, { payee: "Gym", next_date: addDays(today, -3) });
    await bill(db, { payee: "Card fee", account_id: 2, amount: -500, next_date: addDays(today, 2) });
    await bill(db, { payee: "Yearly", amount: -100, freq: "yearly", next_date: addDays(today, 200) });
    await openForecast(db);
    expect(card("Today").textContent).toBe("Today$200.00");
    expect(card("Lowest point").className).toBe("card warn");
    expect(card("In 90 days").textContent).toMatch(/^In 90 days-\$[\d,.]+-\$[\d,.]+$/);
    expect(document.querySelector(".forecast-warn")!.textContent).toMatch(
      new RegExp(`^Checking is projected to go below zero on ${addDays(today, 10)} \\(lowest -\\$[\\d,.]+ on \\d{4}-\\d\\d-\\d\\d\\)\\.$`),
    );
    const first = eventRows()[0]!;
    expect(first.className).toBe("overdue-ev");
    expect([...first.querySelectorAll("td")].map((td) => td.textContent)).toEqual([
      `${today}overdue`, "Gym", "Checking", "scheduled", "-$10.00", "$190.00",
    ]);
    const rent = eventRows().find((r) => r.textContent!.includes("Rent"))!;
    expect(rent.className).toBe("neg-bal");
    expect(eventRows().some((r) => r.textContent!.includes("Yearly"))).toBe(false);

    fireEvent.click(screen.getByRole("button", { name: "1 year" }));
    await waitFor(() => expect(eventRows().some((r) => r.textContent!.includes("Yearly"))).toBe(true));
    expect(screen.getByText("In 365 days")).toBeTruthy();

    fireEvent.change(screen.getByLabelText("Forecast account"), { target: { value: "2" } });
    await waitFor(() => expect(eventRows().every((r) => r.textContent!.includes("Card fee"))).toBe(true));
    expect(screen.queryByRole("columnheader", { name: "Account" })).toBeNull();
    // A card's balance below zero is not marked.
    expect(eventRows()[0]!.className).toBe("");
    fireEvent.click(screen.getByRole("button", { name: "Edit schedule…" }));
    await screen.findByRole("heading", { level: 1, name: "Bills & reminders" });
  });
});
