// @vitest-environment happy-dom
// The large-QIF path in the window, by role and text, on the real back end:
// the screen's button opens the file dialog, the file is staged, filtered,
// paged and committed, and one undo removes the whole import.
// The bridge stand-in first: the page modules below read it as they load.
import { desktopBridge as bridge } from "../../testing/desktopBridge";
import { cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { installUndoJournal, undoStep } from "../../core/db/undo";
import { commitImport } from "../../import/commit";
import { matchImportAccounts } from "../../import/accountMatch";
import { previewImport } from "../../import/preview";
import { parseQif } from "../../import/qif";
import type { Db } from "../../core/db/db";
import { startDesktopHost, type DesktopHost } from "../../testing/desktopHost";
import { renderShell } from "../../testing/ui";

// These suites drive real databases and a real back end on a shared machine.
vi.setConfig({ testTimeout: 60_000 });

let back: DesktopHost;
let db: Db;

beforeAll(async () => {
  back = await startDesktopHost();
  db = back.db;
  await installUndoJournal(db);
});
afterAll(() => back.close());
// Generous waits: the suites share the machine with builds and other suites.
const slow = { timeout: 15_000 };

afterEach(cleanup);

/** A bank register of n rows, 401 of which repeat the first row's day, amount and payee of a stored one. */
function writeQif(n: number): string {
  const lines = ["!Account", "NChecking", "TBank", "^", "!Type:Bank"];
  for (let i = 0; i < n; i++) {
    const day = (i % 28) + 1;
    lines.push(`D01/${day}/2024`, `T-${(i + 1) % 1000}.25`, `PPayee <${i}>`, "^");
  }
  const path = join(back.dir, `large-${n}.qif`);
  writeFileSync(path, lines.join("\n"));
  return path;
}

// Import waits for the staging to settle: under load its include flags are still being set when the summary shows,
// and a click on the disabled button is lost.
async function clickImport(): Promise<void> {
  const button = within(document.querySelector("main")!).getByRole("button", { name: "Import" }) as HTMLButtonElement;
  await waitFor(() => expect(button.disabled).toBe(false), slow);
  fireEvent.click(button);
}

// A 5-row file staged just after an account was renamed as one undoable step: an undo under the staged file
// that takes and brings back no row.
async function stageAfterARename(): Promise<void> {
  await db.exec("INSERT INTO accounts (name, type) VALUES ('Savings', 'savings');");
  bridge.picked = writeQif(5);
  renderShell(db, back.dataFile);
  fireEvent.click(await screen.findByRole("button", { name: "Import" }, slow));
  await db.tx((t) => t.run("UPDATE accounts SET name = 'Rainy day' WHERE name = 'Savings'"), "Rename account");
  fireEvent.click(await screen.findByRole("button", { name: "Large QIF file (100k+ transactions)…" }, slow));
}

// Cancels the staged file once its buttons answer, and takes away the rows the case made: the suite's cases share
// one database.
async function cancelStaged(sql: string): Promise<void> {
  const cancel = screen.getByRole("button", { name: "Cancel" }) as HTMLButtonElement;
  await waitFor(() => expect(cancel.disabled).toBe(false), slow);
  fireEvent.click(cancel);
  await screen.findByLabelText("Import file", undefined, slow);
  await db.exec(sql);
}

const count = async (table: string) => Number((await db.get<{ n: number }>(`SELECT COUNT(*) AS n FROM ${table}`))!.n);

describe("the large QIF import", () => {
  it("stages, pages by status and commits a file chosen in the dialog; one undo removes it", async () => {
    bridge.picked = writeQif(450);
    renderShell(db, back.dataFile);
    fireEvent.click(await screen.findByRole("button", { name: "Import" }, slow));
    fireEvent.click(await screen.findByRole("button", { name: "Large QIF file (100k+ transactions)…" }, slow));
    expect(await screen.findByText("Large QIF file", undefined, slow)).toBeTruthy();
    expect(bridge.picks.at(-1)).toEqual({ mode: "open", title: "QIF file", exts: ["qif", "QIF"] });
    expect(await screen.findByText(/^450 transactions · checked in [\d,]+ ms$/, undefined, slow)).toBeTruthy();
    expect(screen.getByText("large-450.qif")).toBeTruthy();
    expect(screen.getByText("Checking: 450 rows → new checking account")).toBeTruthy();
    const tabs = screen.getByRole("tablist");
    expect(within(tabs).getAllByRole("tab").map((t) => t.textContent)).toEqual([
      "All (450)", "New (450)", "Duplicate (0)", "Possible duplicate (0)", "Transfer (other side) (0)",
    ]);
    expect((within(tabs).getByRole("tab", { name: "Duplicate (0)" }) as HTMLButtonElement).disabled).toBe(true);
    expect(await screen.findByText("Page 1 of 3", undefined, slow)).toBeTruthy();
    await waitFor(() => expect(screen.getAllByRole("checkbox", { name: "Include" })).toHaveLength(200), slow);
    // A payee from the file is text, never markup.
    expect(screen.getByText("Payee <0>")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Next ›" }));
    fireEvent.click(screen.getByRole("button", { name: "Next ›" }));
    expect(await screen.findByText("Page 3 of 3", undefined, slow)).toBeTruthy();
    expect((screen.getByRole("button", { name: "Next ›" }) as HTMLButtonElement).disabled).toBe(true);
    await waitFor(() => expect(screen.getAllByRole("checkbox", { name: "Include" })).toHaveLength(50), slow);

    fireEvent.click(screen.getAllByRole("checkbox", { name: "Include" })[0]!);
    expect(await screen.findByText("449 will be imported · 0 likely duplicates", undefined, slow)).toBeTruthy();
    expect(screen.queryByRole("button", { name: /Include all/ })).toBeNull();

    await clickImport();
    expect(await screen.findByRole("heading", { name: "Import complete" }, slow)).toBeTruthy();
    expect(screen.getByText(/transactions imported \(plus/).textContent).toBe(
      "449 transactions imported (plus 0 transfer counterparts); 1 skipped; 1 accounts created. Undo (Ctrl+Z) removes the whole import.",
    );
    expect(await count("transactions")).toBe(449);
    fireEvent.click(screen.getByRole("button", { name: "Done" }));
    expect(await screen.findByLabelText("Import file", undefined, slow)).toBeTruthy();

    fireEvent.keyDown(window, { key: "z", ctrlKey: true });
    expect(await screen.findByText("Undid: Import", undefined, slow)).toBeTruthy();
    expect(await count("transactions")).toBe(0);
    expect(await count("accounts")).toBe(0);
  }, 30_000);

  it("stages the file again when the import before it is undone under its rows", async () => {
    bridge.picked = writeQif(5);
    renderShell(db, back.dataFile);
    fireEvent.click(await screen.findByRole("button", { name: "Import" }, slow));
    fireEvent.click(await screen.findByRole("button", { name: "Large QIF file (100k+ transactions)…" }, slow));
    await screen.findByText(/^5 transactions · checked in/, undefined, slow);
    await clickImport();
    await screen.findByRole("heading", { name: "Import complete" }, slow);
    fireEvent.click(screen.getByRole("button", { name: "Done" }));
    fireEvent.click(await screen.findByRole("button", { name: "Large QIF file (100k+ transactions)…" }, slow));
    expect(await screen.findByRole("tab", { name: "Duplicate (5)" }, slow)).toBeTruthy();
    expect(screen.getByText("Checking: 5 rows → existing account")).toBeTruthy();
    fireEvent.keyDown(window, { key: "z", ctrlKey: true });
    expect(await screen.findByText("Undid: Import", undefined, slow)).toBeTruthy();
    // The rows it repeated and the account they went to are gone: its rows are new again, for a new account.
    expect(await screen.findByRole("tab", { name: "New (5)" }, slow)).toBeTruthy();
    expect(screen.getByText("Checking: 5 rows → new checking account")).toBeTruthy();
    expect(await screen.findByText("5 will be imported · 0 likely duplicates", undefined, slow)).toBeTruthy();
    const cancel = screen.getByRole("button", { name: "Cancel" }) as HTMLButtonElement;
    await waitFor(() => expect(cancel.disabled).toBe(false), slow);
    fireEvent.click(cancel);
    expect(await screen.findByLabelText("Import file", undefined, slow)).toBeTruthy();
  });

  it("keeps a row left out by hand through an undo that takes none of the rows the file was checked against", async () => {
    await stageAfterARename();
    await waitFor(() => expect(screen.getAllByRole("checkbox", { name: "Include" })).toHaveLength(5), slow);
    fireEvent.click(screen.getAllByRole("checkbox", { name: "Include" })[0]!);
    expect(await screen.findByText("4 will be imported · 0 likely duplicates", undefined, slow)).toBeTruthy();
    fireEvent.keyDown(window, { key: "z", ctrlKey: true });
    expect(await screen.findByText("Undid: Rename account", undefined, slow)).toBeTruthy();
    const cancel = screen.getByRole("button", { name: "Cancel" }) as HTMLButtonElement;
    await waitFor(() => expect(cancel.disabled).toBe(false), slow);
    expect(screen.getByText("4 will be imported · 0 likely duplicates")).toBeTruthy();
    await cancelStaged("DELETE FROM accounts WHERE name = 'Savings'");
  });

  it("stages the file again when an undo brings back the twin of a staged row", async () => {
    await db.exec("INSERT INTO accounts (name, type) VALUES ('Checking', 'checking');");
    await db.exec("INSERT INTO payees (name) VALUES ('Payee <0>');");
    await db.exec(
      "INSERT INTO transactions (account_id, date, amount, payee_id) SELECT a.id, '2024-01-01', -125, p.id FROM accounts a, payees p WHERE a.name = 'Checking';",
    );
    bridge.picked = writeQif(5);
    renderShell(db, back.dataFile);
    fireEvent.click(await screen.findByRole("button", { name: "Import" }, slow));
    await db.tx((t) => t.run("DELETE FROM transactions"), "Delete transaction");
    fireEvent.click(await screen.findByRole("button", { name: "Large QIF file (100k+ transactions)…" }, slow));
    expect(await screen.findByRole("tab", { name: "New (5)" }, slow)).toBeTruthy();
    fireEvent.keyDown(window, { key: "z", ctrlKey: true });
    expect(await screen.findByText("Undid: Delete transaction", undefined, slow)).toBeTruthy();
    expect(await screen.findByRole("tab", { name: "Duplicate (1)" }, slow)).toBeTruthy();
    await cancelStaged("DELETE FROM transactions; DELETE FROM payees; DELETE FROM accounts;");
  });

  it("holds Import while it checks whether a change under the staged file needs it staged again", async () => {
    await stageAfterARename();
    await screen.findByText("5 will be imported · 0 likely duplicates", undefined, slow);
    const importButton = within(document.querySelector("main")!).getByRole("button", { name: "Import" }) as HTMLButtonElement;
    await waitFor(() => expect(importButton.disabled).toBe(false), slow);
    // The screen's look at the books after the undo waits until the test has seen the button.
    let seen!: () => void;
    const looked = new Promise<void>((r) => (seen = r));
    const get = db.get.bind(db);
    const spy = vi.spyOn(db, "get").mockImplementation(async (sql, params) => {
      if (sql.includes("COUNT(*)")) await looked;
      return get(sql, params) as never;
    });
    fireEvent.keyDown(window, { key: "z", ctrlKey: true });
    expect(await screen.findByText("Undid: Rename account", undefined, slow)).toBeTruthy();
    await waitFor(() => expect(importButton.disabled).toBe(true), slow);
    seen();
    await waitFor(() => expect(importButton.disabled).toBe(false), slow);
    spy.mockRestore();
    await cancelStaged("DELETE FROM accounts WHERE name = 'Savings'");
  });

  it("shows the back end's staging failure in the error card", async () => {
    bridge.picked = join(back.dir, "missing.qif");
    renderShell(db, back.dataFile);
    fireEvent.click(await screen.findByRole("button", { name: "Import" }, slow));
    fireEvent.click(await screen.findByRole("button", { name: "Large QIF file (100k+ transactions)…" }, slow));
    const card = await screen.findByText(/No such file/, undefined, slow);
    expect(card.className).toBe("card narrow error");
  });

  it("counts the investment records it leaves, creates no account for them alone, and counts every warning", async () => {
    const lines = ["!Account", "NChecking", "TBank", "^", "!Type:Bank"];
    for (let i = 0; i < 300; i++) lines.push(`D02/${(i % 28) + 1}/2024`, `T-${i + 1}.00`, `PShop ${i}`, "^");
    for (let i = 0; i < 150; i++) lines.push("D13/45/2024", "T-1.00", "^");
    lines.push("!Account", "NBrokerage", "TInvst", "^", "!Type:Invst");
    for (let i = 0; i < 2000; i++) lines.push(`D03/${(i % 28) + 1}/2024`, "NBuy", "YAcme", "I10", "Q1", "T10.00", "^");
    bridge.picked = join(back.dir, "with-investments.qif");
    writeFileSync(bridge.picked, lines.join("\n"));
    renderShell(db, back.dataFile);
    fireEvent.click(await screen.findByRole("button", { name: "Import" }, slow));
    fireEvent.click(await screen.findByRole("button", { name: "Large QIF file (100k+ transactions)…" }, slow));
    expect(await screen.findByText("2,000 investment records are not read by this import; use Import file for them", undefined, slow)).toBeTruthy();
    expect(screen.getByText("150 warnings")).toBeTruthy();
    expect(screen.getAllByRole("listitem")).toHaveLength(10);
    expect(screen.getByText("Checking: 300 rows → new checking account")).toBeTruthy();
    expect(screen.queryByText(/^Brokerage/)).toBeNull();
    await clickImport();
    expect(await screen.findByRole("heading", { name: "Import complete" }, slow)).toBeTruthy();
    expect(await db.query("SELECT name FROM accounts")).toEqual([{ name: "Checking" }]);
    // Undone while its result shows: the result goes with it.
    fireEvent.keyDown(window, { key: "z", ctrlKey: true });
    expect(await screen.findByText("Undid: Import", undefined, slow)).toBeTruthy();
    expect(await screen.findByLabelText("Import file", undefined, slow)).toBeTruthy();
    expect(screen.queryByRole("heading", { name: "Import complete" })).toBeNull();
    expect(await db.query("SELECT name FROM accounts")).toEqual([]);
  });

  it("takes the result away when the import is undone before the screen has looked at the books", async () => {
    bridge.picked = writeQif(5);
    renderShell(db, back.dataFile);
    fireEvent.click(await screen.findByRole("button", { name: "Import" }, slow));
    fireEvent.click(await screen.findByRole("button", { name: "Large QIF file (100k+ transactions)…" }, slow));
    await screen.findByText(/^5 transactions · checked in/, undefined, slow);
    // The screen's look at the newest ids after the commit waits until the undo is done: under load, that is
    // the order in which they can come.
    let undone!: () => void;
    const afterUndo = new Promise<void>((r) => (undone = r));
    const get = db.get.bind(db);
    let looks = 0;
    const spy = vi.spyOn(db, "get").mockImplementation(async (sql, params) => {
      if (sql.includes("AS inv_txns") && ++looks === 2) await afterUndo;
      return get(sql, params) as never;
    });
    try {
      await clickImport();
      await waitFor(() => expect(looks).toBe(2), slow);
      fireEvent.keyDown(window, { key: "z", ctrlKey: true });
      expect(await screen.findByText("Undid: Import", undefined, slow)).toBeTruthy();
      expect(await count("transactions")).toBe(0);
      undone();
      await screen.findByLabelText("Import file", undefined, slow);
      expect(screen.queryByRole("heading", { name: "Import complete" })).toBeNull();
    } finally {
      spy.mockRestore();
    }
  });

  it("names no binary bytes when it refuses a file that is no QIF, and offers another file", async () => {
    bridge.picked = join(back.dir, "photo.qif");
    writeFileSync(bridge.picked, Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x21, 0x8a, 0x01, 0x02, 0x03, 0xff, 0x0a, 0x05, 0x06, 0x0a, 0x5e, 0x0a]));
    renderShell(db, back.dataFile);
    fireEvent.click(await screen.findByRole("button", { name: "Import" }, slow));
    fireEvent.click(await screen.findByRole("button", { name: "Large QIF file (100k+ transactions)…" }, slow));
    const card = await screen.findByText("This is not a QIF file: it has no header line such as !Type:Bank.", undefined, slow);
    expect(card.className).toBe("card narrow error");
    const picks = bridge.picks.length;
    bridge.picked = writeQif(5);
    fireEvent.click(within(card).getByRole("button", { name: "Choose another file" }));
    expect(await screen.findByText(/^5 transactions · checked in/, undefined, slow)).toBeTruthy();
    expect(bridge.picks).toHaveLength(picks + 1);
    expect(screen.queryByText(/This is not a QIF file/)).toBeNull();
    // Cancel waits for the staging to settle: its include flags are still being set when the summary shows.
    const cancel = screen.getByRole("button", { name: "Cancel" }) as HTMLButtonElement;
    await waitFor(() => expect(cancel.disabled).toBe(false), slow);
    fireEvent.click(cancel);
    expect(await screen.findByLabelText("Import file", undefined, slow)).toBeTruthy();
  });

  it("recognises every row the page's import wrote when the same file is staged", async () => {
    const path = writeQif(60);
    const parsed = parseQif(readFileSync(path, "utf8"));
    const preview = await previewImport(db, parsed, await matchImportAccounts(db, parsed));
    await db.tx((t) => commitImport(t, preview), "Import");
    const summary = await back.host.invoke<{ total: number; duplicate: number }>("import_stage_file", { path });
    expect(summary).toMatchObject({ total: 60, duplicate: 60 });
    await back.host.invoke("import_discard", {});
    expect(await undoStep(db)).toBe("Import");
  });
});
