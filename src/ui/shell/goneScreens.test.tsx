// @vitest-environment happy-dom
// A screen whose account is taken out of the books under it (here by Ctrl+Z of
// the step that made it) goes to a screen that exists.
import { cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { createAccount } from "../../books/accounts";
import { openUiDb, renderShell } from "../../testing/ui";

afterEach(cleanup);

async function addAccount(name: string, type: string) {
  fireEvent.click(screen.getByRole("button", { name: "+ Add account" }));
  const dialog = await screen.findByRole("dialog", { name: "Add account" });
  fireEvent.change(within(dialog).getByLabelText("Name"), { target: { value: name } });
  fireEvent.change(within(dialog).getByLabelText("Type"), { target: { value: type } });
  fireEvent.click(within(dialog).getByRole("button", { name: "Add" }));
  await screen.findByRole("button", { name: new RegExp(`^${name}`) });
}

const sidebarButton = (name: string) =>
  within(document.querySelector<HTMLElement>("nav.accounts")!).getByRole("button", { name: new RegExp(`^${name}`) });

const forecastOption = (name: string) =>
  [...document.querySelectorAll<HTMLOptionElement>('select[aria-label="Forecast account"] option')].find((o) => o.textContent === name)!.value;

describe("a screen whose account is gone", () => {
  it.each([
    { type: "credit", open: [], shows: "Visa", then: { heading: "Checking" } },
    { type: "investment", open: [], shows: "Visa", then: { heading: "Portfolio", text: "No investment accounts yet." } },
    { type: "loan", open: ["Amortization…"], shows: "Visa — amortization", then: { heading: "Loan calculator" } },
  ])("leaves the $type account's screen for one that exists after its undo", async ({ type, open, shows, then }) => {
    const db = await openUiDb();
    await createAccount(db, { name: "Checking", type: "checking" });
    renderShell(db);
    await screen.findByRole("heading", { level: 1, name: "Checking" });
    await addAccount("Visa", type);
    fireEvent.click(sidebarButton("Visa"));
    for (const button of open) fireEvent.click(await screen.findByRole("button", { name: button }));
    await screen.findByRole("heading", { level: 1, name: shows });

    fireEvent.keyDown(window, { key: "z", ctrlKey: true });
    expect((await screen.findByRole("status")).textContent).toBe("Undid: Add account");
    expect(await screen.findByRole("heading", { level: 1, name: then.heading })).toBeTruthy();
    if (then.text) expect(await screen.findByText(then.text)).toBeTruthy();
    expect(screen.queryByRole("heading", { level: 1, name: shows })).toBeNull();
  });
});

describe("a screen's chosen account that is gone", () => {
  it("forecasts all accounts again once the chosen one is undone", async () => {
    const db = await openUiDb();
    await createAccount(db, { name: "Checking", type: "checking", openingBalance: 12345, openingDate: "2025-01-02" });
    renderShell(db);
    await screen.findByRole("heading", { level: 1, name: "Checking" });
    await addAccount("Visa", "credit");
    fireEvent.click(screen.getByRole("button", { name: "Cash-flow forecast" }));
    const choice = (await screen.findByRole("combobox", { name: "Forecast account" })) as HTMLSelectElement;
    fireEvent.change(choice, { target: { value: String(forecastOption("Visa")) } });
    await waitFor(() => expect(choice.value).not.toBe("0"));
    const today = () => screen.getByText("Today").nextElementSibling?.textContent;
    await waitFor(() => expect(today()).toBe("$0.00"));

    fireEvent.keyDown(window, { key: "z", ctrlKey: true });
    expect((await screen.findByRole("status")).textContent).toBe("Undid: Add account");
    await waitFor(() => expect(within(choice).queryByRole("option", { name: "Visa" })).toBeNull());
    expect(choice.value).toBe("0");
    await waitFor(() => expect(today()).toBe("$123.45"));
  });
});

describe("a register row that is gone while it is open", () => {
  it("leaves the register's keys and clicks to the rows that stand after a redo takes the edited row away", async () => {
    const db = await openUiDb();
    const id = await createAccount(db, { name: "Checking", type: "checking" });
    await db.exec(
      `INSERT INTO transactions (id, account_id, date, memo, amount) VALUES (1, ${id}, '2025-01-01', 'row 1', -100), (2, ${id}, '2025-01-02', 'row 2', -200), (3, ${id}, '2025-01-03', 'row 3', -300)`,
    );
    await db.exec("INSERT INTO splits (txn_id, amount) SELECT id, amount FROM transactions");
    renderShell(db);
    await screen.findByText("row 3");
    const box = document.querySelector<HTMLElement>(".rows")!;
    const selected = () => document.querySelector(".rows .row.sel")?.textContent ?? "";
    fireEvent.keyDown(box, { key: "ArrowDown" });
    fireEvent.keyDown(box, { key: "Delete" });
    const dialog = await screen.findByRole("dialog", { name: "Delete transaction?" });
    fireEvent.click(within(dialog).getByRole("button", { name: "Delete" }));
    await waitFor(() => expect(screen.queryByText("row 3")).toBeNull());
    fireEvent.keyDown(window, { key: "z", ctrlKey: true });
    fireEvent.doubleClick(await screen.findByText("row 3"));
    await screen.findByDisplayValue("row 3");

    fireEvent.keyDown(window, { key: "y", ctrlKey: true });
    expect((await screen.findByRole("status")).textContent).toBe("Redid: Delete transaction");
    await waitFor(() => expect(screen.queryByText("row 3")).toBeNull());
    fireEvent.keyDown(box, { key: "ArrowDown" });
    expect(selected()).toContain("row 2");
    fireEvent.click(screen.getByText("row 1"));
    expect(selected()).toContain("row 1");
    expect(document.querySelector(".rows .editing")).toBeNull();
  });
});

describe("a form's chosen category that is gone", () => {
  it("adds an import rule without the category an undo took away, rather than failing on it", async () => {
    const db = await openUiDb();
    await createAccount(db, { name: "Checking", type: "checking" });
    renderShell(db);
    fireEvent.click(await screen.findByRole("button", { name: "Categories" }));
    fireEvent.change(await screen.findByRole("textbox", { name: "New category" }), { target: { value: "Gifts" } });
    fireEvent.click(screen.getByRole("button", { name: "Add" }));
    await screen.findByRole("cell", { name: "Gifts" });
    fireEvent.click(screen.getByRole("button", { name: "Settings" }));
    const choice = (await screen.findByRole("combobox", { name: "Rule category" })) as HTMLSelectElement;
    const gifts = await within(choice).findByRole("option", { name: "Gifts" });
    fireEvent.change(choice, { target: { value: (gifts as HTMLOptionElement).value } });
    fireEvent.change(screen.getByRole("textbox", { name: "Rule text" }), { target: { value: "FLORIST" } });

    fireEvent.keyDown(window, { key: "z", ctrlKey: true });
    expect((await screen.findByRole("status")).textContent).toBe("Undid: Change");
    await waitFor(() => expect(within(choice).queryByRole("option", { name: "Gifts" })).toBeNull());
    expect(choice.value).toBe("");
    fireEvent.click(screen.getByRole("button", { name: "Add rule" }));
    await waitFor(async () => expect(await db.query("SELECT pattern, category_id FROM rules")).toEqual([{ pattern: "FLORIST", category_id: null }]));
  });
});
