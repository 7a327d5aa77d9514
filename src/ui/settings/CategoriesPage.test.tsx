// @vitest-environment happy-dom
import { cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import type { Db } from "../../core/db/db";
import { categoryNameHasSeparator } from "../../books/categories";
import { keyboard } from "../../testing/keyboard";
import { openUiDb, renderShell } from "../../testing/ui";

afterEach(cleanup);

async function books(): Promise<Db> {
  const db = await openUiDb();
  await db.exec(`INSERT INTO accounts (id, name, type) VALUES (1, 'Checking', 'checking');
    INSERT INTO categories (id, name, parent_id, is_income) VALUES (1, 'Auto', NULL, 0), (2, 'Fuel', 1, 0),
      (3, 'Salary', NULL, 1), (4, 'Repairs', 1, 0);
    INSERT INTO transactions (id, account_id, date, amount) VALUES (1, 1, '2025-01-02', -500), (2, 1, '2025-01-03', -700),
      (3, 1, '2025-01-04', -900);
    INSERT INTO splits (txn_id, category_id, amount) VALUES (1, 2, -500), (2, 2, -700), (3, 1, -900);`);
  return db;
}

async function openCategories(db: Db) {
  renderShell(db);
  fireEvent.click(await screen.findByRole("button", { name: "Categories" }));
  await screen.findByRole("heading", { level: 1, name: "Categories" });
}

const rows = () =>
  screen.getAllByRole("row").slice(1).map((r) => {
    const [name, type, count] = [...r.querySelectorAll("td")].map((td) => td.textContent);
    return `${name} ${type} ${count} ${(r.firstElementChild as HTMLElement).style.paddingLeft}`;
  });
const rowOf = (name: string) => screen.getByRole("cell", { name }).closest("tr")!;
const paths = async (db: Db) => (await db.query<{ name: string }>("SELECT name FROM categories ORDER BY id")).map((r) => r.name);

describe("the categories screen", () => {
  it("lists the tree in path order with direct counts, and adds only the missing levels of a path", async () => {
    const db = await books();
    await openCategories(db);
    await waitFor(() =>
      expect(rows()).toEqual(["Auto Expense 1 8px", "Fuel Expense 2 26px", "Repairs Expense 0 26px", "Salary Income 0 8px"]),
    );

    const field = screen.getByRole("textbox", { name: "New category" });
    const add = screen.getByRole("button", { name: "Add" });
    expect(add.hasAttribute("disabled")).toBe(true);
    fireEvent.change(field, { target: { value: "Auto:Parking" } });
    fireEvent.click(add);
    await screen.findByRole("cell", { name: "Parking" });
    expect((field as HTMLInputElement).value).toBe("");
    fireEvent.change(field, { target: { value: "auto:parking" } });
    fireEvent.keyDown(field, { key: "Enter" });
    await waitFor(() => expect((field as HTMLInputElement).value).toBe(""));
    fireEvent.change(field, { target: { value: " : " } });
    fireEvent.keyDown(field, { key: "Enter" });
    expect((await screen.findByRole("status")).textContent).toBe("Empty category");
    // The notice renders on its own, so it may show a render before the field is cleared.
    await waitFor(() => expect((field as HTMLInputElement).value).toBe(""));
    expect(await paths(db)).toEqual(["Auto", "Fuel", "Salary", "Repairs", "Parking"]);
  });

  it("renames in place with Enter, leaves with Escape, and deletes a subtree leaving its rows uncategorised", async () => {
    const db = await books();
    await openCategories(db);
    fireEvent.doubleClick(screen.getByRole("cell", { name: "Fuel" }));
    const field = screen.getByRole("textbox", { name: "New name of Auto:Fuel" });
    fireEvent.change(field, { target: { value: " Gas " } });
    fireEvent.keyDown(field, { key: "Enter" });
    await screen.findByRole("cell", { name: "Gas" });
    expect(screen.queryByRole("textbox", { name: /^New name/ })).toBeNull();

    fireEvent.click(within(rowOf("Repairs")).getByRole("button", { name: "Rename" }));
    fireEvent.change(screen.getByRole("textbox", { name: "New name of Auto:Repairs" }), { target: { value: "gas" } });
    fireEvent.keyDown(screen.getByRole("textbox", { name: "New name of Auto:Repairs" }), { key: "Enter" });
    expect((await screen.findByRole("status")).textContent).toBe("A category with that name already exists at that place");
    expect(screen.getByRole("cell", { name: "Repairs" })).toBeTruthy();
    fireEvent.click(within(rowOf("Salary")).getByRole("button", { name: "Rename" }));
    fireEvent.keyDown(screen.getByRole("textbox", { name: "New name of Salary" }), { key: "Escape" });
    expect(screen.getByRole("cell", { name: "Salary" })).toBeTruthy();
    expect(await paths(db)).toEqual(["Auto", "Gas", "Salary", "Repairs"]);

    const del = within(rowOf("Auto")).getByRole("button", { name: "Delete" });
    expect(del.getAttribute("title")).toBe("Transactions become uncategorized");
    fireEvent.click(del);
    await waitFor(() => expect(rows()).toEqual(["Salary Income 0 8px"]));
    expect(await db.query("SELECT category_id FROM splits")).toEqual([{ category_id: null }, { category_id: null }, { category_id: null }]);
  });

  // Renamed from the keyboard, the field goes: the focus goes back to the row's Rename (wherever the new name sorts),
  // not to the page's body, and the Enter that stored the name, pressed twice, opens no rename again.
  it.each([
    ["Enter stores", "Gas{Enter}", "Gas"],
    ["Enter pressed twice", "Gas{Enter}{Enter}", "Gas"],
    ["Escape leaves", "Gas{Escape}", "Fuel"],
  ])("hands the focus back to the row's Rename when the field goes: %s", async (_case, keys, stored) => {
    const db = await books();
    await openCategories(db);
    const rename = within(await waitFor(() => rowOf("Fuel"))).getByRole("button", { name: "Rename" });
    rename.focus();
    keyboard("{Enter}");
    const field = screen.getByRole("textbox", { name: "New name of Auto:Fuel" });
    expect(document.activeElement).toBe(field);
    (field as HTMLInputElement).select();
    keyboard(keys);
    await waitFor(async () => expect(await paths(db)).toContain(stored));
    await screen.findByRole("cell", { name: stored });
    expect(screen.queryByRole("textbox", { name: /^New name of/ })).toBeNull();
    expect(document.activeElement).toBe(within(rowOf(stored)).getByRole("button", { name: "Rename" }));
  });
});

describe("category names and the path separator", () => {
  it.each([
    ["Personal:Gifts", categoryNameHasSeparator],
    ["Auto:Gas", categoryNameHasSeparator],
    [":", categoryNameHasSeparator],
    ["   ", "Empty category"],
  ])("refuses the rename of Fuel to %j and keeps the name", async (typed, said) => {
    const db = await books();
    await openCategories(db);
    fireEvent.doubleClick(screen.getByRole("cell", { name: "Fuel" }));
    const field = screen.getByRole("textbox", { name: "New name of Auto:Fuel" });
    fireEvent.change(field, { target: { value: typed } });
    fireEvent.keyDown(field, { key: "Enter" });
    expect((await screen.findByRole("status")).textContent).toBe(said);
    expect(await paths(db)).toEqual(["Auto", "Fuel", "Salary", "Repairs"]);
  });

  it("draws a category by the parents it has, whatever its name holds", async () => {
    const db = await books();
    // A top-level name with a colon, as an earlier rename could store it: it sorts among Auto's children.
    await db.exec("INSERT INTO categories (id, name, parent_id, is_income) VALUES (5, 'Auto:Toll', NULL, 0)");
    await openCategories(db);
    await waitFor(() =>
      expect(rows()).toEqual([
        "Auto Expense 1 8px", "Fuel Expense 2 26px", "Repairs Expense 0 26px", "Auto:Toll Expense 0 8px", "Salary Income 0 8px",
      ]),
    );
  });

  // A list of categories typed one after another, Enter after each, as fast as keys come and with a pause.
  it.each([
    ["at once", 0],
    ["with a pause", 150],
  ])("adds each category typed straight after the Enter of the one before, %s", async (_name, ms) => {
    const db = await books();
    await openCategories(db);
    const field = screen.getByRole("textbox", { name: "New category" });
    field.focus();
    keyboard("Auto:Parking{Enter}");
    if (ms) await new Promise((r) => setTimeout(r, ms));
    keyboard("Gifts{Enter}");
    await waitFor(async () => expect(await paths(db)).toEqual(["Auto", "Fuel", "Salary", "Repairs", "Parking", "Gifts"]));
    expect((field as HTMLInputElement).value).toBe("");
  });
});
