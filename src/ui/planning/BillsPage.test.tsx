// @vitest-environment happy-dom
import { cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { setFxRate } from "../../books/fx";
import { saveTransaction } from "../../books/transactions";
import type { Db } from "../../core/db/db";
import { addDays, addMonths, todayIso } from "../../money/dates";
import { saveLoanTerms } from "../../planning/loans";
import { saveSchedule, type ScheduleInput } from "../../planning/schedules";
import { keyboard } from "../../testing/keyboard";
import { openUiDb, renderShell } from "../../testing/ui";

afterEach(cleanup);

const today = todayIso();

async function books(): Promise<Db> {
  const db = await openUiDb();
  await db.exec(`INSERT INTO accounts (id, name, type, currency) VALUES (1, 'Checking', 'checking', 'USD'),
      (2, 'Savings', 'savings', 'USD'), (3, 'Euro Account', 'checking', 'EUR');
    INSERT INTO categories (id, name, parent_id) VALUES (1, 'Home', NULL), (2, 'Power', 1);`);
  await setFxRate(db, "EUR", "2000-01-01", 2);
  return db;
}

const bill = (db: Db, over: Partial<ScheduleInput>) =>
  db.tx((t) => saveSchedule(t, { account_id: 1, payee: "Bill", category_id: 2, amount: -1_000, freq: "monthly", next_date: today, ...over }));

async function openBills(db: Db) {
  renderShell(db);
  fireEvent.click(await screen.findByRole("button", { name: /^Bills & reminders/ }));
  return screen.findByRole("heading", { level: 1, name: "Bills & reminders" });
}

const pause = (ms: number) => new Promise((r) => setTimeout(r, ms));
const rowOf = (payee: string) => screen.getByRole("cell", { name: payee }).closest("tr")!;
const cells = (payee: string) => [...rowOf(payee).querySelectorAll("td")].map((td) => td.textContent);

describe("the bills screen", () => {
  it("shows each schedule's due state, counts the next 30 days in the base currency, and badges what is due", async () => {
    const db = await books();
    await bill(db, { payee: "Overdue", next_date: addDays(today, -3) });
    await bill(db, { payee: "Today" });
    await bill(db, { payee: "Soon", next_date: addDays(today, 5), category_id: null, transfer_account_id: 2 });
    await bill(db, { payee: "Day 30", next_date: addDays(today, 30), account_id: 3, amount: -5_000, category_id: null });
    await bill(db, { payee: "Day 31", next_date: addDays(today, 31) });
    await bill(db, { payee: "Later", next_date: addDays(today, 40), every: 2, freq: "quarterly" });
    await bill(db, { payee: "Split", next_date: addDays(today, 60), splits: [{ categoryId: 1, amount: -700 }, { categoryId: 2, amount: -300 }] });
    // The bill of a loan that owes nothing: listed as paid, never due, not counted.
    await db.exec("INSERT INTO accounts (id, name, type, currency) VALUES (4, 'Car Loan', 'loan', 'USD')");
    await saveLoanTerms(db, 4, { principal: 1_000_000, rate: 5, periods: 12, perYear: 12, firstPayment: today });
    await bill(db, { payee: "Paid loan", splits: [{ transferAccountId: 4, amount: -81_780 }, { categoryId: 1, amount: -3_827 }] });
    await openBills(db);
    expect(within(screen.getByRole("button", { name: /^Bills & reminders/ })).getByText("3")).toBeTruthy();
    // Three 10.00 bills and 50.00 euros at 2 dollars: −130.00.
    expect(document.querySelector(".page-head .sub")!.textContent).toBe("4 due in the next 30 days · net -$130.00");

    expect(cells("Overdue")).toEqual([`${addDays(today, -3)} 3d overdue`, "Overdue", "Checking", "Home:Power", "monthly", "-$10.00", "Enter Skip ✕"]);
    expect(rowOf("Overdue").className).toBe("overdue");
    expect(cells("Today")[0]).toBe(`${today} today`);
    expect(cells("Soon").slice(0, 4)).toEqual([`${addDays(today, 5)} in 5d`, "Soon", "Checking", "[Savings]"]);
    expect(rowOf("Soon").className).toBe("due");
    expect(cells("Day 30")[5]).toBe("-€50.00");
    expect(cells("Later").slice(0, 5)).toEqual([`${addDays(today, 40)} in 40d`, "Later", "Checking", "Home:Power", "every 6 months"]);
    expect(rowOf("Later").className).toBe("");
    expect(cells("Split")[3]).toBe("— Split —");
    expect(cells("Paid loan")[0]).toBe(`${today} loan paid off`);
    expect(cells("Paid loan")[5]).toBe("");
    expect(within(rowOf("Paid loan")).queryByRole("button", { name: "Enter" })).toBeNull();
    expect(rowOf("Paid loan").className).toBe("");
  });

  it("enters an overdue bill on its old date and moves it a period on; skips; deletes without asking", async () => {
    const db = await books();
    const due = addDays(today, -40);
    await bill(db, { payee: "Power Co", next_date: due });
    await bill(db, { payee: "Gym", next_date: addDays(today, 2) });
    await openBills(db);
    fireEvent.click(within(rowOf("Power Co")).getByRole("button", { name: "Enter" }));
    await screen.findByText(`${addMonths(due, 1)}`, { exact: false });
    expect(await db.query("SELECT date, amount FROM transactions")).toEqual([{ date: due, amount: -1_000 }]);
    fireEvent.click(within(rowOf("Gym")).getByRole("button", { name: "Skip" }));
    await screen.findByText(`${addMonths(addDays(today, 2), 1)}`, { exact: false });
    fireEvent.click(within(rowOf("Gym")).getByRole("button", { name: "Delete" }));
    await waitFor(() => expect(screen.queryByRole("cell", { name: "Gym" })).toBeNull());
    expect(await db.query("SELECT payee FROM recurring")).toEqual([{ payee: "Power Co" }]);
  });

  // Two bills listed, the first due first: entering it moves it a month on, below the second, whose Enter button
  // slides under the pointer. A press that comes while or right after one is taken enters nothing more.
  it.each<[string, (first: HTMLElement) => Promise<void>]>([
    ["Enter pressed twice at once", async (b) => { b.focus(); keyboard("{Enter}{Enter}"); }],
    ["Enter pressed twice, 40 ms apart", async (b) => { b.focus(); keyboard("{Enter}"); await pause(40); keyboard("{Enter}"); }],
    ["Enter pressed twice, 200 ms apart", async (b) => { b.focus(); keyboard("{Enter}"); await pause(200); keyboard("{Enter}"); }],
    ["a double click, the second click on the bill that slid under the pointer", async (b) => {
      fireEvent.click(b, { detail: 1 });
      await waitFor(() => expect(screen.getAllByRole("row")[1]!.textContent).toContain("Water"));
      const under = within(screen.getAllByRole("row")[1]!).getByRole("button", { name: "Enter" });
      fireEvent.click(under, { detail: 2 });
      fireEvent.dblClick(under);
    }],
  ])("enters one bill on %s", async (_name, press) => {
    const db = await books();
    await bill(db, { payee: "Power Co", next_date: addDays(today, -1) });
    await bill(db, { payee: "Water", next_date: addDays(today, 3) });
    await openBills(db);
    await press(within(rowOf("Power Co")).getByRole("button", { name: "Enter" }));
    await screen.findByText(`${addMonths(addDays(today, -1), 1)}`, { exact: false });
    await pause(300);
    expect(await db.query("SELECT date, payee_id FROM transactions")).toEqual([{ date: addDays(today, -1), payee_id: expect.any(Number) }]);
    expect(cells("Water")[0]).toBe(`${addDays(today, 3)} in 3d`);
    // A deliberate press later enters the next one.
    await pause(600);
    fireEvent.click(within(rowOf("Water")).getByRole("button", { name: "Enter" }), { detail: 1 });
    await waitFor(async () => expect(await db.query("SELECT date FROM transactions ORDER BY id")).toHaveLength(2));
  });

  it.each([
    ["at once", 0],
    ["1 ms apart", 1],
  ])("saves the schedule dialog once on Enter pressed twice %s", async (_name, ms) => {
    const db = await books();
    await openBills(db);
    fireEvent.click(screen.getByRole("button", { name: "+ Schedule" }));
    const dialog = await screen.findByRole("dialog", { name: "Schedule a bill or deposit" });
    expect(document.activeElement).toBe(within(dialog).getByLabelText("Payee"));
    keyboard("Gym{Tab}{Tab}-30{Enter}");
    if (ms) await pause(ms);
    keyboard("{Enter}");
    await screen.findByRole("cell", { name: "Gym" });
    await pause(200);
    expect(await db.query("SELECT payee, amount FROM recurring")).toEqual([{ payee: "Gym", amount: -3_000 }]);
  });

  // Opened from the keyboard, saved with Enter: the focus goes back to "+ Schedule", where a second Enter that came
  // with the first (a bounce, or Enter Enter) must not open the dialog again; one pressed later does.
  it.each([
    ["as it closes", 0],
    ["40 ms after", 40],
    ["200 ms after", 200],
  ])("opens no second dialog on an Enter %s the one that saved it from the keyboard", async (_name, ms) => {
    const db = await books();
    await openBills(db);
    const opener = screen.getByRole("button", { name: "+ Schedule" });
    opener.focus();
    keyboard("{Enter}");
    await screen.findByRole("dialog", { name: "Schedule a bill or deposit" });
    keyboard("Gym{Tab}{Tab}-30{Enter}");
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    if (ms) await pause(ms);
    expect(document.activeElement).toBe(opener);
    keyboard("{Enter}");
    await pause(50);
    expect(screen.queryByRole("dialog")).toBeNull();
    await pause(500);
    keyboard("{Enter}");
    expect(await screen.findByRole("dialog", { name: "Schedule a bill or deposit" })).toBeTruthy();
  });

  it("creates schedules from the dialog and reports what it cannot save", async () => {
    const db = await books();
    await openBills(db);
    expect(screen.getByText("No scheduled transactions yet.")).toBeTruthy();
    expect(document.querySelector(".views .badge")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "+ Schedule" }));
    const dialog = await screen.findByRole("dialog", { name: "Schedule a bill or deposit" });
    const type = (label: string, value: string) => fireEvent.change(within(dialog).getByLabelText(label), { target: { value } });
    const save = () => fireEvent.click(within(dialog).getByRole("button", { name: "Save" }));
    expect((within(dialog).getByLabelText("Next due") as HTMLInputElement).value).toBe(today);

    // A refusal puts the focus in the field to correct, not on the Save pressed.
    save();
    expect((await screen.findByRole("status")).textContent).toBe("Account, payee, amount and date are required");
    expect(document.activeElement).toBe(within(dialog).getByLabelText("Payee"));
    type("Payee", "Move to savings");
    save();
    await waitFor(() => expect(document.activeElement).toBe(within(dialog).getByLabelText("Amount (negative = payment)")));
    type("Amount (negative = payment)", "-250");
    type("Category or [Account]", "[Nowhere]");
    save();
    expect(await screen.findByText('No account named "Nowhere"')).toBeTruthy();
    expect(document.activeElement).toBe(within(dialog).getByLabelText("Category or [Account]"));
    type("Category or [Account]", "[savings]");
    type("Repeat every (periods)", "13");
    save();
    expect(await screen.findByText("Repeat every 1 to 12 periods")).toBeTruthy();
    type("Repeat every (periods)", "2.5");
    type("Remind days before", "0");
    save();
    await screen.findByRole("cell", { name: "Move to savings" });
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(await db.query("SELECT account_id, transfer_account_id, category_id, amount, every, remind_days FROM recurring")).toEqual([
      { account_id: 1, transfer_account_id: 2, category_id: null, amount: -25_000, every: 3, remind_days: 0 },
    ]);

    fireEvent.click(screen.getByRole("button", { name: "+ Schedule" }));
    const again = await screen.findByRole("dialog");
    fireEvent.change(within(again).getByLabelText("Payee"), { target: { value: "Salary" } });
    fireEvent.change(within(again).getByLabelText("Amount (negative = payment)"), { target: { value: "3000" } });
    fireEvent.change(within(again).getByLabelText("Category or [Account]"), { target: { value: "Income:Work" } });
    fireEvent.change(within(again).getByLabelText("Repeat every (periods)"), { target: { value: "0" } });
    fireEvent.change(within(again).getByLabelText("Remind days before"), { target: { value: "" } });
    fireEvent.click(within(again).getByRole("button", { name: "Save" }));
    await screen.findByRole("cell", { name: "Salary" });
    expect(await db.get("SELECT r.every, r.remind_days, c.is_income FROM recurring r JOIN categories c ON c.id = r.category_id")).toEqual({
      every: 1, remind_days: 7, is_income: 1,
    });
  });

  it("adds one suggestion on a double click, never the one that slid under the pointer", async () => {
    const db = await books();
    for (const back of [70, 40, 10]) {
      await saveTransaction(db, { accountId: 1, date: addDays(today, -back), payee: "Streaming", splits: [{ categoryId: 2, amount: -1_500 }] });
      await saveTransaction(db, { accountId: 1, date: addDays(today, -back), payee: "Gym", splits: [{ categoryId: 1, amount: -4_000 }] });
    }
    await openBills(db);
    await screen.findByText("Suggested from your history");
    const [first] = screen.getAllByRole("button", { name: "Add" });
    fireEvent.click(first!, { detail: 1 });
    await waitFor(() => expect(screen.getAllByRole("button", { name: "Add" })).toHaveLength(1));
    const under = screen.getByRole("button", { name: "Add" });
    fireEvent.click(under, { detail: 2 });
    fireEvent.dblClick(under);
    await pause(200);
    expect(await db.query("SELECT payee FROM recurring")).toHaveLength(1);
  });

  it("adds a suggestion from history with one click", async () => {
    const db = await books();
    for (const back of [70, 40, 10])
      await saveTransaction(db, { accountId: 1, date: addDays(today, -back), payee: "Streaming", splits: [{ categoryId: 2, amount: -1_500 }] });
    await openBills(db);
    expect(await screen.findByText("Suggested from your history")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Add" }));
    await waitFor(() => expect(screen.queryByText("Suggested from your history")).toBeNull());
    expect(screen.getByRole("cell", { name: "Streaming" })).toBeTruthy();
    expect(await db.get("SELECT payee, freq, every, remind_days, amount FROM recurring")).toEqual({
      payee: "Streaming", freq: "monthly", every: 1, remind_days: 7, amount: -1_500,
    });
  });
});
