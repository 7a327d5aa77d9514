// @vitest-environment happy-dom
import { cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { createAccount } from "../../books/accounts";
import { setFxRate } from "../../books/fx";
import { saveTransaction } from "../../books/transactions";
import { ensureCategoryPath } from "../../books/categories";
import type { Db } from "../../core/db/db";
import { todayIso, addDays, addMonths } from "../../money/dates";
import { openUiDb, renderShell } from "../../testing/ui";
import { steppedDate } from "./useEditorKeys";

afterEach(cleanup);

interface Books {
  db: Db;
  checking: number;
  savings: number;
  euro: number;
}

async function books(): Promise<Books> {
  const db = await openUiDb();
  const checking = await createAccount(db, { name: "Checking", type: "checking" });
  const savings = await createAccount(db, { name: "Savings", type: "savings" });
  const euro = await createAccount(db, { name: "Euro", type: "savings", currency: "EUR" });
  await setFxRate(db, "EUR", "2000-01-01", 1.1);
  return { db, checking, savings, euro };
}

// The new-transaction row of the register on screen.
async function newRow() {
  await screen.findByRole("heading", { level: 1, name: "Checking" });
  return screen.getByPlaceholderText("New transaction — payee").closest(".editing") as HTMLElement;
}

function type(row: HTMLElement, fields: Record<string, string>) {
  for (const [label, value] of Object.entries(fields))
    fireEvent.change(within(row).getByLabelText(label), { target: { value } });
}

const enter = (row: HTMLElement) => fireEvent.keyDown(within(row).getByLabelText("Payee"), { key: "Enter" });

/** Makes the shell's transactions wait until released, as a slow save on a busy machine does. */
function holdSaves(db: Db): () => void {
  let release!: () => void;
  const held = new Promise<void>((r) => (release = r));
  const tx = db.tx.bind(db);
  db.tx = ((fn, label) => tx(async (t) => (await held, fn(t)), label)) as Db["tx"];
  return release;
}

async function rowsOf(db: Db, accountId: number) {
  return db.query<{ id: number; date: string; amount: number; memo: string | null }>(
    "SELECT id, date, amount, memo FROM transactions WHERE account_id = ? ORDER BY id",
    [accountId],
  );
}

async function splitsOf(db: Db, accountId: number) {
  return db.query<{ amount: number; category: string | null; transfer: number | null }>(
    `SELECT s.amount, c.name AS category, s.transfer_account_id AS transfer FROM all_splits s
       JOIN transactions t ON t.id = s.txn_id LEFT JOIN categories c ON c.id = s.category_id
     WHERE t.account_id = ? ORDER BY s.id`,
    [accountId],
  );
}

describe("entering a transaction", () => {
  const year = new Date().getFullYear();
  it.each([
    ["a date without a year is this year's", { Date: "3/15", Payment: "12.50" }, `${year}-03-15`, -1250],
    ["a deposit in parentheses is money out", { Date: "2025-01-02", Deposit: "(5)" }, "2025-01-02", -500],
    ["a payment with a currency sign", { Date: "1/2/2025", Payment: "$1,234.56" }, "2025-01-02", -123456],
  ])("%s", async (_name, fields, date, amount) => {
    const b = await books();
    renderShell(b.db);
    const row = await newRow();
    type(row, { Payee: "Corner Shop", ...fields });
    enter(row);
    await screen.findByText("Corner Shop");
    expect(await rowsOf(b.db, b.checking)).toEqual([expect.objectContaining({ date, amount })]);
  });

  it.each([
    ["an amount it cannot read", { Payment: "12,50,1x" }, "Can't read the amount “12,50,1x”. Type a number such as 12.50"],
    ["a transfer to no account", { Payment: "5", Category: "[Nope]" }, 'No account named "Nope"'],
    // A long paste is repeated cut short, so that the advice after it stays whole in the notice.
    ["a pasted amount 400 characters long", { Payment: `${"1".repeat(390)}abcdefghij` }, `Can't read the amount “${"1".repeat(31)}…”. Type a number such as 12.50`],
    ["a transfer to a long name", { Payment: "5", Category: `[${"N".repeat(400)}]` }, `No account named "${"N".repeat(31)}…"`],
    ["no date", { Date: "someday", Payment: "5" }, "Enter a valid date"],
  ])("refuses %s with a clear message and writes nothing", async (_name, fields, message) => {
    const b = await books();
    renderShell(b.db);
    const row = await newRow();
    type(row, { Payee: "Corner Shop", ...fields });
    enter(row);
    expect((await screen.findByRole("status")).textContent).toBe(message);
    expect(await rowsOf(b.db, b.checking)).toEqual([]);
    // The refused form comes back after the notice is drawn, a render or more later on a busy machine.
    await waitFor(() => expect((within(row).getByLabelText("Payee") as HTMLInputElement).value).toBe("Corner Shop"));
  });

  it.each([
    ["a second Enter", (row: HTMLElement) => enter(row)],
    ["a click on the row's button", (row: HTMLElement) => fireEvent.click(within(row).getByRole("button", { name: "Enter" }))],
  ])("saves the row once when %s comes while its save is on the way", async (_name, again) => {
    const b = await books();
    const release = holdSaves(b.db);
    renderShell(b.db);
    const row = await newRow();
    type(row, { Payee: "Corner Shop", Payment: "4" });
    enter(row);
    again(row);
    release();
    await screen.findAllByText("Corner Shop");
    await new Promise((r) => setTimeout(r, 200));
    expect(await rowsOf(b.db, b.checking)).toEqual([expect.objectContaining({ amount: -400 })]);
  });

  it("keeps what is typed into the next row while the previous row's save is on the way", async () => {
    const b = await books();
    const release = holdSaves(b.db);
    renderShell(b.db);
    const row = await newRow();
    type(row, { Date: "2025-01-02", Payee: "Corner Shop", Payment: "4" });
    enter(row);
    expect(document.activeElement).toBe(within(row).getByLabelText("Date"));
    type(row, { Payee: "Bakery", Memo: "rolls", Payment: "2.50" });
    release();
    await screen.findByText("Corner Shop");
    await new Promise((r) => setTimeout(r, 100));
    const value = (label: string) => (within(row).getByLabelText(label) as HTMLInputElement).value;
    expect([value("Date"), value("Payee"), value("Memo"), value("Payment")]).toEqual(["2025-01-02", "Bakery", "rolls", "2.50"]);
    expect(await rowsOf(b.db, b.checking)).toEqual([expect.objectContaining({ date: "2025-01-02", amount: -400, memo: null })]);
  });

  it("makes a transfer from a bracketed account name, any case", async () => {
    const b = await books();
    renderShell(b.db);
    const row = await newRow();
    type(row, { Payee: "Move", Category: "[savings]", Payment: "100" });
    enter(row);
    await screen.findByText("Move");
    expect(await splitsOf(b.db, b.checking)).toEqual([{ amount: -10000, category: null, transfer: b.savings }]);
    expect(await splitsOf(b.db, b.savings)).toEqual([{ amount: 10000, category: null, transfer: b.checking }]);
  });

  it("asks what arrived in another currency and records both amounts", async () => {
    const b = await books();
    renderShell(b.db);
    const row = await newRow();
    type(row, { Payee: "To euros", Category: "[Euro]", Payment: "100" });
    expect(within(row).getByText(/Amount arriving in Euro \(EUR\)/)).toBeTruthy();
    type(row, { "Transfer amount": "90" });
    enter(row);
    await screen.findByText("To euros");
    expect((await rowsOf(b.db, b.checking))[0]?.amount).toBe(-10000);
    expect((await rowsOf(b.db, b.euro))[0]?.amount).toBe(9000);
  });

  it("creates a new category path once for two lines, and keeps memo tags", async () => {
    const b = await books();
    renderShell(b.db);
    const row = await newRow();
    type(row, { Payee: "Garage", Payment: "30", Memo: "Dinner #trip #food" });
    fireEvent.click(within(row).getByTitle("Split"));
    type(row, { "Split 1 category": "Auto:Parking", "Split 1 amount": "-20", "Split 2 category": "Auto:Parking", "Split 2 amount": "-10" });
    expect(within(row).getByRole("button", { name: "— Split (2) —" })).toBeTruthy();
    enter(row);
    await screen.findByText("Garage");
    expect(await splitsOf(b.db, b.checking)).toEqual([
      { amount: -2000, category: "Parking", transfer: null },
      { amount: -1000, category: "Parking", transfer: null },
    ]);
    const parking = await b.db.query("SELECT id FROM categories WHERE name = 'Parking'");
    expect(parking).toHaveLength(1);
    expect((await rowsOf(b.db, b.checking))[0]?.memo).toBe("Dinner");
    const tags = await b.db.query<{ name: string }>("SELECT name FROM tags ORDER BY id");
    expect(tags.map((t) => t.name)).toEqual(["trip", "food"]);
    // Re-opened, the row shows its memo with the tags again.
    fireEvent.doubleClick(screen.getByText("Garage"));
    const edited = (await screen.findByDisplayValue("Dinner #trip #food")).closest(".editing") as HTMLElement;
    expect(within(edited).getByRole("button", { name: "Save" })).toBeTruthy();
    fireEvent.keyDown(within(edited).getByLabelText("Date"), { key: "Escape" });
    expect(screen.queryByRole("button", { name: "Save" })).toBeNull();
  });

  it("fills a known payee's last splits into the new row only", async () => {
    const b = await books();
    const food = await ensureCategoryPath(b.db, "Food");
    const home = await ensureCategoryPath(b.db, "Home");
    await saveTransaction(b.db, {
      accountId: b.checking, date: "2025-01-01", payee: "Market",
      splits: [{ categoryId: food, amount: -3000 }, { categoryId: home, amount: -1500 }],
    });
    renderShell(b.db);
    const row = await newRow();
    type(row, { Payee: "Market" });
    fireEvent.blur(within(row).getByLabelText("Payee"));
    expect(await within(row).findByRole("button", { name: "— Split (2) —" })).toBeTruthy();
    expect((within(row).getByLabelText("Split 1 category") as HTMLInputElement).value).toBe("Food");
    expect((within(row).getByLabelText("Payment") as HTMLInputElement).value).toBe("45.00");
    // Escape clears the new row.
    fireEvent.keyDown(within(row).getByLabelText("Payee"), { key: "Escape" });
    expect((within(row).getByLabelText("Payee") as HTMLInputElement).value).toBe("");
    expect(within(row).queryByRole("button", { name: /Split \(/ })).toBeNull();
  });
});

describe("date keys", () => {
  const today = todayIso();
  it.each([
    ["+", "2025-03-31", "2025-04-01"],
    ["=", "3/31/2025", "2025-04-01"],
    ["-", "2025-03-01", "2025-02-28"],
    ["PageUp", "2025-03-31", "2025-02-28"],
    ["PageDown", "2025-01-31", "2025-02-28"],
    ["t", "2025-03-01", today],
    ["T", "nonsense", today],
    ["+", "nonsense", addDays(today, 1)],
    ["PageDown", "", addMonths(today, 1)],
    ["x", "2025-03-01", undefined],
  ])("%s on %s gives %s", (key, text, expected) => {
    expect(steppedDate(key, text, today)).toBe(expected);
  });

  it("steps the date field without typing the key into it", async () => {
    const b = await books();
    renderShell(b.db);
    const row = await newRow();
    const date = within(row).getByLabelText("Date") as HTMLInputElement;
    fireEvent.change(date, { target: { value: "2025-03-31" } });
    fireEvent.keyDown(date, { key: "+" });
    expect(date.value).toBe("2025-04-01");
    fireEvent.keyDown(date, { key: "PageUp" });
    expect(date.value).toBe("2025-03-01");
  });
});

describe("the entry row's suggestions and keys", () => {
  const key = (el: HTMLElement, k: string) => fireEvent.keyDown(el, { key: k });
  const field = (row: HTMLElement, name: string) => within(row).getByRole("combobox", { name }) as HTMLInputElement;
  const options = (row: HTMLElement) => within(row).queryAllByRole("option").map((o) => o.textContent);

  it("takes a highlighted suggestion with Enter without saving, then Enter saves", async () => {
    const b = await books();
    await createAccount(b.db, { name: "Visa", type: "credit" });
    renderShell(b.db);
    const row = await newRow();
    type(row, { Payee: "Card", Payment: "12" });
    const cat = field(row, "Category");
    fireEvent.change(cat, { target: { value: "[Vi" } });
    expect(options(row)).toEqual(["[Visa]"]);
    key(cat, "ArrowDown");
    expect(cat.getAttribute("aria-activedescendant")).toBe(within(row).getByRole("option", { name: "[Visa]" }).id);
    key(cat, "Enter");
    expect(cat.value).toBe("[Visa]");
    expect(cat.getAttribute("aria-expanded")).toBe("false");
    expect(await rowsOf(b.db, b.checking)).toEqual([]);
    expect(await b.db.query("SELECT id FROM categories WHERE name LIKE '[%'")).toEqual([]);
    key(cat, "Enter");
    await screen.findByText("Card");
    expect(await splitsOf(b.db, b.checking)).toEqual([{ amount: -1200, category: null, transfer: expect.any(Number) }]);
  });

  it("closes the list on the first Escape and cancels the edit on the second", async () => {
    const b = await books();
    await saveTransaction(b.db, { accountId: b.checking, date: "2025-01-01", payee: "Market", splits: [{ amount: -100 }] });
    await saveTransaction(b.db, { accountId: b.checking, date: "2025-01-02", payee: "Marina", splits: [{ amount: -100 }] });
    renderShell(b.db);
    const row = await newRow();
    const payee = field(row, "Payee");
    await within(row).findByRole("button", { name: "Enter" });
    fireEvent.change(payee, { target: { value: "Mar" } });
    await waitFor(() => expect(options(row)).toEqual(["Marina", "Market"]));
    key(payee, "Escape");
    expect(options(row)).toEqual([]);
    expect(payee.value).toBe("Mar");
    key(payee, "Escape");
    expect(payee.value).toBe("");
  });

  it("moves with Up and Down, takes with Tab or a click", async () => {
    const b = await books();
    await saveTransaction(b.db, { accountId: b.checking, date: "2025-01-01", payee: "Market", splits: [{ amount: -100 }] });
    await saveTransaction(b.db, { accountId: b.checking, date: "2025-01-02", payee: "Marina", splits: [{ amount: -100 }] });
    renderShell(b.db);
    const row = await newRow();
    const payee = field(row, "Payee");
    fireEvent.change(payee, { target: { value: "mar" } });
    await waitFor(() => expect(options(row)).toHaveLength(2));
    key(payee, "ArrowUp"); // wraps to the last
    key(payee, "Tab");
    expect(payee.value).toBe("Market");
    fireEvent.change(payee, { target: { value: "mar" } });
    fireEvent.mouseDown(within(row).getByRole("option", { name: "Marina" }));
    expect(payee.value).toBe("Marina");
    expect(await rowsOf(b.db, b.checking)).toHaveLength(2);
  });

  it("does nothing on Enter in a new row nothing was typed into", async () => {
    const b = await books();
    renderShell(b.db);
    const row = await newRow();
    enter(row);
    fireEvent.click(within(row).getByRole("button", { name: "Enter" }));
    await new Promise((r) => setTimeout(r, 200));
    expect(await rowsOf(b.db, b.checking)).toEqual([]);
    type(row, { Memo: "note" });
    enter(row);
    await waitFor(async () => expect(await rowsOf(b.db, b.checking)).toHaveLength(1));
  });

  it("shows what the split lines leave to assign of the typed amount", async () => {
    const b = await books();
    renderShell(b.db);
    const row = await newRow();
    type(row, { Payee: "Garage", Payment: "30" });
    fireEvent.click(within(row).getByRole("button", { name: "Split" }));
    expect(within(row).queryByText(/Left to assign/)).toBeNull();
    type(row, { "Split 1 amount": "-20" });
    expect(within(row).getByText(/Left to assign/).textContent).toBe("Left to assign -$10.00");
    type(row, { "Split 2 amount": "-10" });
    expect(within(row).queryByText(/Left to assign/)).toBeNull();
  });
});
