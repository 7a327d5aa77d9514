// @vitest-environment happy-dom
import { act, cleanup, fireEvent, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { setFxRate } from "../../books/fx";
import type { Db } from "../../core/db/db";
import { keyboard } from "../../testing/keyboard";
import { openUiDb, renderShell } from "../../testing/ui";

afterEach(cleanup);

async function books(): Promise<Db> {
  const db = await openUiDb();
  await db.exec(`INSERT INTO accounts (id, name, type, currency) VALUES (1, 'Checking', 'checking', 'USD'),
    (2, 'Savings', 'savings', 'USD'), (3, 'Old Card', 'credit', 'USD');
    INSERT INTO transactions (id, account_id, date, amount) VALUES (1, 1, '2025-01-02', 1234);`);
  return db;
}

async function openSettings(db: Db) {
  renderShell(db, "/home/me/books.sqlite3");
  fireEvent.click(await screen.findByRole("button", { name: "Settings" }));
  await screen.findByRole("heading", { level: 1, name: "Settings" });
}

const account = (db: Db, id: number) =>
  db.get<{ name: string; type: string; currency: string; closed: number }>("SELECT name, type, currency, closed FROM accounts WHERE id = ?", [id]);
const toast = async () => (await screen.findByRole("status")).textContent;
const rateRows = () => screen.getAllByRole("button", { name: /^Delete rate/ }).map((b) => b.closest("tr")!.textContent);

describe("the settings screen", () => {
  it("shows the data file, and changes each account's name, type, currency and closed flag as undoable steps", async () => {
    const db = await books();
    await openSettings(db);
    expect(screen.getByText("/home/me/books.sqlite3")).toBeTruthy();

    const name = screen.getByRole("textbox", { name: "Name of Savings" });
    fireEvent.change(name, { target: { value: "  " } });
    fireEvent.blur(name);
    fireEvent.change(name, { target: { value: "Rainy Day" } });
    fireEvent.blur(name);
    await screen.findByRole("textbox", { name: "Name of Rainy Day" });
    expect((await account(db, 2))!.name).toBe("Rainy Day");

    // A name taken by another account (without regard to case) is refused; the field keeps what was typed.
    const checking = screen.getByRole("textbox", { name: "Name of Checking" });
    fireEvent.change(checking, { target: { value: "rainy day" } });
    fireEvent.blur(checking);
    expect(await toast()).toBe('An account named "Rainy Day" already exists');
    expect((checking as HTMLInputElement).value).toBe("rainy day");
    expect((await account(db, 1))!.name).toBe("Checking");

    fireEvent.change(screen.getByRole("combobox", { name: "Type of Rainy Day" }), { target: { value: "cash" } });
    await waitFor(async () => expect((await account(db, 2))!.type).toBe("cash"));
    fireEvent.change(screen.getByRole("combobox", { name: "Currency of Checking" }), { target: { value: "CAD" } });
    await waitFor(async () => expect((await account(db, 1))!.currency).toBe("CAD"));
    expect((await db.get<{ amount: number }>("SELECT amount FROM transactions WHERE id = 1"))!.amount).toBe(1234);
    fireEvent.click(screen.getByRole("checkbox", { name: "Old Card closed" }));
    await waitFor(async () => expect((await account(db, 3))!.closed).toBe(1));
    // Closed accounts stay in the table, after the open ones, and leave the sidebar.
    await waitFor(() => expect((screen.getByRole("checkbox", { name: "Old Card closed" }) as HTMLInputElement).checked).toBe(true));
    expect(document.querySelector(".sidebar .accounts")!.textContent).not.toMatch(/Old Card/);

    fireEvent.keyDown(window, { key: "z", ctrlKey: true });
    expect(await screen.findByText("Undid: Change")).toBeTruthy();
    await waitFor(async () => expect((await account(db, 3))!.closed).toBe(0));
    fireEvent.keyDown(window, { key: "z", ctrlKey: true });
    expect(await screen.findByText("Undid: Account currency")).toBeTruthy();
  });

  // Return stores the name as leaving the field does, once: a second Return and the blur after it store nothing more.
  it.each([
    ["at once", 0],
    ["with a pause", 100],
  ])("stores an account's new name on Return, one step, the second Return %s", async (_name, pause) => {
    const db = await books();
    await openSettings(db);
    const name = screen.getByRole("textbox", { name: "Name of Savings" }) as HTMLInputElement;
    name.focus();
    name.select();
    keyboard("Rainy Day{Enter}");
    if (pause) await new Promise((r) => setTimeout(r, pause));
    keyboard("{Enter}");
    const renamed = await screen.findByRole("textbox", { name: "Name of Rainy Day" });
    expect((await account(db, 2))!.name).toBe("Rainy Day");
    await waitFor(() => expect(document.activeElement).toBe(renamed));
    fireEvent.blur(renamed);
    fireEvent.keyDown(window, { key: "z", ctrlKey: true });
    expect(await screen.findByText("Undid: Change")).toBeTruthy();
    await waitFor(async () => expect((await account(db, 2))!.name).toBe("Savings"));
  });

  it("quotes a long account name cut short in its refusals, keeping their advice whole", async () => {
    const long = `Joint ${"x".repeat(400)}`;
    const db = await openUiDb();
    await db.run("INSERT INTO accounts (id, name, type, currency) VALUES (1, ?, 'checking', 'USD'), (2, 'Savings', 'savings', 'USD')", [long]);
    await db.exec("INSERT INTO transactions (id, account_id, date, amount) VALUES (1, 1, '2025-01-02', 1234)");
    await openSettings(db);
    const shown = `"Joint ${"x".repeat(25)}…"`;
    const savings = screen.getByRole("textbox", { name: "Name of Savings" });
    fireEvent.change(savings, { target: { value: long.toUpperCase() } });
    fireEvent.blur(savings);
    expect(await toast()).toBe(`An account named ${shown} already exists`);
    fireEvent.change(screen.getByRole("combobox", { name: `Currency of ${long}` }), { target: { value: "JPY" } });
    await waitFor(() =>
      expect(screen.getByRole("status").textContent).toBe(
        `The currency of ${shown} cannot change from USD to JPY: its amounts are kept with 2 decimal places and JPY has 0. ` +
          "Open a new JPY account and transfer to it instead.",
      ),
    );
    expect(await account(db, 1)).toEqual({ name: long, type: "checking", currency: "USD", closed: 0 });
  });

  it("changes the base currency, warns of currencies without a rate, and adds and deletes rates", async () => {
    const db = await books();
    await db.run("UPDATE accounts SET currency = 'EUR' WHERE id = 2");
    await openSettings(db);
    expect(screen.getByText("No exchange rate yet for EUR: amounts are counted 1:1 until you add one.")).toBeTruthy();
    expect(screen.getByRole("columnheader", { name: "1 unit = USD" })).toBeTruthy();

    const add = (date: string, rate: string) => {
      fireEvent.change(screen.getByRole("combobox", { name: "Rate currency" }), { target: { value: "EUR" } });
      fireEvent.change(screen.getByRole("textbox", { name: "Rate date" }), { target: { value: date } });
      fireEvent.change(screen.getByRole("textbox", { name: "Rate" }), { target: { value: rate } });
      fireEvent.click(screen.getByRole("button", { name: "Add rate" }));
    };
    add("2025-13-01", "1.08");
    expect(await toast()).toBe("Enter a valid date");
    add("3/15/2025", "1,08,50");
    expect(await screen.findByText("Could not read “1,08,50” as a number")).toBeTruthy();
    add("3/15/2025", "0");
    expect(await screen.findByText("Exchange rate must be positive")).toBeTruthy();
    // A decimal comma reads as the amount fields read it.
    add("3/15/2025", "1,0850");
    await screen.findByRole("button", { name: "Delete rate EUR 2025-03-15" });
    expect(await db.query("SELECT * FROM fx_rates")).toEqual([{ currency: "EUR", date: "2025-03-15", rate: 1.085 }]);
    expect((screen.getByRole("textbox", { name: "Rate" }) as HTMLInputElement).value).toBe("");
    expect((screen.getByRole("textbox", { name: "Rate date" }) as HTMLInputElement).value).toBe("3/15/2025");
    await waitFor(() => expect(screen.queryByText(/No exchange rate yet/)).toBeNull());

    fireEvent.click(screen.getByRole("button", { name: "Delete rate EUR 2025-03-15" }));
    expect(await screen.findByText(/No exchange rate yet for EUR/)).toBeTruthy();
    expect(await db.query("SELECT * FROM fx_rates")).toEqual([]);

    // Enter in the rate field adds it as the button does.
    fireEvent.change(screen.getByRole("textbox", { name: "Rate" }), { target: { value: "1.09" } });
    fireEvent.keyDown(screen.getByRole("textbox", { name: "Rate" }), { key: "Enter" });
    await screen.findByRole("button", { name: "Delete rate EUR 2025-03-15" });
    expect(await db.query("SELECT * FROM fx_rates")).toEqual([{ currency: "EUR", date: "2025-03-15", rate: 1.09 }]);
    fireEvent.click(screen.getByRole("button", { name: "Delete rate EUR 2025-03-15" }));
    await waitFor(async () => expect(await db.query("SELECT * FROM fx_rates")).toEqual([]));

    fireEvent.change(screen.getByLabelText(/^Base currency for reports and totals/), { target: { value: "GBP" } });
    expect(await screen.findByRole("columnheader", { name: "1 unit = GBP" })).toBeTruthy();
    expect((await db.get<{ value: string }>("SELECT value FROM meta WHERE key = 'base_currency'"))!.value).toBe("GBP");
  });

  // Keys typed into the entry row while its save runs are the next rate's: neither run on after the last nor wiped.
  // The tick box shows each press at once: Space twice at once closes the account and opens it again, instead of
  // closing it twice from the box still shown empty.
  it("closes an account on Space and opens it again on a second Space pressed at once", async () => {
    const db = await books();
    await openSettings(db);
    const box = screen.getByRole("checkbox", { name: "Savings closed" }) as HTMLInputElement;
    box.focus();
    keyboard("{Space}");
    expect(box.checked).toBe(true);
    keyboard("{Space}");
    expect(box.checked).toBe(false);
    await act(() => new Promise((r) => setTimeout(r, 100)));
    await waitFor(async () => expect((await account(db, 2))!.closed).toBe(0));
    expect((screen.getByRole("checkbox", { name: "Savings closed" }) as HTMLInputElement).checked).toBe(false);
    keyboard("{Space}");
    await waitFor(async () => expect((await account(db, 2))!.closed).toBe(1));
    expect((screen.getByRole("checkbox", { name: "Savings closed" }) as HTMLInputElement).checked).toBe(true);
    // Undone, the box shows the stored flag, not the press.
    fireEvent.keyDown(box, { key: "z", ctrlKey: true });
    await waitFor(async () => expect((await account(db, 2))!.closed).toBe(0));
    await waitFor(() => expect((screen.getByRole("checkbox", { name: "Savings closed" }) as HTMLInputElement).checked).toBe(false));
  });

  it("keeps a rate typed straight after Enter while the one before is saved, and adds it with the next Enter", async () => {
    const db = await books();
    await openSettings(db);
    fireEvent.change(screen.getByRole("combobox", { name: "Rate currency" }), { target: { value: "EUR" } });
    fireEvent.change(screen.getByRole("textbox", { name: "Rate date" }), { target: { value: "3/15/2025" } });
    const rate = screen.getByRole("textbox", { name: "Rate" }) as HTMLInputElement;
    rate.focus();
    keyboard("1.08{Enter}1.09");
    await waitFor(async () => expect(await db.query("SELECT rate FROM fx_rates")).toEqual([{ rate: 1.08 }]));
    await act(() => new Promise((r) => setTimeout(r, 50)));
    expect(rate.value).toBe("1.09");
    keyboard("{Enter}");
    await waitFor(async () => expect(await db.query("SELECT rate FROM fx_rates")).toEqual([{ rate: 1.09 }]));
    expect(rate.value).toBe("");
  });

  // An entry refused and the next one typed straight on: the refused entry stays whole with the focus in the field to
  // correct, and the keys typed after it are shown under it, never run into it nor taken as an entry of their own.
  // A rule or a rate refused by the books after the row emptied comes back whole, what was typed since shown.
  it.each([
    ["a rate the row refuses", "Rate", "1.o8{Enter}1.09{Enter}", null, "1.o8", "Could not read “1.o8” as a number · Typed after this, not entered: 1.09"],
    ["a rule the row refuses", "Rename to", "Shell{Enter}Fuel{Enter}", null, "", "A rule needs some text to match · Typed after this, not entered: Fuel"],
    ["a rule the books refuse", "Rule text", "AMZN{Enter}SBUX", "DROP TABLE rules", "AMZN", "no such table: rules · Typed after this, not entered: SBUX"],
  ])("keeps %s whole with the keys typed straight on held under it", async (_case, start, keys, broken, kept, said) => {
    const db = await books();
    await openSettings(db);
    if (broken) await db.exec(broken);
    const field = screen.getByRole("textbox", { name: start }) as HTMLInputElement;
    field.focus();
    keyboard(keys);
    const line = await screen.findByText(/Typed after this, not entered/);
    expect(line.closest(".refusal")!.textContent).toMatch(said);
    const fault = document.activeElement as HTMLInputElement;
    expect([fault.getAttribute("aria-label"), fault.value]).toEqual([start === "Rename to" ? "Rule text" : start, kept]);
    if (start === "Rename to") expect(field.value).toBe("Shell");
    if (!broken) expect([...(await db.query("SELECT * FROM fx_rates")), ...(await db.query("SELECT * FROM rules"))]).toEqual([]);
  });

  it("takes the Enter that added a rate, pressed again 200 ms later, as the same press: no refusal of an empty rate", async () => {
    const db = await books();
    await openSettings(db);
    const rate = screen.getByRole("textbox", { name: "Rate" }) as HTMLInputElement;
    rate.focus();
    keyboard("1.08{Enter}");
    await waitFor(async () => expect(await db.query("SELECT rate FROM fx_rates")).toHaveLength(1));
    await act(() => new Promise((r) => setTimeout(r, 200)));
    keyboard("{Enter}");
    await act(() => new Promise((r) => setTimeout(r, 100)));
    expect(screen.queryByRole("status")).toBeNull();
  });

  it("lists the first six rates, newest first per currency, until all are asked for", async () => {
    const db = await books();
    for (let month = 1; month <= 6; month++) await setFxRate(db, "EUR", `2025-0${month}-01`, 1 + month / 100);
    await setFxRate(db, "CAD", "2025-01-01", 0.7);
    await openSettings(db);
    const more = await screen.findByRole("button", { name: "Show all 7 rates" });
    expect(rateRows()).toEqual([
      "CAD2025-01-010.7Delete",
      ...[6, 5, 4, 3, 2].map((m) => `EUR2025-0${m}-011.0${m}Delete`),
    ]);
    expect(more.closest("tr")!.nextElementSibling!.textContent).toMatch(/^CAD/);
    fireEvent.click(more);
    expect(rateRows()).toHaveLength(7);
    expect(screen.queryByRole("button", { name: /^Show all/ })).toBeNull();
  });
});
