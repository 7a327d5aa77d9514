// @vitest-environment happy-dom
// The Import screen in browser mode on a real sql.js database, by role and text:
// a QIF file from choice to committed and undone, a CSV mapping, retargeting,
// errors, and file texts shown as text.
import { cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { Db } from "../../core/db/db";
import { keyboard } from "../../testing/keyboard";
import { openUiDb, renderShell } from "../../testing/ui";

// These suites drive real databases and a real back end on a shared machine.
vi.setConfig({ testTimeout: 60_000 });

// Generous waits: the suites share the machine with builds and other suites.
const slow = { timeout: 15_000 };

afterEach(cleanup);

const qif = [
  "!Account", "NChecking", "TBank", "^",
  "!Type:Bank",
  "D01/02/2024", "T-12.50", "P<img src=x onerror=alert(1)>", "^",
  "D01/03/2024", "T-40.00", "PGrocer", "LFood", "^",
  "D01/04/2024", "Tbad", "PBroken", "^",
].join("\n");

async function openImport(db: Db) {
  renderShell(db);
  fireEvent.click(await screen.findByRole("button", { name: "Import" }, slow));
  await screen.findByRole("heading", { level: 1, name: "Import" }, slow);
}

function choose(name: string, text: string | Uint8Array<ArrayBuffer>) {
  const file = new File([text], name, { type: "text/plain" });
  fireEvent.change(screen.getByLabelText("Import file"), { target: { files: [file] } });
}

const mainArea = () => within(document.querySelector("main")!);

/** A bank statement of one row, with `ledger` (a balance, or nothing) after its rows. */
const bakery = (ledger: string) =>
  "<OFX><BANKMSGSRSV1><STMTRS><BANKACCTFROM><ACCTID>1234<ACCTTYPE>CHECKING</BANKACCTFROM><BANKTRANLIST>" +
  "<STMTTRN><DTPOSTED>20240110<TRNAMT>-5.00<FITID>F1<NAME>Bakery</STMTTRN></BANKTRANLIST>" +
  ledger +
  "</STMTRS></BANKMSGSRSV1></OFX>";

/** Imports a statement, then chooses it again: its preview shows the row as a duplicate. */
async function importThenChooseAgain(ofx: string) {
  choose("bank.ofx", ofx);
  await screen.findByText("1 transactions · 1 selected", undefined, slow);
  fireEvent.click(mainArea().getByRole("button", { name: "Import" }));
  await screen.findByRole("heading", { name: "Import complete" }, slow);
  fireEvent.click(screen.getByRole("button", { name: "Import another file" }));
  choose("bank.ofx", ofx);
  await screen.findByText("1 transactions · 0 selected", undefined, slow);
}

const count = async (db: Db, table: string) => Number((await db.get<{ n: number }>(`SELECT COUNT(*) AS n FROM ${table}`))!.n);

describe("the Import screen", () => {
  it("previews a QIF file, imports it as one step and undoes it with one Ctrl+Z", async () => {
    const db = await openUiDb();
    await openImport(db);
    expect(screen.getByText("Quicken for Mac data file, QIF (Quicken for Windows / Microsoft Money), OFX / QFX, CSV")).toBeTruthy();
    expect(screen.queryByRole("button", { name: /Large QIF file/ })).toBeNull();
    choose("books.qif", qif);
    expect(await screen.findByText("2 transactions · 2 selected", undefined, slow)).toBeTruthy();
    expect(screen.getByText("1 warnings")).toBeTruthy();
    expect(screen.getByText('Skipped record in bank: Bad amount "bad"')).toBeTruthy();
    // A payee from the file is text, never markup.
    expect(screen.getByText("<img src=x onerror=alert(1)>")).toBeTruthy();
    expect(document.querySelector("main img")).toBeNull();
    expect(screen.getByText("2 items will be imported · 0 likely duplicates skipped")).toBeTruthy();
    expect(screen.getAllByText("New")).toHaveLength(2);

    // A long preview scrolled down: its result is shown from its top.
    const body = document.querySelector<HTMLElement>("main .scroll")!;
    body.scrollTop = 400;
    fireEvent.click(within(document.querySelector("main")!).getByRole("button", { name: "Import" }));
    expect(await screen.findByRole("heading", { name: "Import complete" }, slow)).toBeTruthy();
    expect(document.querySelector<HTMLElement>("main .scroll")!.scrollTop).toBe(0);
    expect(screen.getByText(/investment transactions imported/).textContent).toBe(
      "2 transactions and 0 investment transactions imported; 0 skipped; 1 accounts created.",
    );
    expect(await count(db, "transactions")).toBe(2);

    fireEvent.keyDown(window, { key: "z", ctrlKey: true });
    expect(await screen.findByText("Undid: Import", undefined, slow)).toBeTruthy();
    expect(await count(db, "transactions")).toBe(0);
    expect(await count(db, "accounts")).toBe(0);
    // The result of an undone import goes with it: the screen offers a file again.
    await screen.findByLabelText("Import file", undefined, slow);
    expect(screen.queryByRole("heading", { name: "Import complete" })).toBeNull();
  });

  it("takes the result away when the import is undone before the screen has looked at the books", async () => {
    const db = await openUiDb();
    await openImport(db);
    choose("books.qif", qif);
    await screen.findByText("2 transactions · 2 selected", undefined, slow);
    // Every look the screen takes at the newest ids outside a step of its own waits until the undo is done:
    // under load, that is the order in which they can come.
    let undone!: () => void;
    const afterUndo = new Promise<void>((r) => (undone = r));
    const get = db.get.bind(db);
    vi.spyOn(db, "get").mockImplementation(async (sql, params) => {
      if (sql.includes("MAX(id)")) await afterUndo;
      return get(sql, params) as never;
    });
    fireEvent.click(within(document.querySelector("main")!).getByRole("button", { name: "Import" }));
    await screen.findByRole("heading", { name: "Import complete" }, slow);
    fireEvent.keyDown(window, { key: "z", ctrlKey: true });
    expect(await screen.findByText("Undid: Import", undefined, slow)).toBeTruthy();
    await waitFor(async () => expect(await count(db, "transactions")).toBe(0), slow);
    undone();
    await screen.findByLabelText("Import file", undefined, slow);
    expect(screen.queryByRole("heading", { name: "Import complete" })).toBeNull();
  });

  it("keeps the result of an import that wrote nothing through its undo, and takes it once the import it met is undone", async () => {
    const db = await openUiDb();
    await openImport(db);
    // The same statement again: its one row is a duplicate, and the import writes nothing.
    await importThenChooseAgain(bakery("<LEDGERBAL><BALAMT>-5.00<DTASOF>20240110</LEDGERBAL>"));
    fireEvent.click(mainArea().getByRole("button", { name: "Import" }));
    await screen.findByText(/^✓ Balance on 2024-01-10 matches the bank/, undefined, slow);
    fireEvent.keyDown(window, { key: "z", ctrlKey: true });
    expect(await screen.findByText("Undid: Import", undefined, slow)).toBeTruthy();
    expect(await count(db, "transactions")).toBe(1);
    expect(screen.getByRole("heading", { name: "Import complete" })).toBeTruthy();
    // The first import undone, the account the result checks is gone: so is the result.
    fireEvent.keyDown(window, { key: "z", ctrlKey: true });
    await waitFor(async () => expect(await count(db, "accounts")).toBe(0), slow);
    await screen.findByLabelText("Import file", undefined, slow);
    expect(screen.queryByRole("heading", { name: "Import complete" })).toBeNull();
  });

  // The button still shows the old difference until it is read again after the first adjustment.
  it.each([
    ["a double click", (b: HTMLElement) => (fireEvent.click(b, { detail: 1 }), fireEvent.click(b, { detail: 2 }))],
    ["Enter pressed twice at once", (b: HTMLElement) => (b.focus(), keyboard("{Enter}{Enter}"))],
  ])("adds one balance adjustment on %s, and one again after its undo", async (_name, twice) => {
    const db = await openUiDb();
    await openImport(db);
    choose("bank.ofx", bakery("<LEDGERBAL><BALAMT>100.00<DTASOF>20240110</LEDGERBAL>"));
    await screen.findByText("1 transactions · 1 selected", undefined, slow);
    fireEvent.click(mainArea().getByRole("button", { name: "Import" }));
    const adjustments = () => db.query("SELECT amount FROM transactions WHERE amount > 0");
    twice(await screen.findByRole("button", { name: /balance adjustment/ }, slow));
    await screen.findByText(/^✓ Balance on 2024-01-10 matches the bank/, undefined, slow);
    expect(await adjustments()).toEqual([{ amount: 10500 }]);
    fireEvent.keyDown(window, { key: "z", ctrlKey: true });
    twice(await screen.findByRole("button", { name: /balance adjustment/ }, slow));
    await screen.findByText(/^✓ Balance on 2024-01-10 matches the bank/, undefined, slow);
    expect(await adjustments()).toEqual([{ amount: 10500 }]);
  });

  it("reads an open preview again when the import before it is undone", async () => {
    const db = await openUiDb();
    await openImport(db);
    await importThenChooseAgain(bakery(""));
    fireEvent.keyDown(window, { key: "z", ctrlKey: true });
    // The row it repeated and the account it went to are gone: the row is new again, for a new account.
    expect(await screen.findByText("1 transactions · 1 selected", undefined, slow)).toBeTruthy();
    expect(await count(db, "accounts")).toBe(0);
    fireEvent.click(mainArea().getByRole("button", { name: "Import" }));
    expect((await screen.findByText(/investment transactions imported/, undefined, slow)).textContent).toBe(
      "1 transactions and 0 investment transactions imported; 0 skipped; 1 accounts created.",
    );
    expect(await count(db, "transactions")).toBe(1);
  });

  it("keeps the rows ticked by hand in an open preview through an undo that takes none of the rows it found", async () => {
    const db = await openUiDb();
    await db.exec("INSERT INTO accounts (id, name, type) VALUES (1, 'Savings', 'savings');");
    await openImport(db);
    await db.tx((t) => t.run("UPDATE accounts SET name = 'Rainy day' WHERE id = 1"), "Rename account");
    choose("books.qif", qif);
    const card = (await screen.findByText("2 transactions · 2 selected", undefined, slow)).closest(".card") as HTMLElement;
    fireEvent.click(within(card).getAllByRole("checkbox", { name: "Include" })[0]!);
    await screen.findByText("2 transactions · 1 selected", undefined, slow);
    fireEvent.change(within(card).getByRole("textbox", { name: "New account name" }), { target: { value: "Everyday" } });
    fireEvent.keyDown(window, { key: "z", ctrlKey: true });
    expect(await screen.findByText("Undid: Rename account", undefined, slow)).toBeTruthy();
    const importButton = within(document.querySelector("main")!).getByRole("button", { name: "Import" }) as HTMLButtonElement;
    await waitFor(() => expect(importButton.disabled).toBe(false), slow);
    expect(screen.getByText("2 transactions · 1 selected")).toBeTruthy();
    expect((screen.getByRole("textbox", { name: "New account name" }) as HTMLInputElement).value).toBe("Everyday");
  });

  it("marks a row duplicate again when an undo brings back its twin, keeping the rows ticked by hand", async () => {
    const db = await openUiDb();
    await db.exec("INSERT INTO accounts (id, name, type) VALUES (1, 'Checking', 'checking');");
    await db.exec("INSERT INTO transactions (account_id, date, amount) VALUES (1, '2024-01-03', -4000);");
    await openImport(db);
    await db.tx((t) => t.run("DELETE FROM transactions"), "Delete transaction");
    choose("books.qif", qif);
    const card = (await screen.findByText("2 transactions · 2 selected", undefined, slow)).closest(".card") as HTMLElement;
    fireEvent.click(within(card).getAllByRole("checkbox", { name: "Include" })[0]!);
    await screen.findByText("2 transactions · 1 selected", undefined, slow);
    fireEvent.keyDown(window, { key: "z", ctrlKey: true });
    expect(await screen.findByText("Undid: Delete transaction", undefined, slow)).toBeTruthy();
    expect(await screen.findByText("2 transactions · 0 selected", undefined, slow)).toBeTruthy();
    expect(within(card).getByText("Duplicate")).toBeTruthy();
  });

  it("keeps the account chosen under Import into while the preview is read again for a change before it", async () => {
    const db = await openUiDb();
    await db.exec("INSERT INTO accounts (id, name, type) VALUES (1, 'Checking', 'checking'), (2, 'Other', 'checking');");
    await db.exec("INSERT INTO transactions (account_id, date, amount) VALUES (1, '2024-01-03', -4000);");
    await openImport(db);
    await db.tx((t) => t.run("UPDATE accounts SET name = 'Spare' WHERE id = 2"), "Rename account");
    choose("books.qif", qif);
    const card = (await screen.findByText("2 transactions · 1 selected", undefined, slow)).closest(".card") as HTMLElement;
    // The preview's reading after the undo waits until the user has chosen another account.
    let chosen!: () => void;
    const held = new Promise<void>((r) => (chosen = r));
    const query = db.query.bind(db);
    let reads = 0;
    vi.spyOn(db, "query").mockImplementation(async (sql, params) => {
      if (sql.includes("FROM rules") && ++reads === 1) await held;
      return query(sql, params) as never;
    });
    fireEvent.keyDown(window, { key: "z", ctrlKey: true });
    await screen.findByText("Undid: Rename account", undefined, slow);
    await waitFor(() => expect(reads).toBe(1), slow);
    fireEvent.change(within(card).getByRole("combobox", { name: "Import into" }), { target: { value: "2" } });
    expect(await screen.findByText("2 transactions · 2 selected", undefined, slow)).toBeTruthy();
    chosen();
    // A redo has the preview read once more, after the reading held: what it shows follows the account chosen.
    fireEvent.keyDown(window, { key: "Y", ctrlKey: true });
    await screen.findByText("Redid: Rename account", undefined, slow);
    await waitFor(() => expect(reads).toBe(3), slow);
    const importButton = within(document.querySelector("main")!).getByRole("button", { name: "Import" }) as HTMLButtonElement;
    await waitFor(() => expect(importButton.disabled).toBe(false), slow);
    expect((within(card).getByRole("combobox", { name: "Import into" }) as HTMLSelectElement).value).toBe("2");
    expect(screen.getByText("2 transactions · 2 selected")).toBeTruthy();
  });

  it("marks a re-imported file as duplicates, counts them in the footer and recomputes statuses on a new target", async () => {
    const db = await openUiDb();
    await db.exec("INSERT INTO accounts (id, name, type) VALUES (1, 'Checking', 'checking'), (2, 'Other', 'checking');");
    await db.exec("INSERT INTO transactions (account_id, date, amount) VALUES (1, '2024-01-03', -4000);");
    await openImport(db);
    choose("books.qif", qif);
    const card = (await screen.findByText("2 transactions · 1 selected", undefined, slow)).closest(".card") as HTMLElement;
    expect(within(card).getByText("Duplicate").getAttribute("title")).toBe("Same date, amount and payee");
    expect(screen.getByText("1 items will be imported · 1 likely duplicates skipped")).toBeTruthy();
    const boxes = within(card).getAllByRole("checkbox", { name: "Include" });
    fireEvent.click(boxes[0]!);
    expect(await screen.findByText("2 transactions · 0 selected", undefined, slow)).toBeTruthy();
    fireEvent.change(within(card).getByRole("combobox", { name: "Import into" }), { target: { value: "2" } });
    expect(await screen.findByText("2 transactions · 2 selected", undefined, slow)).toBeTruthy();
  });

  it("maps CSV columns and refuses a preview without an amount column", async () => {
    const db = await openUiDb();
    await db.exec("INSERT INTO accounts (id, name, type) VALUES (1, 'Checking', 'checking');");
    await openImport(db);
    choose("bank.csv", "Date,Description,Amount\n01/15/2024,Coffee,-4.50\n");
    expect(await screen.findByRole("heading", { name: "Map CSV columns" }, slow)).toBeTruthy();
    fireEvent.change(screen.getByRole("combobox", { name: "Column 3" }), { target: { value: "" } });
    fireEvent.click(screen.getByRole("button", { name: "Preview" }));
    expect(await screen.findByText("Choose an amount (or debit/credit) column", undefined, slow)).toBeTruthy();
    fireEvent.change(screen.getByRole("combobox", { name: "Column 3" }), { target: { value: "amount" } });
    fireEvent.click(screen.getByRole("button", { name: "Preview" }));
    expect(await screen.findByText("bank", undefined, slow)).toBeTruthy();
    expect(screen.getByText("1 transactions · 1 selected")).toBeTruthy();
    expect(screen.getByText("Coffee")).toBeTruthy();
  });

  it("reads a UK bank's short download day first on the CSV step and says what told it", async () => {
    const db = await openUiDb();
    await openImport(db);
    choose(
      "statement.csv",
      "Transaction Date,Transaction Type,Sort Code,Account Number,Transaction Description,Debit Amount,Credit Amount,Balance\n" +
        "09/04/2016,DEB,'30-00-00,12345678,SHOP,4.50,,995.50\n05/04/2016,DD,'30-00-00,12345678,TAX,120.00,,1000.00\n",
    );
    expect(await screen.findByRole("heading", { name: "Map CSV columns" }, slow)).toBeTruthy();
    expect(screen.getByText("09/04/2016 reads as 2016-04-09")).toBeTruthy();
    expect(screen.getByText("Every date reads both ways: the format follows its bank's layout")).toBeTruthy();
  });

  it("proposes a euro CSV into a new account on the CSV step as in the preview, unless the user chose the dollar one", async () => {
    const db = await openUiDb();
    await db.exec("INSERT INTO accounts (id, name, type, currency) VALUES (1, 'Checking', 'checking', 'USD');");
    await openImport(db);
    const euros = "Datum;Text;Betrag;Währung\n02.01.2025;Rewe;-4,50;EUR\n";
    choose("umsaetze.csv", euros);
    expect(await screen.findByRole("heading", { name: "Map CSV columns" }, slow)).toBeTruthy();
    expect((screen.getByRole("combobox", { name: "Import into" }) as HTMLSelectElement).value).toBe("");
    fireEvent.click(screen.getByRole("button", { name: "Preview" }));
    expect(await screen.findByText("1 transactions · 1 selected", undefined, slow)).toBeTruthy();
    expect((mainArea().getByRole("combobox", { name: "Import into" }) as HTMLSelectElement).value).toBe("");
    fireEvent.click(screen.getByRole("button", { name: "Start over" }));
    choose("umsaetze.csv", euros);
    expect(await screen.findByRole("heading", { name: "Map CSV columns" }, slow)).toBeTruthy();
    fireEvent.change(screen.getByRole("combobox", { name: "Import into" }), { target: { value: "1" } });
    fireEvent.click(screen.getByRole("button", { name: "Preview" }));
    expect(await screen.findByText("1 transactions · 1 selected", undefined, slow)).toBeTruthy();
    expect((mainArea().getByRole("combobox", { name: "Import into" }) as HTMLSelectElement).value).toBe("1");
  });

  it("proposes a CSV whose rows no account holds into a new account, never the books' first of its kind, on the CSV step as in the preview", async () => {
    const db = await openUiDb();
    await db.exec(
      "INSERT INTO accounts (id, name, type, currency) VALUES (1, 'Banco', 'checking', 'BRL'), (2, 'Savings', 'savings', 'USD'), (3, 'Checking', 'checking', 'USD');",
    );
    await openImport(db);
    choose("export.csv", "Date,Description,Amount\n01/05/2025,Coffee,-3.50\n");
    expect(await screen.findByRole("heading", { name: "Map CSV columns" }, slow)).toBeTruthy();
    expect((screen.getByRole("combobox", { name: "Import into" }) as HTMLSelectElement).value).toBe("");
    fireEvent.click(screen.getByRole("button", { name: "Preview" }));
    expect(await screen.findByText("1 transactions · 1 selected", undefined, slow)).toBeTruthy();
    expect((mainArea().getByRole("combobox", { name: "Import into" }) as HTMLSelectElement).value).toBe("");
  });

  it("proposes a card's next CSV into the account holding its overlap on the CSV step as in the preview", async () => {
    const db = await openUiDb();
    await db.exec(
      "INSERT INTO accounts (id, name, type, currency) VALUES (1, 'Checking', 'checking', 'USD'), (2, 'Visa', 'credit', 'USD');" +
        "INSERT INTO payees (id, name) VALUES (1, 'Bookshop'), (2, 'Cafe');" +
        "INSERT INTO transactions (account_id, date, amount, payee_id) VALUES (2, '2025-01-03', -1250, 1), (2, '2025-01-05', -480, 2);",
    );
    await openImport(db);
    choose("card (1).csv", "Date,Description,Amount\n01/03/2025,Bookshop,-12.50\n01/05/2025,Cafe,-4.80\n01/09/2025,Grocer,-31.20\n");
    expect(await screen.findByRole("heading", { name: "Map CSV columns" }, slow)).toBeTruthy();
    expect((screen.getByRole("combobox", { name: "Import into" }) as HTMLSelectElement).value).toBe("2");
    fireEvent.click(screen.getByRole("button", { name: "Preview" }));
    expect(await screen.findByText("3 transactions · 1 selected", undefined, slow)).toBeTruthy();
    expect((mainArea().getByRole("combobox", { name: "Import into" }) as HTMLSelectElement).value).toBe("2");
  });

  it("stops at the CSV step when the file gives no row, creating no account, and names the encoding it read", async () => {
    const db = await openUiDb();
    await openImport(db);
    // "Datum;Název protiúčtu;Částka" in Windows-1250, and a row without a date.
    choose("bank.csv", new Uint8Array(Buffer.from("Datum;N\xe1zev proti\xfa\xe8tu;\xc8\xe1stka\nsoon;Shop;12,00\n", "latin1")));
    expect(await screen.findByRole("heading", { name: "Map CSV columns" }, slow)).toBeTruthy();
    expect(screen.getByText("Read as Windows-1250 text")).toBeTruthy();
    expect(screen.getByText("Název protiúčtu")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Preview" }));
    expect(await screen.findByText("No row could be read with these columns (Row 1: could not read date/amount)", undefined, slow)).toBeTruthy();
    expect(screen.getByRole("heading", { name: "Map CSV columns" })).toBeTruthy();
    expect(within(document.querySelector("main")!).queryByRole("button", { name: "Import" })).toBeNull();
    expect(await count(db, "accounts")).toBe(0);
  });

  it.each([
    ["an empty file", ""],
    ["a header alone", "Date,Description,Amount\n"],
  ])("says that %s holds no rows, not which column to choose", async (_, text) => {
    const db = await openUiDb();
    await openImport(db);
    choose("bank.csv", text);
    expect(await screen.findByRole("heading", { name: "Map CSV columns" }, slow)).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Preview" }));
    expect(await screen.findByText("The file has no rows to import", undefined, slow)).toBeTruthy();
    expect(await count(db, "accounts")).toBe(0);
  });

  it("guesses the date order again from a column the user makes the date", async () => {
    const db = await openUiDb();
    await openImport(db);
    choose("bank.csv", "Booked,When,Amount\n2018-02-25,22.02.18,-5.00\n2018-03-04,03.03.18,-6.00\n");
    expect(await screen.findByRole("heading", { name: "Map CSV columns" }, slow)).toBeTruthy();
    const order = screen.getByRole("combobox", { name: "Date format" }) as HTMLSelectElement;
    expect(order.value).toBe("YMD");
    fireEvent.change(screen.getByRole("combobox", { name: "Column 2" }), { target: { value: "date" } });
    expect(order.value).toBe("DMY");
    expect(screen.getByText("22.02.18 reads as 2018-02-22")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Preview" }));
    expect(await screen.findByText("2018-02-22", undefined, slow)).toBeTruthy();
  });

  it("shows a reader's failure after the file's name and starts over", async () => {
    const db = await openUiDb();
    await openImport(db);
    choose("statement.ofx", "no statement here");
    expect((await screen.findByRole("alert", undefined, slow)).textContent).toBe("Could not read file: Not an OFX/QFX file");
    fireEvent.click(screen.getByRole("button", { name: "Start over" }));
    expect(screen.queryByRole("alert")).toBeNull();
    expect(screen.getByLabelText("Import file")).toBeTruthy();
  });

  it("says a failed commit is a failed import, not a file it could not read", async () => {
    const db = await openUiDb();
    await db.exec("INSERT INTO accounts (id, name, type, external_id) VALUES (1, 'Card', 'credit', '4111');");
    await db.exec("INSERT INTO transactions (account_id, date, amount, fitid) VALUES (1, '2024-01-10', -500, 'F1');");
    await openImport(db);
    choose("card.ofx", "<OFX><CREDITCARDMSGSRSV1><CCSTMTRS><CCACCTFROM><ACCTID>4111</CCACCTFROM><BANKTRANLIST>" +
      "<STMTTRN><DTPOSTED>20240110<TRNAMT>-5.00<FITID>F1<NAME>Bakery</STMTTRN></BANKTRANLIST></CCSTMTRS></CREDITCARDMSGSRSV1></OFX>");
    const card = (await screen.findByText("1 transactions · 0 selected", undefined, slow)).closest(".card") as HTMLElement;
    // Included by hand, the row repeats the stored row's bank id, which the data file refuses.
    fireEvent.click(within(card).getByRole("checkbox", { name: "Include" }));
    fireEvent.click(within(document.querySelector("main")!).getByRole("button", { name: "Import" }));
    expect((await screen.findByRole("alert", undefined, slow)).textContent).toBe("Could not import: A transaction with that bank id is already in the account");
    expect(await count(db, "transactions")).toBe(1);
  });

  it("checks a brokerage statement's holdings after the import and pages a long account", async () => {
    const db = await openUiDb();
    await openImport(db);
    const buys = Array.from({ length: 201 }, (_, i) =>
      `<BUYSTOCK><INVBUY><INVTRAN><FITID>B${i}<DTTRADE>20240301</INVTRAN><SECID><UNIQUEID>U1</SECID><UNITS>1<UNITPRICE>10<TOTAL>-10</INVBUY></BUYSTOCK>`,
    ).join("");
    choose(
      "broker.ofx",
      `<OFX><INVSTMTRS><INVACCTFROM><ACCTID>555</INVACCTFROM><INVTRANLIST>${buys}</INVTRANLIST>` +
        "<INVPOSLIST><POSSTOCK><INVPOS><SECID><UNIQUEID>U1</SECID><UNITS>200</INVPOS></POSSTOCK></INVPOSLIST></INVSTMTRS>" +
        "<SECLIST><STOCKINFO><SECINFO><SECID><UNIQUEID>U1</SECID><SECNAME>Acme Fund<TICKER>ACME</SECINFO></STOCKINFO></SECLIST></OFX>",
    );
    expect(await screen.findByText("0 transactions, 201 investment · 201 selected", undefined, slow)).toBeTruthy();
    expect(screen.getByText("Page 1 of 2")).toBeTruthy();
    await waitFor(() => expect(screen.getAllByRole("checkbox", { name: "Include" })).toHaveLength(200), slow);
    fireEvent.click(screen.getByRole("button", { name: "Next ›" }));
    expect(await screen.findByText("Page 2 of 2", undefined, slow)).toBeTruthy();
    expect(screen.getAllByRole("checkbox", { name: "Include" })).toHaveLength(1);
    fireEvent.click(within(document.querySelector("main")!).getByRole("button", { name: "Import" }));
    expect(await screen.findByRole("heading", { name: "Brokerage \u2026555: holdings check" }, slow)).toBeTruthy();
    expect(await screen.findByText(/^1 security differs from the share balances in the file/, undefined, slow)).toBeTruthy();
    expect(screen.getByRole("button", { name: "Review and match holdings…" })).toBeTruthy();
  });
});
