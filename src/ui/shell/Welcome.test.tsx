// @vitest-environment happy-dom
import { cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import type { AccountType } from "../../books/accounts";
import type { Db } from "../../core/db/db";
import { todayIso } from "../../money/dates";
import { keyboard } from "../../testing/keyboard";
import { openUiDb, renderShell } from "../../testing/ui";
import { nameRequired, readAccountForm, unreadableAmount, unreadableDate } from "./accountForm";

afterEach(cleanup);

const form = { name: "Card", type: "checking" as AccountType, balance: "", date: "", currency: "USD" };

describe("the add-account form", () => {
  it.each([
    ["a debt typed positive", { type: "credit", balance: "250.00" }, -25000, "2025-06-30"],
    ["a debt typed negative", { type: "credit", balance: "-250.00" }, -25000, "2025-06-30"],
    ["an asset keeps its sign", { type: "asset", balance: "-100" }, -10000, "2025-06-30"],
    ["an empty balance", { balance: "  " }, 0, "2025-06-30"],
    ["a date in month-day-year order", { balance: "1,000", date: "3/15/2025" }, 100000, "2025-03-15"],
    ["yen have no minor digits", { balance: "1234", currency: "JPY" }, 1234, "2025-06-30"],
  ] as const)("%s", (_name, over, openingBalance, openingDate) => {
    const read = readAccountForm({ ...form, ...over }, "2025-06-30");
    expect(read).toMatchObject({ openingBalance, openingDate });
    expect(Object.is(read.openingBalance, -0)).toBe(false);
  });

  it.each([
    ["a blank name", { name: " " }, nameRequired],
    ["a balance that is no amount", { balance: "12abc" }, unreadableAmount("Opening balance")],
    ["an amount owed that is no amount", { type: "loan", balance: "lots" }, unreadableAmount("Amount owed")],
    ["a date that is no date", { date: "2025-13-01" }, unreadableDate("As of")],
    ["a date with more typed after it", { date: "2025-03-1501" }, unreadableDate("As of")],
  ] as const)("refuses %s", (_name, over, message) => {
    expect(() => readAccountForm({ ...form, ...over })).toThrow(message);
  });
});

async function openings(db: Db) {
  return db.query<{ name: string; amount: number; date: string }>(
    "SELECT a.name, t.amount, t.date FROM accounts a LEFT JOIN transactions t ON t.account_id = a.id ORDER BY a.id",
  );
}

async function fillDialog(fields: Record<string, string>) {
  const dialog = await screen.findByRole("dialog", { name: "Add account" });
  for (const [label, value] of Object.entries(fields)) {
    const field = within(dialog).getByLabelText(label);
    fireEvent.change(field, { target: { value } });
  }
  fireEvent.click(within(dialog).getByRole("button", { name: "Add" }));
  return dialog;
}

describe("the welcome screen and the add-account dialog", () => {
  it("offers the importers, a fresh start and the main currency", async () => {
    const db = await openUiDb();
    renderShell(db);
    await screen.findByRole("heading", { name: "Welcome to Brackwin" });
    expect(screen.getByText("Your money, in one file on this computer. No account, no cloud, no subscription.")).toBeTruthy();
    fireEvent.change(screen.getByRole("combobox", { name: "Main currency" }), { target: { value: "EUR" } });
    await waitFor(async () =>
      expect((await db.get<{ value: string }>("SELECT value FROM meta WHERE key = 'base_currency'"))?.value).toBe("EUR"),
    );
    fireEvent.click(screen.getByRole("button", { name: /^Import from Microsoft Money or a bank/ }));
    expect(await screen.findByRole("heading", { level: 1, name: "Import" })).toBeTruthy();
  });

  it("fills the file with demo data as one step that one undo takes back", async () => {
    const db = await openUiDb();
    renderShell(db);
    fireEvent.click(await screen.findByRole("button", { name: /^Explore with demo data/ }));
    await screen.findByRole("heading", { level: 1, name: "Chase Checking" });
    expect((await db.get<{ n: number }>("SELECT COUNT(*) AS n FROM accounts"))!.n).toBe(9);
    fireEvent.keyDown(window, { key: "z", ctrlKey: true });
    expect(await screen.findByText("Undid: Demo data")).toBeTruthy();
    await screen.findByRole("heading", { name: "Welcome to Brackwin" });
    expect(await db.query("SELECT id FROM accounts UNION ALL SELECT id FROM transactions")).toEqual([]);
  });

  // The demo takes a while to write, and the button stays under the pointer and the focus meanwhile.
  it.each([
    ["Enter pressed twice", () => keyboard("{Enter}{Enter}")],
    ["a double click", (b: HTMLElement) => (fireEvent.click(b, { detail: 1 }), fireEvent.click(b, { detail: 2 }))],
  ])("writes the demo data once for %s", async (_case, twice) => {
    const db = await openUiDb();
    renderShell(db);
    const demo = await screen.findByRole("button", { name: /^Explore with demo data/ });
    demo.focus();
    twice(demo);
    await screen.findByRole("heading", { level: 1, name: "Chase Checking" });
    await new Promise((r) => setTimeout(r, 300));
    expect((await db.get<{ n: number }>("SELECT COUNT(*) AS n FROM accounts"))!.n).toBe(9);
    expect(screen.queryByRole("status")?.textContent ?? null).toBeNull();
  });

  it("refuses a typed balance or date it cannot read, keeping the dialog and writing nothing", async () => {
    const db = await openUiDb();
    renderShell(db);
    fireEvent.click(await screen.findByRole("button", { name: /^Start fresh/ }));
    const dialog = await fillDialog({ Name: "Visa", Type: "credit", "Amount owed": "two fifty" });
    expect((await screen.findByRole("status")).textContent).toBe('"Amount owed" cannot be read as an amount');
    fireEvent.change(within(dialog).getByLabelText("Amount owed"), { target: { value: "250" } });
    fireEvent.change(within(dialog).getByLabelText("As of"), { target: { value: "tomorrow" } });
    fireEvent.click(within(dialog).getByRole("button", { name: "Add" }));
    expect(await screen.findByText('"As of" cannot be read as a date')).toBeTruthy();
    expect(screen.getByRole("dialog", { name: "Add account" })).toBeTruthy();
    expect(await openings(db)).toEqual([]);

    fireEvent.change(within(dialog).getByLabelText("As of"), { target: { value: "" } });
    fireEvent.click(within(dialog).getByRole("button", { name: "Add" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(await openings(db)).toEqual([{ name: "Visa", amount: -25000, date: todayIso() }]);
  });
});
