// @vitest-environment happy-dom
// The portfolio screen, its dialogs and the shell's pieces of investments, on a
// real sql.js database, by role and visible text.
import { cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { createAccount } from "../../books/accounts";
import type { Db } from "../../core/db/db";
import { saveInvestmentTxn } from "../../investments/investmentTxns";
import { ensureSecurity } from "../../investments/securities";
import { addDays, todayIso } from "../../money/dates";
import { keyboard } from "../../testing/keyboard";
import { openUiDb, renderShell } from "../../testing/ui";

afterEach(cleanup);

async function books(currency = "USD") {
  const db = await openUiDb();
  await createAccount(db, { name: "Checking", type: "checking" });
  const broker = await createAccount(db, { name: "Brokerage", type: "investment", currency });
  const aapl = await ensureSecurity(db, { symbol: "AAPL", name: "Apple" });
  return { db, broker, aapl };
}

// The usual books with five AAPL bought at 10 on 2024-01-02.
async function booksHoldingFive() {
  const held = await books();
  await saveInvestmentTxn(held.db, { accountId: held.broker, securityId: held.aapl, date: "2024-01-02", action: "buy", qty: 5, price: 10 });
  return held;
}

async function openDialog(button: string, name: string) {
  fireEvent.click(screen.getByRole("button", { name: button }));
  return screen.findByRole("dialog", { name });
}

async function openPortfolio(name = "Brokerage") {
  fireEvent.click(await screen.findByRole("button", { name: new RegExp(`^${name}`) }));
  return screen.findByRole("heading", { level: 1, name });
}

function fill(scope: HTMLElement, fields: Record<string, string>) {
  for (const [label, value] of Object.entries(fields))
    fireEvent.change(within(scope).getByLabelText(label), { target: { value } });
}

async function toastSays(text: string) {
  await waitFor(() => expect(screen.getByRole("status").textContent).toBe(text));
}
const holdingRow = async (symbol: string) =>
  within(document.querySelector("table.holdings") as HTMLElement).getByText(symbol).closest("tr")!;
const invRows = (db: Db) => db.query("SELECT action, qty, price, amount, fee FROM inv_txns ORDER BY id");

describe("portfolio", () => {
  it("says how to begin when there are no investment accounts", async () => {
    const db = await openUiDb();
    await createAccount(db, { name: "Checking", type: "checking" });
    renderShell(db);
    fireEvent.click(await screen.findByRole("button", { name: "Portfolio" }));
    expect(await screen.findByText("No investment accounts yet.")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Import…" }));
  });

  it("records a buy through the dialog; the sidebar counts the holding and the row opens its lots", async () => {
    const { db } = await books("JPY");
    renderShell(db);
    await openPortfolio();
    expect(screen.getByText(/^Investment account/)).toBeTruthy();
    expect(screen.getByText(/No holdings yet — use “\+ Transaction”/)).toBeTruthy();
    const dialog = await openDialog("+ Transaction", "Investment transaction");
    fill(dialog, { Symbol: "msft", "Security name (new)": "Microsoft", Shares: "10", Price: "1000", Commission: "5" });
    expect(within(dialog).getByText("(auto: 10,005)")).toBeTruthy();
    fireEvent.click(within(dialog).getByRole("button", { name: "Save" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(await invRows(db)).toEqual([{ action: "buy", qty: 10, price: 1000, amount: 10005, fee: 5 }]);
    const row = await waitFor(() => holdingRow("MSFT"));
    expect(within(row).getByText("JPY")).toBeTruthy(); // native currency differs from the USD base
    fireEvent.click(row);
    expect(await screen.findByText(/Lot acquired/)).toBeTruthy();
    // The account's sidebar total is its cash plus its holdings' value: −10,005 + 10,000 yen.
    expect(screen.getByRole("button", { name: /^Brokerage/ }).textContent).toContain("-¥5");
    // Market value and unrealized carry the base code for an account in another currency.
    expect(screen.getByText("Market value (USD)")).toBeTruthy();
    expect(screen.getByText(/missing FX rate for JPY/)).toBeTruthy();
  });

  it("names in its header only the currencies its own figures need, and names a row's ✕ Delete", async () => {
    const { db, broker, aapl } = await books();
    await createAccount(db, { name: "Maple", type: "checking", currency: "CAD", openingBalance: 5000, openingDate: "2024-01-02" });
    await createAccount(db, { name: "Euro", type: "savings", currency: "EUR", openingBalance: 7000, openingDate: "2024-01-02" });
    await saveInvestmentTxn(db, { accountId: broker, securityId: aapl, date: "2024-01-02", action: "buy", qty: 1, price: 10 });
    renderShell(db);
    await openPortfolio();
    await holdingRow("AAPL");
    expect(document.querySelector(".page-head .sub")!.textContent).toBe("Investment account");
    const buy = within(screen.getByRole("heading", { name: /^Transactions/ }).nextElementSibling as HTMLElement);
    fireEvent.click(buy.getByRole("button", { name: "Delete" }));
    await waitFor(async () => expect(await invRows(db)).toEqual([]));
  });

  it.each([
    ["at once", 0],
    ["1 ms apart", 1],
  ])("records one buy on Enter pressed twice %s", async (_name, ms) => {
    const { db } = await books();
    renderShell(db);
    await openPortfolio();
    const dialog = await openDialog("+ Transaction", "Investment transaction");
    fill(dialog, { Symbol: "AAPL", Shares: "10", Price: "20" });
    within(dialog).getByLabelText("Price").focus();
    keyboard("{Enter}");
    if (ms) await new Promise((r) => setTimeout(r, ms));
    keyboard("{Enter}");
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    await new Promise((r) => setTimeout(r, 200));
    expect(await invRows(db)).toEqual([{ action: "buy", qty: 10, price: 20, amount: 20000, fee: 0 }]);
  });

  // A number typed that cannot be read is refused where it stands, never saved as no number (a price of 0, no fee).
  it.each([
    ["Shares", "1o", "Could not read “1o” as a number"],
    ["Price", "2o", "Could not read “2o” as a number"],
    ["Commission", "5x", "Can't read the amount “5x”. Type a number such as 12.50"],
    ["Amount", "2oo", "Can't read the amount “2oo”. Type a number such as 12.50"],
  ])("refuses a buy whose %s cannot be read, with the focus in it", async (field, text, said) => {
    const { db } = await books();
    renderShell(db);
    await openPortfolio();
    const dialog = await openDialog("+ Transaction", "Investment transaction");
    fill(dialog, { Symbol: "AAPL", Shares: "10", Price: "20" });
    const wrong = within(dialog).getByLabelText(new RegExp(`^${field}`));
    fireEvent.change(wrong, { target: { value: text } });
    within(dialog).getByLabelText("Memo").focus();
    keyboard("{Enter}");
    await toastSays(said);
    expect(document.activeElement).toBe(wrong);
    expect(await invRows(db)).toEqual([]);
  });

  it("refuses a blank security and a sale of more than is held, keeping the dialog open", async () => {
    const { db } = await booksHoldingFive();
    renderShell(db);
    await openPortfolio();
    const dialog = await openDialog("+ Transaction", "Investment transaction");
    fireEvent.click(within(dialog).getByRole("button", { name: "Save" }));
    await toastSays("Date and security are required");
    fill(dialog, { Action: "sell", Symbol: "aapl", Shares: "6", Price: "12" });
    fireEvent.click(within(dialog).getByRole("button", { name: "Save" }));
    await toastSays(`Cannot sell 6 shares of AAPL: 5 are held on ${todayIso()}`);
    fill(dialog, { Action: "split", "Ratio (new/old, e.g. 2)": "0" });
    fireEvent.click(within(dialog).getByRole("button", { name: "Save" }));
    await toastSays("A split needs a ratio above 0 (new shares per old share, e.g. 2)");
    expect(screen.getByRole("dialog", { name: "Investment transaction" })).toBeTruthy();
    expect(await invRows(db)).toHaveLength(1);
  });

  it.each([
    ["2/1", 2, "10"], ["1/3", 1 / 3, "1.6667"], ["3:2", 1.5, "7.5"], ["0,5", 0.5, "2.5"], ["2-for-1", 2, "10"], ["1 for 10", 0.1, "0.5"],
  ])("records a split with its ratio written as the broker writes it: %s", async (ratio, stored, shares) => {
    const { db } = await booksHoldingFive();
    renderShell(db);
    await openPortfolio();
    const dialog = await openDialog("+ Transaction", "Investment transaction");
    fill(dialog, { Action: "split", Symbol: "aapl", "Ratio (new/old, e.g. 2)": ratio });
    fireEvent.click(within(dialog).getByRole("button", { name: "Save" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect((await invRows(db))[1]).toMatchObject({ action: "split", qty: stored });
    await waitFor(async () => expect((await holdingRow("AAPL")).textContent).toContain(shares));
  });

  it("closes only the symbol's suggestions on Escape, keeping the dialog and what was typed", async () => {
    const { db } = await books();
    await ensureSecurity(db, { symbol: "AMZN", name: "Amazon" });
    renderShell(db);
    await openPortfolio();
    const dialog = await openDialog("+ Transaction", "Investment transaction");
    fill(dialog, { Shares: "3" });
    const symbol = within(dialog).getByRole("combobox", { name: "Symbol" });
    fireEvent.change(symbol, { target: { value: "A" } });
    const list = await within(dialog).findByRole("listbox", { name: "Symbol suggestions" });
    expect(within(list).getAllByRole("option").map((o) => o.textContent)).toEqual(["AAPL — Apple", "AMZN — Amazon"]);
    fireEvent.keyDown(symbol, { key: "Escape" });
    expect(within(dialog).queryByRole("listbox")).toBeNull();
    expect(screen.getByRole("dialog", { name: "Investment transaction" })).toBe(dialog);
    expect((within(dialog).getByLabelText("Shares") as HTMLInputElement).value).toBe("3");
    fireEvent.keyDown(symbol, { key: "Escape" });
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("sells picked lots and shows the realized gain; a security without a symbol can be chosen", async () => {
    const { db, broker, aapl } = await books();
    const today = todayIso();
    const old = await saveInvestmentTxn(db, { accountId: broker, securityId: aapl, date: addDays(today, -366), action: "buy", qty: 10, price: 10 });
    const mid = await saveInvestmentTxn(db, { accountId: broker, securityId: aapl, date: addDays(today, -365), action: "buy", qty: 10, price: 20 });
    await saveInvestmentTxn(db, { accountId: broker, securityId: aapl, date: addDays(today, -10), action: "buy", qty: 10, price: 30 });
    await db.exec("INSERT INTO securities (name) VALUES ('Apple')"); // a second Apple, without a symbol
    renderShell(db);
    await openPortfolio();
    await screen.findByText("Realized gains", { exact: false });
    fireEvent.click(await holdingRow("AAPL"));
    const lots = await screen.findAllByText(/Lot acquired/);
    expect(lots.map((l) => l.textContent?.includes("Long"))).toEqual([true, false, false]);

    const dialog = await openDialog("+ Transaction", "Investment transaction");
    fill(dialog, { Action: "sell", Symbol: "AAPL", Shares: "7", Price: "40" });
    fireEvent.click(await within(dialog).findByRole("button", { name: "Specific lots" }));
    fill(dialog, {
      [`Sell shares from lot of ${addDays(today, -365)}`]: "4",
      [`Sell shares from lot of ${addDays(today, -10)}`]: "3",
      [`Sell shares from lot of ${addDays(today, -366)}`]: "0",
    });
    fireEvent.click(within(dialog).getByRole("button", { name: "Save" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(await db.query("SELECT lot_id, qty FROM lot_picks ORDER BY lot_id")).toEqual([
      { lot_id: mid, qty: 4 }, { lot_id: old + 2 * (mid - old), qty: 3 },
    ]);
    // The heading stays while the gains reload after the save; the rows come a moment later.
    const heading = await screen.findByRole("heading", { name: `Realized gains ${today.slice(0, 4)}` });
    await waitFor(() => expect(within(heading.nextElementSibling as HTMLElement).getAllByText("AAPL")).toHaveLength(2));
    expect(within(heading.nextElementSibling as HTMLElement).getByText("$30.00")).toBeTruthy(); // 3 × (40 − 30)

    // A dividend on the symbol-less Apple, chosen from the list.
    const again = await openDialog("+ Transaction", "Investment transaction");
    const bare = (await within(again).findAllByRole("option", { name: "Apple" }))[0] as HTMLOptionElement;
    fill(again, { Action: "div", Security: bare.value, Amount: "12.50" });
    fireEvent.click(within(again).getByRole("button", { name: "Save" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(await db.get("SELECT s.symbol FROM inv_txns i JOIN securities s ON s.id = i.security_id WHERE i.action = 'div'")).toEqual({ symbol: null });
  });

  it("matches holdings to typed statement balances", async () => {
    const { db } = await booksHoldingFive();
    renderShell(db);
    await openPortfolio();
    const dialog = await openDialog("Match holdings", "Match holdings");
    expect(await within(dialog).findByText("✓ Holdings match.")).toBeTruthy();
    fill(dialog, { "Statement shares AAPL": "7", "Other symbol": "new", Shares: "2" });
    expect(await within(dialog).findByText("Adjustments")).toBeTruthy();
    expect(within(dialog).getAllByText("+2")).toHaveLength(2);
    fireEvent.click(within(dialog).getByRole("button", { name: "Add adjustments" }));
    await toastSays("Added 2 adjustments");
    expect(await db.query("SELECT action, qty, amount FROM inv_txns WHERE memo = 'Adjustment to match holdings' ORDER BY id")).toEqual([
      { action: "shrsin", qty: 2, amount: 2000 }, { action: "shrsin", qty: 2, amount: 0 },
    ]);
  });

  // The share balance typed and Enter pressed, as the other dialogs save; twice at once, or with a double click.
  it.each([
    ["Enter pressed twice at once", (dialog: HTMLElement) => (within(dialog).getByLabelText("Statement shares AAPL").focus(), keyboard("7{Enter}{Enter}"))],
    ["a double click", async (dialog: HTMLElement) => {
      fill(dialog, { "Statement shares AAPL": "7" });
      await within(dialog).findByText("+2");
      const add = within(dialog).getByRole("button", { name: "Add adjustments" });
      fireEvent.click(add, { detail: 1 });
      fireEvent.click(add, { detail: 2 });
    }],
  ])("adds the typed holdings' adjustments once on %s", async (_name, press) => {
    const { db } = await booksHoldingFive();
    renderShell(db);
    await openPortfolio();
    const dialog = await openDialog("Match holdings", "Match holdings");
    expect(await within(dialog).findByText("✓ Holdings match.")).toBeTruthy();
    fill(dialog, { "Statement shares AAPL": "" });
    await within(dialog).findByText("Adjustments");
    await press(dialog);
    await toastSays("Added 1 adjustment");
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    await new Promise((r) => setTimeout(r, 100));
    expect(await db.query("SELECT action, qty FROM inv_txns WHERE memo = 'Adjustment to match holdings'")).toEqual([{ action: "shrsin", qty: 2 }]);
  });

  // The first price takes the focus as it shows: prices typed at once go into it.
  it.each([
    ["at once", 0],
    ["with a pause", 100],
  ])("opens Update prices with the focus in the first price, typed into %s", async (_name, pause) => {
    const { db, aapl } = await booksHoldingFive();
    renderShell(db);
    await openPortfolio();
    const dialog = await openDialog("Update prices", "Update prices");
    await waitFor(() => expect(document.activeElement).toBe(within(dialog).queryByLabelText("New price for AAPL")));
    if (pause) await new Promise((r) => setTimeout(r, pause));
    keyboard("12{Enter}");
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(await db.query("SELECT security_id, price FROM prices")).toEqual([{ security_id: aapl, price: 12 }]);
  });

  // Down on the account list the Tab landed on goes to no other account: only a choice from the opened list does.
  it("stays on all accounts on Down and a letter in the account list", async () => {
    const { db } = await booksHoldingFive();
    await createAccount(db, { name: "IRA", type: "investment" });
    renderShell(db);
    fireEvent.click(await screen.findByRole("button", { name: "Portfolio" }));
    const list = (await screen.findByLabelText("Account")) as HTMLSelectElement;
    list.focus();
    keyboard("{ArrowDown}I");
    await new Promise((r) => setTimeout(r, 50));
    expect((screen.getByLabelText("Account") as HTMLSelectElement).value).toBe("");
    fireEvent.change(list, { target: { value: list.options[1]!.value } });
    await screen.findByRole("heading", { level: 1, name: list.options[1]!.text });
  });

  it("saves the prices typed with Enter, as Save prices does", async () => {
    const { db, aapl } = await booksHoldingFive();
    renderShell(db);
    await openPortfolio();
    const dialog = await openDialog("Update prices", "Update prices");
    fill(dialog, { "Price date": "03/15/2024" });
    within(dialog).getByLabelText("New price for AAPL").focus();
    keyboard("11{Enter}{Enter}");
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(await db.query("SELECT security_id, date, price FROM prices")).toEqual([{ security_id: aapl, date: "2024-03-15", price: 11 }]);
  });

  it("adds what it can of a statement with a short position and lists the rest with its reason", async () => {
    const { db } = await booksHoldingFive();
    renderShell(db);
    await openPortfolio();
    const dialog = await openDialog("Match holdings", "Match holdings");
    // The dialog opens before the holdings it lists are read.
    await within(dialog).findByLabelText("Statement shares AAPL");
    fill(dialog, { "Statement shares AAPL": "7", "Other symbol": "shrt", Shares: "-2" });
    expect(await within(dialog).findByText("Adjustments")).toBeTruthy();
    fireEvent.click(within(dialog).getByRole("button", { name: "Add adjustments" }));
    await toastSays("Added 1 adjustment");
    const alert = await within(dialog).findByRole("alert");
    expect(alert.textContent).toContain("SHRT: Short positions are not kept: the statement lists -2 shares");
    expect(await db.query("SELECT action, qty FROM inv_txns WHERE memo = 'Adjustment to match holdings'")).toEqual([{ action: "shrsin", qty: 2 }]);
  });

  it("saves typed prices all or none, and imports a pasted one-security file", async () => {
    const { db, aapl } = await booksHoldingFive();
    await ensureSecurity(db, { symbol: "BND", name: "Bond" });
    renderShell(db);
    await openPortfolio();
    const dialog = await openDialog("Update prices", "Update prices");
    await within(dialog).findByLabelText("New price for BND");
    fill(dialog, { "Price date": "03/15/2024", "New price for AAPL": "11", "New price for BND": "abc" });
    expect(within(dialog).getByText("+10.0%")).toBeTruthy();
    fireEvent.click(within(dialog).getByRole("button", { name: "Save prices" }));
    await toastSays('"abc" is not a price');
    // The focus goes to the price refused, from the first price it opened in.
    expect(document.activeElement).toBe(within(dialog).getByLabelText("New price for BND"));
    expect(await db.query("SELECT * FROM prices")).toEqual([]);
    const huge = "1".padEnd(200, "0");
    fill(dialog, { "New price for BND": huge });
    fireEvent.click(within(dialog).getByRole("button", { name: "Save prices" }));
    await toastSays(`New price for BND “${huge.slice(0, 31)}…” is beyond the largest amount the books can hold`);
    expect(await db.query("SELECT * FROM prices")).toEqual([]);
    fill(dialog, { "New price for BND": "12,5" });
    fireEvent.click(within(dialog).getByRole("button", { name: "Save prices" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(await db.query("SELECT security_id, date, price FROM prices ORDER BY price")).toEqual([
      { security_id: aapl, date: "2024-03-15", price: 11 },
      { security_id: (await db.get<{ id: number }>("SELECT id FROM securities WHERE symbol = 'BND'"))!.id, date: "2024-03-15", price: 12.5 },
    ]);

    const second = await openDialog("Update prices", "Update prices");
    fireEvent.click(within(second).getByRole("button", { name: "Import CSV" }));
    fill(second, { "Paste prices": "Date,Close\n2024-04-01,12\n2024-04-02,13\n" });
    expect(await within(second).findByText("This file has no symbol column. Prices are for:", { exact: false })).toBeTruthy();
    expect(within(second).getByRole("button", { name: "Import prices" })).toBeTruthy();
    fill(second, { "Security for this file": String(aapl) });
    fireEvent.click(await within(second).findByRole("button", { name: "Import 2 prices" }));
    await toastSays("Saved 2 prices");
    expect(await db.query("SELECT COUNT(*) AS n FROM prices")).toEqual([{ n: 4 }]);
  });

  it("counts a long price file's prices and skipped rows with the locale's grouping", async () => {
    const { db, aapl } = await booksHoldingFive();
    renderShell(db);
    await openPortfolio();
    const dialog = await openDialog("Update prices", "Update prices");
    fireEvent.click(within(dialog).getByRole("button", { name: "Import CSV" }));
    const day = (i: number) => new Date(Date.UTC(2020, 0, 1 + i)).toISOString().slice(0, 10);
    const rows = Array.from({ length: 1200 }, (_, i) => `${day(i)},${10 + (i % 7)}`);
    const bad = Array.from({ length: 1000 }, () => "not a date,1");
    fill(dialog, { "Paste prices": `Date,Close\n${rows.join("\n")}\n${bad.join("\n")}\n` });
    fill(dialog, { "Security for this file": String(aapl) });
    fireEvent.click(await within(dialog).findByRole("button", { name: "Import 1,200 prices" }));
    await toastSays("Saved 1,200 prices · 1,000 row(s) skipped");
  });

  // The IRA held 10 old shares and records no split; the Brokerage's 20 new shares move in after its 2:1 split, with
  // no price since: each lot is worth 1,000.00, the old shares at the old price and the new at half of it.
  it("values each lot of a holding of both sides of a split as the shares it is", async () => {
    const { db, broker, aapl } = await booksHoldingFive();
    const ira = await createAccount(db, { name: "IRA", type: "investment" });
    const row = (accountId: number, date: string, action: "buy" | "split" | "shrsout" | "shrsin", qty: number, price = 0, amount?: number) =>
      saveInvestmentTxn(db, { accountId, securityId: aapl, date, action, qty, price, ...(amount === undefined ? {} : { amount }) });
    await row(broker, "2024-01-10", "buy", 5, 100);
    await row(ira, "2024-01-10", "buy", 10, 100);
    await row(broker, "2024-02-01", "split", 2);
    await row(broker, "2024-03-01", "shrsout", 20);
    await row(ira, "2024-03-01", "shrsin", 20, 0, 100000);
    renderShell(db);
    await openPortfolio("IRA");
    fireEvent.click(await waitFor(() => holdingRow("AAPL")));
    const lotRow = async (date: string) => (await screen.findByText(new RegExp(`Lot acquired ${date}`))).closest("tr")!;
    for (const date of ["2024-01-10", "2024-03-01"]) {
      const cells = [...(await lotRow(date)).querySelectorAll("td")].map((c) => c.textContent);
      expect(cells.slice(3, 6)).toEqual(["$1,000.00", "$1,000.00", "$0.00"]);
    }
  });

  it("opens an investment row of the register in the portfolio", async () => {
    const { db } = await booksHoldingFive();
    renderShell(db);
    await openPortfolio();
    fireEvent.click(screen.getByRole("button", { name: "Cash register" }));
    const cell = await screen.findByText("Buy 5 AAPL");
    fireEvent.click(cell);
    fireEvent.click(cell);
    fireEvent.click(await screen.findByRole("button", { name: "edit in Portfolio" }));
    expect(await screen.findByRole("heading", { level: 1, name: "Brokerage" })).toBeTruthy();
    expect(screen.getByRole("button", { name: "Portfolio" }).className).not.toContain("active");
  });
});
