// @vitest-environment happy-dom
import { cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { createAccount } from "../../books/accounts";
import { setFxRate } from "../../books/fx";
import { saveTransaction } from "../../books/transactions";
import { ensureCategoryPath } from "../../books/categories";
import type { SplitInput } from "../../books/types";
import type { Db } from "../../core/db/db";
import { todayIso, addDays, addMonths } from "../../money/dates";
import { keyboard, press } from "../../testing/keyboard";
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
    ["a date with more after it", { Date: "2026-12-1401", Payment: "5" }, "Enter a valid date"],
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

describe("a known payee's fill, at any typing speed", () => {
  // Checking, Savings and a Wallet, with each payee's newest row as it was entered: "ATM" a withdrawal from
  // Checking into the Wallet, "From savings" a transfer made in Savings into Checking, "Payroll" a split in Checking
  // with a transfer to Savings inside (each transfer's other side is the payee's newest row).
  async function payeeBooks() {
    const b = await books();
    const wallet = await createAccount(b.db, { name: "Wallet", type: "cash" });
    const cat = (path: string) => ensureCategoryPath(b.db, path);
    const entered = (accountId: number, payee: string, splits: SplitInput[]) =>
      saveTransaction(b.db, { accountId, date: "2025-02-03", payee, splits });
    await entered(b.checking, "Shop", [{ categoryId: await cat("Groceries"), amount: -3120 }]);
    await entered(b.checking, "Cafe", [{ categoryId: await cat("Food:Dining Out"), amount: -450 }]);
    await entered(b.checking, "ATM", [{ transferAccountId: wallet, amount: -20000 }]);
    await entered(b.savings, "From savings", [{ transferAccountId: b.checking, amount: -10000 }]);
    await entered(b.checking, "Payroll", [
      { categoryId: await cat("Salary"), amount: 300000 }, { transferAccountId: b.savings, amount: -50000 },
    ]);
    await entered(b.checking, "Market Hall", [{ categoryId: await cat("Home"), amount: -999 }]);
    await entered(b.checking, "Market", [{ categoryId: await cat("Groceries"), amount: -3000 }, { categoryId: await cat("Home"), amount: -1500 }]);
    const last = await b.db.get<{ id: number }>("SELECT MAX(id) AS id FROM transactions");
    return { ...b, wallet, since: last!.id };
  }

  // The rows stored since `since` in an account: memo and each split as its category path or [account], and amount.
  async function storedSince(db: Db, accountId: number, since: number) {
    const rows = await db.query<{ id: number; memo: string | null; label: string | null; amount: number }>(
      `WITH RECURSIVE path(id, p) AS (SELECT id, name FROM categories WHERE parent_id IS NULL
          UNION ALL SELECT c.id, path.p || ':' || c.name FROM categories c JOIN path ON c.parent_id = path.id)
       SELECT t.id, t.memo, COALESCE('[' || a.name || ']', path.p) AS label, s.amount FROM transactions t
         JOIN all_splits s ON s.txn_id = t.id LEFT JOIN accounts a ON a.id = s.transfer_account_id
         LEFT JOIN path ON path.id = s.category_id
       WHERE t.account_id = ? AND t.id > ? ORDER BY t.id, s.id`,
      [accountId, since],
    );
    const byTxn = new Map<number, { memo: string | null; splits: string[] }>();
    for (const r of rows) {
      const txn = byTxn.get(r.id) ?? { memo: r.memo, splits: [] };
      txn.splits.push(`${r.label ?? "(none)"} ${r.amount}`);
      byTxn.set(r.id, txn);
    }
    return [...byTxn.values()];
  }

  // Whether the fill shows in the row: its amount, or with `until` the field named.
  const filled = (row: HTMLElement, until?: string) => {
    const value = (label: string) => (within(row).getByLabelText(label) as HTMLInputElement).value;
    return until ? value(until) !== "" : value("Payment") !== "" || value("Deposit") !== "";
  };

  // `keys` are typed from the new row's payee field, all at once; `then`, when given, once the fill is shown.
  it.each<{ case: string; in: string; keys: string; then?: string; until?: string; stored: { memo: string | null; splits: string[] }[] }>([
    { case: "a category typed over the fill", in: "Checking", keys: "Shop{Tab}", then: "Groceries{Tab}{Tab}31.20{Enter}",
      stored: [{ memo: null, splits: ["Groceries -3120"] }] },
    { case: "a nested category typed over another", in: "Checking", keys: "Cafe{Tab}", then: "Food:Coffee{Tab}{Tab}3.80{Enter}",
      stored: [{ memo: null, splits: ["Food:Coffee -380"] }] },
    { case: "a category typed before the fill comes", in: "Checking", keys: "Shop{Tab}Food{Tab}{Tab}5{Enter}",
      stored: [{ memo: null, splits: ["Food -500"] }] },
    { case: "a category typed before the fill comes, the amount left to it", in: "Checking", keys: "Shop{Tab}Food{Tab}{Enter}",
      stored: [{ memo: null, splits: ["Food -3120"] }] },
    { case: "a category begun before the fill comes, typed on after it", in: "Checking", keys: "Shop{Tab}Fo", then: "od{Tab}{Tab}5{Enter}",
      stored: [{ memo: null, splits: ["Food -500"] }] },
    { case: "an amount begun before the fill comes, typed on after it", in: "Checking", keys: "Shop{Tab}{Tab}{Tab}1", until: "Category",
      then: "2{Enter}", stored: [{ memo: null, splits: ["Groceries -1200"] }] },
    { case: "Tab and Enter at once", in: "Checking", keys: "Shop{Tab}{Enter}", stored: [{ memo: null, splits: ["Groceries -3120"] }] },
    { case: "a payee corrected before the fill comes", in: "Checking", keys: "Shop{Tab}{Shift+Tab}Bakery{Tab}{Tab}{Tab}2{Enter}",
      stored: [{ memo: null, splits: ["(none) -200"] }] },
    { case: "a payee corrected after the fill came", in: "Checking", keys: "Shop{Tab}", then: "{Shift+Tab}Bakery{Tab}{Tab}{Tab}2{Enter}",
      stored: [{ memo: null, splits: ["(none) -200"] }] },
    { case: "a split payee corrected after the fill came", in: "Checking", keys: "Market{Tab}", then: "{Shift+Tab}Shop{Tab}Home{Enter}",
      stored: [{ memo: null, splits: ["Home -3120"] }] },
    { case: "a payee corrected after the fill was typed over", in: "Checking", keys: "Shop{Tab}", then: "Food{Shift+Tab}Bakery{Tab}{Enter}",
      stored: [{ memo: null, splits: ["Food 0"] }] },
    { case: "a transfer made here", in: "Checking", keys: "ATM{Tab}{Enter}", stored: [{ memo: null, splits: ["[Wallet] -20000"] }] },
    { case: "a transfer made from the other account", in: "Checking", keys: "From savings{Tab}{Enter}",
      stored: [{ memo: null, splits: ["[Savings] 10000"] }] },
    { case: "a transfer made here, its other side newest", in: "Savings", keys: "From savings{Tab}{Enter}",
      stored: [{ memo: null, splits: ["[Checking] -10000"] }] },
    { case: "a transfer made in the account at the other end", in: "Wallet", keys: "ATM{Tab}{Enter}",
      stored: [{ memo: null, splits: ["[Checking] 20000"] }] },
    { case: "a split with a transfer inside", in: "Checking", keys: "Payroll{Tab}{Enter}",
      stored: [{ memo: null, splits: ["Salary 300000", "[Savings] -50000"] }] },
    { case: "a split with a transfer inside, from the other end", in: "Savings", keys: "Payroll{Tab}{Enter}",
      stored: [{ memo: null, splits: ["[Checking] 50000"] }] },
    { case: "a split, tabbed through", in: "Checking", keys: "Market{Tab}", then: "{Tab}Saturday{Enter}",
      stored: [{ memo: "Saturday", splits: ["Groceries -3000", "Home -1500"] }] },
    { case: "a split, a category typed where it shows", in: "Checking", keys: "Market{Tab}", then: "Home{Tab}lamp{Tab}12{Enter}",
      stored: [{ memo: "lamp", splits: ["Home -1200"] }] },
    { case: "a split payee's amount typed before the fill comes", in: "Checking", keys: "Market{Tab}{Tab}{Tab}75.00{Enter}",
      stored: [{ memo: null, splits: ["(none) -7500"] }] },
    { case: "a split payee's amount equal to its lines", in: "Checking", keys: "Market{Tab}", then: "{Tab}{Tab}45{Enter}",
      stored: [{ memo: null, splits: ["Groceries -3000", "Home -1500"] }] },
    { case: "Enter straight after a payee's whole name", in: "Checking", keys: "Shop{Enter}", stored: [{ memo: null, splits: ["Groceries -3120"] }] },

  ])("$case: stores what is typed, and the next row starts blank", async (c) => {
    const b = await payeeBooks();
    renderShell(b.db);
    const account = { Checking: b.checking, Savings: b.savings, Wallet: b.wallet }[c.in]!;
    if (c.in !== "Checking") {
      await screen.findByRole("heading", { level: 1, name: "Checking" });
      fireEvent.click(within(document.querySelector<HTMLElement>("nav.accounts")!).getByRole("button", { name: new RegExp(`^${c.in}`) }));
    }
    await screen.findByRole("heading", { level: 1, name: c.in });
    const row = screen.getByPlaceholderText("New transaction — payee").closest(".editing") as HTMLElement;
    within(row).getByLabelText("Payee").focus();
    keyboard(c.keys);
    if (c.then) {
      await waitFor(() => expect(filled(row, c.until)).toBe(true));
      keyboard(c.then);
    }
    await waitFor(async () => expect(await storedSince(b.db, account, b.since)).toEqual(c.stored));
    // A fill that came after the save has nothing to land in: the next row is blank.
    await new Promise((r) => setTimeout(r, 100));
    const value = (label: string) => (within(row).getByLabelText(label) as HTMLInputElement).value;
    expect([value("Payee"), value("Category"), value("Payment"), value("Deposit")]).toEqual(["", "", "", ""]);
    expect(await storedSince(b.db, account, b.since)).toEqual(c.stored);
  });

  // Enter on the payee's open suggestions takes the one typed or highlighted and its fill, as Tab does; a later Enter saves.
  it.each([
    ["the payee typed", "ket", ["Groceries -3000", "Home -1500"]],
    ["the payee highlighted", "ket{ArrowDown}{ArrowDown}", ["Home -999"]],
  ])("Enter on a payee's open suggestions takes %s and its fill, a later Enter saves", async (_name, keys, stored) => {
    const b = await payeeBooks();
    renderShell(b.db);
    const row = await newRow();
    within(row).getByLabelText("Payee").focus();
    keyboard("Mar");
    await within(row).findByRole("option", { name: "Market Hall" });
    keyboard(`${keys}{Enter}`);
    await waitFor(() => expect(filled(row)).toBe(true));
    expect(await storedSince(b.db, b.checking, b.since)).toEqual([]);
    keyboard("{Enter}");
    await waitFor(async () => expect(await storedSince(b.db, b.checking, b.since)).toEqual([{ memo: null, splits: stored }]));
  });

  // An amount typed for a split payee is what is stored, or the save is refused with the lines' sum shown: never
  // dropped on the way, never the old total stored in its place. `then` is typed once the fill shows (with a pause).
  it.each<{ case: string; keys: string; then: string; opened?: boolean }>([
    { case: "typed after a Tab past the category and the memo", keys: "Market{Tab}", then: "{Tab}{Tab}75.00{Enter}" },
    { case: "typed into the amount field the fill came into", keys: "Market{Tab}{Tab}{Tab}", then: "75.00{Enter}" },
    { case: "retyped on an opened split row", keys: "", then: "{Tab}{Tab}{Tab}{Tab}{Tab}75.00{Enter}", opened: true },
  ])("a split payee's amount $case is refused where the lines show why", async (c) => {
    const b = await payeeBooks();
    renderShell(b.db);
    const row = await newRow();
    let where = row;
    if (c.opened) {
      const market = screen.getAllByText("Market").at(-1)!;
      fireEvent.click(market);
      fireEvent.click(market);
      where = (await screen.findByRole("button", { name: "Save" })).closest(".editing") as HTMLElement;
      expect(document.activeElement).toBe(within(where).getByLabelText("Date"));
    } else within(row).getByLabelText("Payee").focus();
    keyboard(c.keys);
    await waitFor(() => expect(filled(where)).toBe(true));
    await new Promise((r) => setTimeout(r, 50));
    keyboard(c.then);
    expect((await screen.findByRole("status")).textContent).toBe(
      "The split lines add up to -45.00, not the -75.00 typed: correct a line or the amount",
    );
    await waitFor(() => expect((within(where).getByLabelText("Payment") as HTMLInputElement).value).toBe("75.00"));
    expect(within(where).getByText(/Left to assign/).textContent).toBe("Left to assign -$30.00");
    expect(await storedSince(b.db, b.checking, b.since)).toEqual([]);
    expect(await b.db.query("SELECT amount FROM transactions WHERE payee_id = (SELECT id FROM payees WHERE name = 'Market')")).toEqual([
      { amount: -4500 },
    ]);
  });

  // The fill is the field's last change: Ctrl+Z there takes it back (and it does not come again), never the row
  // saved before it.
  it.each([
    ["Category", "Shop{Tab}"],
    ["Payment", "Shop{Tab}{Tab}{Tab}"],
  ])("takes back the fill on Ctrl+Z in the %s it wrote, not the row saved before", async (field, keys) => {
    const b = await payeeBooks();
    renderShell(b.db);
    const row = await newRow();
    within(row).getByLabelText("Payee").focus();
    keyboard("Corner{Tab}{Tab}{Tab}5{Enter}");
    await waitFor(async () => expect(await storedSince(b.db, b.checking, b.since)).toHaveLength(1));
    keyboard(`{Tab}{Tab}${keys}`);
    await waitFor(() => expect(filled(row)).toBe(true));
    expect(document.activeElement).toBe(within(row).getByLabelText(field));
    press("z", { ctrlKey: true });
    const value = (label: string) => (within(row).getByLabelText(label) as HTMLInputElement).value;
    expect([value("Payee"), value("Category"), value("Payment")]).toEqual(["Shop", "", ""]);
    keyboard("{Enter}");
    await waitFor(async () => expect(await storedSince(b.db, b.checking, b.since)).toHaveLength(2));
    expect(screen.queryByText(/^Undid/)).toBeNull();
    expect(await storedSince(b.db, b.checking, b.since)).toEqual([
      { memo: null, splits: ["(none) -500"] }, { memo: null, splits: ["(none) 0"] },
    ]);
  });

  it("keeps the focus and what is typed in the row while a split fills in", async () => {
    const b = await payeeBooks();
    renderShell(b.db);
    const row = await newRow();
    within(row).getByLabelText("Payee").focus();
    keyboard("Market{Tab}");
    const split = await within(row).findByRole("button", { name: "— Split (2) —" });
    expect(document.activeElement).toBe(split);
    keyboard("{Tab}");
    expect(document.activeElement).toBe(within(row).getByLabelText("Memo"));
    expect((within(row).getByLabelText("Payee") as HTMLInputElement).value).toBe("Market");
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
    // "-" on a whole date steps it back, its text selected or the caret after it.
    date.focus();
    date.select();
    keyboard("-");
    expect(date.value).toBe("2025-02-28");
    date.setSelectionRange(10, 10);
    keyboard("-");
    expect(date.value).toBe("2025-02-27");
  });

  it.each([
    ["at once", false],
    ["with a pause", true],
  ])("replaces the date with one typed straight after Enter, %s", async (_name, pause) => {
    const b = await books();
    renderShell(b.db);
    const row = await newRow();
    within(row).getByLabelText("Payee").focus();
    keyboard("Corner Shop{Tab}{Tab}{Tab}5{Enter}");
    if (pause) await waitFor(async () => expect(await rowsOf(b.db, b.checking)).toHaveLength(1));
    keyboard("12/15/2026{Tab}{Tab}Bakery{Tab}{Tab}{Tab}3{Enter}");
    await waitFor(async () =>
      expect(await rowsOf(b.db, b.checking)).toEqual([
        expect.objectContaining({ date: todayIso(), amount: -500 }),
        expect.objectContaining({ date: "2026-12-15", amount: -300 }),
      ]),
    );
  });

  // Ctrl+Z straight after Enter, in the next row's date the program filled in, is meant for the save; once the user
  // has typed into the field since, it is the field's own.
  it.each([
    ["as the row is saved", 0, "", 0],
    ["a moment later", 300, "", 0],
    ["after a date typed since", 0, "12/1", 1],
  ])("undoes the row just saved with Ctrl+Z in the next row's date, %s", async (_name, pause, typedSince, left) => {
    const b = await books();
    renderShell(b.db);
    const row = await newRow();
    const typedDate = within(row).getByLabelText("Date") as HTMLInputElement;
    typedDate.focus();
    typedDate.select();
    keyboard("12/15/2026{Tab}{Tab}Corner Shop{Tab}{Tab}{Tab}5{Enter}");
    await waitFor(async () => expect(await rowsOf(b.db, b.checking)).toHaveLength(1));
    if (pause) await new Promise((r) => setTimeout(r, pause));
    keyboard(typedSince);
    const date = within(row).getByLabelText("Date");
    expect(document.activeElement).toBe(date);
    fireEvent.keyDown(date, { key: "z", ctrlKey: true });
    if (left === 0) expect((await screen.findByRole("status")).textContent).toBe("Undid: New transaction");
    else await new Promise((r) => setTimeout(r, 100));
    expect(await rowsOf(b.db, b.checking)).toHaveLength(left);
  });

  // A refused row comes back to be corrected, the books as they were: Ctrl+Z there is the field's own, never the undo
  // of the row saved before it.
  it("leaves the row saved before alone on Ctrl+Z in a refused row's amount", async () => {
    const b = await books();
    renderShell(b.db);
    const row = await newRow();
    const typedDate = within(row).getByLabelText("Date") as HTMLInputElement;
    typedDate.focus();
    typedDate.select();
    keyboard("12/15/2026{Tab}{Tab}Corner Shop{Tab}{Tab}{Tab}5{Enter}");
    await waitFor(async () => expect(await rowsOf(b.db, b.checking)).toHaveLength(1));
    keyboard("{Tab}{Tab}Garage{Tab}{Tab}{Tab}5x");
    const amount = within(row).getByLabelText("Payment") as HTMLInputElement;
    expect(document.activeElement).toBe(amount);
    keyboard("{Enter}");
    expect((await screen.findByRole("status")).textContent).toMatch(/^Can't read the amount/);
    await waitFor(() => expect(within(row).getByLabelText("Payment")).toHaveProperty("value", "5x"));
    const field = within(row).getByLabelText("Payment");
    field.focus();
    expect(fireEvent.keyDown(field, { key: "z", ctrlKey: true })).toBe(true);
    await new Promise((r) => setTimeout(r, 100));
    expect(await rowsOf(b.db, b.checking)).toHaveLength(1);
  });

  it.each([
    ["at once", false],
    ["with a pause", true],
  ])("replaces an opened row's date with one typed, %s", async (_name, pause) => {
    const b = await books();
    await saveTransaction(b.db, { accountId: b.checking, date: "2025-01-02", payee: "Corner Shop", splits: [{ amount: -500 }] });
    renderShell(b.db);
    const shop = await screen.findByText("Corner Shop");
    fireEvent.click(shop);
    fireEvent.click(shop);
    if (pause) await new Promise((r) => setTimeout(r, 100));
    keyboard("12/16/2026{Enter}");
    await waitFor(async () => expect(await rowsOf(b.db, b.checking)).toEqual([expect.objectContaining({ date: "2026-12-16", amount: -500 })]));
  });

  it.each([
    ["as the field shows dates", "2026-12-01"],
    ["month first with slashes", "12/1/2026"],
    ["month first with dashes", "12-01-2026"],
  ])("saves a date typed %s as that date", async (_name, typed) => {
    const b = await books();
    renderShell(b.db);
    const row = await newRow();
    const date = within(row).getByLabelText("Date") as HTMLInputElement;
    date.focus();
    date.select();
    keyboard(`${typed}{Tab}{Tab}Corner Shop{Tab}{Tab}{Tab}5{Enter}`);
    await waitFor(async () => expect(await rowsOf(b.db, b.checking)).toEqual([expect.objectContaining({ date: "2026-12-01", amount: -500 })]));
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

  it.each([
    ["at once", false],
    ["with a pause before each line", true],
  ])("puts the lines typed after + Line into the split, %s", async (_name, pause) => {
    const b = await books();
    renderShell(b.db);
    const row = await newRow();
    within(row).getByLabelText("Payee").focus();
    const wait = () => (pause ? new Promise((r) => setTimeout(r, 100)) : undefined);
    keyboard("Garage{Tab}{Tab}{Tab}90{Tab}{Tab}{Space}{Tab}{Tab}Food{Tab}{Tab}-50{Tab}{Tab}Gas{Tab}{Tab}-30{Tab}{Tab}{Space}");
    await wait();
    expect(document.activeElement).toBe(within(row).getByLabelText("Split 3 category"));
    keyboard("Fuel{Tab}{Tab}-10{Enter}");
    await waitFor(async () =>
      expect(await splitsOf(b.db, b.checking)).toEqual([
        { amount: -5000, category: "Food", transfer: null },
        { amount: -3000, category: "Gas", transfer: null },
        { amount: -1000, category: "Fuel", transfer: null },
      ]),
    );
  });

  // Enter on a focused button of the split panel presses it, as Space does; the keys after it go on in the panel.
  it.each([
    { button: "+ Line", to: "{Tab}{Tab}", then: "Fuel{Tab}{Tab}-10{Enter}", stored: [["Food", -5000], ["Gas", -3000], ["Fuel", -1000]] },
    { button: "a line's ✕", to: "{Tab}", then: "{Shift+Tab}-90{Enter}", stored: [["Food", -9000]] },
    { button: "Remove split", to: "{Tab}{Tab}{Tab}", then: "Car{Enter}", stored: [["Car", -9000]] },
  ])("presses $button on Enter instead of saving", async (c) => {
    for (const pause of [false, true]) {
      cleanup();
      const b = await books();
      renderShell(b.db);
      const row = await newRow();
      within(row).getByLabelText("Payee").focus();
      keyboard(`Garage{Tab}{Tab}{Tab}90{Tab}{Tab}{Space}{Tab}{Tab}Food{Tab}{Tab}-50{Tab}{Tab}Gas{Tab}{Tab}-30${c.to}{Enter}`);
      if (pause) await new Promise((r) => setTimeout(r, 100));
      keyboard(c.then);
      await waitFor(async () =>
        expect((await splitsOf(b.db, b.checking)).map((s) => [s.category, s.amount])).toEqual(c.stored),
      );
    }
  });

  it("refuses lines that do not come to the amount typed, and keeps the focus in the panel when a line goes", async () => {
    const b = await books();
    renderShell(b.db);
    const row = await newRow();
    within(row).getByLabelText("Payee").focus();
    keyboard("Garage{Tab}{Tab}{Tab}90{Tab}{Tab}{Space}{Tab}{Tab}Food{Tab}{Tab}-50{Tab}{Tab}Gas{Tab}{Tab}-30{Tab}{Space}");
    // The ✕ of the line that took the removed one's place has the focus; with none below, the one above.
    expect(document.activeElement?.closest(".splits")).toBeTruthy();
    expect(within(row).queryByLabelText("Split 2 category")).toBeNull();
    keyboard("{Space}");
    expect(document.activeElement?.closest(".splits")).toBeTruthy();
    expect(within(row).queryByLabelText("Split 1 category")).toBeNull();
    keyboard("{Space}Food{Tab}{Tab}-80{Enter}");
    expect((await screen.findByRole("status")).textContent).toBe("The split lines add up to -80.00, not the -90.00 typed: correct a line or the amount");
    expect(await rowsOf(b.db, b.checking)).toEqual([]);
  });

  // A line's ✕ hands the focus, and its place under the pointer, to the line below: a second press there is the same one.
  it("takes one line away on a double click or Space pressed twice on a line's ✕, and adds one on a double click of + Line", async () => {
    const b = await books();
    renderShell(b.db);
    const row = await newRow();
    within(row).getByLabelText("Payee").focus();
    keyboard("Garage{Tab}{Tab}{Tab}90{Tab}{Tab}{Space}{Tab}{Tab}Food{Tab}{Tab}-50{Tab}{Tab}Gas{Tab}{Tab}-30{Tab}{Tab}{Space}Fuel{Tab}{Tab}-10");
    const lines = () => [...row.querySelectorAll<HTMLInputElement>(".split-row:not(.head) input[aria-label$='category']")].map((f) => f.value);
    const plus = within(row).getByRole("button", { name: "+ Line" });
    fireEvent.click(plus, { detail: 1 });
    fireEvent.click(plus, { detail: 2 });
    expect(lines()).toEqual(["Food", "Gas", "Fuel", ""]);
    const cross = (i: number) => row.querySelectorAll<HTMLElement>(".split-row:not(.head) > button")[i]!;
    fireEvent.click(cross(3), { detail: 1 });
    fireEvent.click(cross(0), { detail: 1 });
    fireEvent.click(cross(0), { detail: 2 });
    expect(lines()).toEqual(["Gas", "Fuel"]);
    await new Promise((r) => setTimeout(r, 600));
    cross(0).focus();
    keyboard("{Space}");
    expect(document.activeElement).toBe(cross(0));
    keyboard("{Space}");
    expect(lines()).toEqual(["Fuel"]);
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

describe("a refused row and the next one typed straight on", () => {
  // `keys` type a row from the new row's date; when `filled` is given they stop there until the payee's fill shows,
  // then `then` ends the row with Enter. The next row's keys follow at once, or once the refusal shows.
  const next = "3/19/2025{Tab}{Tab}Bakery{Tab}{Tab}{Tab}3{Enter}";
  const cases = [
    { case: "a misspelt transfer account", keys: "3/18/2025{Tab}{Tab}Garage{Tab}[Savngs]{Tab}{Tab}50{Enter}", then: "",
      message: 'No account named "Savngs"', fault: "Category",
      fields: { Date: "3/18/2025", Payee: "Garage", Category: "[Savngs]", Payment: "50" } },
    { case: "a split payee given this week's amount", keys: "3/18/2025{Tab}{Tab}Market{Tab}", then: "{Tab}{Tab}75.00{Enter}",
      message: "The split lines add up to -45.00, not the -75.00 typed: correct a line or the amount", fault: "Payment",
      fields: { Date: "3/18/2025", Payee: "Market", "Split 1 category": "Groceries", "Split 2 amount": "-15.00", Payment: "75.00" } },
    { case: "an amount it cannot read", keys: "3/18/2025{Tab}{Tab}Garage{Tab}{Tab}{Tab}5x{Enter}", then: "",
      message: "Can't read the amount “5x”. Type a number such as 12.50", fault: "Payment",
      fields: { Date: "3/18/2025", Payee: "Garage", Payment: "5x" } },
  ];
  it.each(cases.flatMap((c) => [{ ...c, pause: false }, { ...c, pause: true }]))(
    "$case: kept whole with the focus where it is wrong, the next keys held back and shown (pause: $pause)",
    async (c) => {
      const b = await books();
      const groceries = await ensureCategoryPath(b.db, "Groceries");
      await saveTransaction(b.db, { accountId: b.checking, date: "2025-02-03", payee: "Market", splits: [
        { categoryId: groceries, amount: -3000 }, { categoryId: groceries, amount: -1500 },
      ] });
      renderShell(b.db);
      const row = await newRow();
      const date = within(row).getByLabelText("Date") as HTMLInputElement;
      date.focus();
      date.select();
      keyboard(c.keys);
      if (c.then) {
        await waitFor(() => expect(within(row).queryByLabelText("Split 2 amount")).not.toBeNull());
        keyboard(c.then);
      }
      if (c.pause) await screen.findByRole("status");
      keyboard(next);
      expect((await screen.findByRole("status")).textContent).toBe(c.message);
      const value = (label: string) => (within(row).getByLabelText(label) as HTMLInputElement).value;
      expect(Object.fromEntries(Object.keys(c.fields).map((k) => [k, value(k)]))).toEqual(c.fields);
      expect(document.activeElement).toBe(within(row).getByLabelText(c.fault));
      expect(row.querySelector(".refusal")?.textContent).toBe(`${c.message} · Typed after this, not entered: 3/19/2025 · Bakery · 3`);
      await new Promise((r) => setTimeout(r, 100));
      expect(await rowsOf(b.db, b.checking)).toHaveLength(1);
    },
  );

  // A refusal only the books can make (a currency without a rate) comes after the next row has started: the refused
  // row comes back whole, with what was typed into the next row meanwhile held under it.
  it("puts a row the books refused back whole, holding what was typed into the next row meanwhile", async () => {
    const b = await books();
    await createAccount(b.db, { name: "Pounds", type: "savings", currency: "GBP" });
    const release = holdSaves(b.db);
    renderShell(b.db);
    const row = await newRow();
    const date = within(row).getByLabelText("Date") as HTMLInputElement;
    date.focus();
    date.select();
    keyboard("3/18/2025{Tab}{Tab}Tea{Tab}[Pounds]{Tab}{Tab}5{Enter}3/19/2025{Tab}{Tab}Bakery");
    release();
    expect((await screen.findByRole("status")).textContent).toMatch(/^No exchange rate for GBP/);
    await waitFor(() => expect((within(row).getByLabelText("Payee") as HTMLInputElement).value).toBe("Tea"));
    const value = (label: string) => (within(row).getByLabelText(label) as HTMLInputElement).value;
    expect([value("Date"), value("Category"), value("Payment")]).toEqual(["3/18/2025", "[Pounds]", "5"]);
    expect(row.querySelector(".refusal .held")?.textContent).toBe(" · Typed after this, not entered: 3/19/2025 · Bakery");
    keyboard("{Tab}x");
    expect(value("Date")).toBe("3/18/2025");
    expect(await rowsOf(b.db, b.checking)).toEqual([]);
  });
});
