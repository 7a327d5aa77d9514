// @vitest-environment happy-dom
import { act, cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { createAccount } from "../../books/accounts";
import { clearedBalance, countTransactions } from "../../books/reconcile";
import { registerPage } from "../../books/register";
import { saveInvestmentTxn } from "../../investments/investmentTxns";
import { ensureSecurity } from "../../investments/securities";
import { formatAmount, formatMoney } from "../../money/format";
import { Db } from "../../core/db/db";
import { installUndoJournal } from "../../core/db/undo";
import { openDb } from "../../core/schema/open";
import { driverKinds } from "../../testing/drivers";
import { openMigrated } from "../../testing/migratedBooks";
import { holdClock } from "../../testing/clock";
import { keyboard } from "../../testing/keyboard";
import { openUiDb, renderShell } from "../../testing/ui";
import { pressQuietMs } from "../shell/useOnePress";
import { rowWindow } from "./useRowWindow";

afterEach(cleanup);

// An account of `n` rows dated one a day; row i has payee "Payee {i % 7}" and memo "row {i}".
async function accountWith(n: number, statuses: (i: number) => string = () => "", on?: Db): Promise<{ db: Db; id: number }> {
  const db = on ?? (await openUiDb());
  const id = await createAccount(db, { name: "Checking", type: "checking" });
  await db.exec("INSERT INTO payees (id, name) VALUES (1, 'Payee 0'), (2, 'Payee 1'), (3, 'Payee 2'), (4, 'Payee 3'), (5, 'Payee 4'), (6, 'Payee 5'), (7, 'Payee 6')");
  for (let i = 1; i <= n; i += 500) {
    const values = [];
    for (let j = i; j < Math.min(n + 1, i + 500); j++)
      values.push(`(${j}, ${id}, date('2000-01-01', '+${j} days'), ${1 + (j % 7)}, 'row ${j}', ${-j * 100}, '${statuses(j)}')`);
    await db.exec(`INSERT INTO transactions (id, account_id, date, payee_id, memo, amount, status) VALUES ${values.join(",")}`);
  }
  await db.exec("INSERT INTO splits (txn_id, amount) SELECT id, amount FROM transactions");
  return { db, id };
}

const rows = () => document.querySelectorAll(".rows > .row");
const rowsBox = () => document.querySelector(".rows") as HTMLElement;
const sub = () => document.querySelector(".page-head .sub")!.textContent;

describe("the register", () => {
  it("loads the newest 2,500 of 3,000 rows, renders only a window of them, and says so", async () => {
    await accountWith(3000).then(({ db }) => renderShell(db));
    // Without layout the view stays at the top: the oldest loaded row is row 501.
    await screen.findByText("row 501");
    // The count is read after the first rows are on screen.
    await waitFor(() => expect(sub()).toBe("checking · 3,000 transactions (showing newest; filter to search all)"));
    expect(screen.queryByText("row 500")).toBeNull();
    expect(rows().length).toBe(34);
    const box = rowsBox();
    expect((box.firstElementChild as HTMLElement).style.height).toBe("0px");
    // Scrolling needs layout: the chromium end-to-end test scrolls.
    expect((box.lastElementChild as HTMLElement).style.height).toBe(`${26 * (2500 - 34)}px`);
  });

  it("filters the loaded rows at once, then shows the whole account's count", async () => {
    await accountWith(3000).then(({ db }) => renderShell(db));
    await screen.findByText("row 501");
    const filter = screen.getByPlaceholderText("Filter… (payee, category, memo, amount)");
    fireEvent.change(filter, { target: { value: "row 2999" } });
    expect(sub()).toMatch(/ · searching…$/);
    expect(rows()).toHaveLength(1);
    await screen.findByText((_, el) => el?.classList.contains("sub") === true && / · 1 match$/.test(el.textContent ?? ""));
    expect(rowsBox().dataset.full).toBe("1");
    fireEvent.change(filter, { target: { value: "Payee 3" } });
    await screen.findByText((_, el) => el?.classList.contains("sub") === true && /429 matches$/.test(el.textContent ?? ""));
    fireEvent.change(filter, { target: { value: "zzqq" } });
    expect(await screen.findByText("Nothing matches “zzqq”.")).toBeTruthy();
    // The same note once the search of the whole account has answered with nothing.
    await screen.findByText((_, el) => el?.classList.contains("sub") === true && / · 0 matches$/.test(el.textContent ?? ""));
    await waitFor(() => expect(rowsBox().dataset.full).toBe("1"));
    expect(document.querySelector(".rows > .empty")?.textContent).toBe("Nothing matches “zzqq”.");
    // Cleared: the account's own rows are loaded again before the list says it shows them.
    fireEvent.change(filter, { target: { value: "" } });
    expect(rowsBox().dataset.full).toBe("");
    await waitFor(() => expect(rowsBox().dataset.full).toBe("0"));
    expect(screen.getByText("row 501")).toBeTruthy();
  });

  it("selects with the arrows, toggles the cleared mark with Space, never on a reconciled row, and asks before deleting", async () => {
    const { db } = await accountWith(3, (i) => (i === 2 ? "R" : ""));
    renderShell(db);
    await screen.findByText("row 3");
    const box = rowsBox();
    fireEvent.keyDown(box, { key: "ArrowDown" });
    expect(document.querySelector(".row.sel")?.textContent).toContain("row 3");
    fireEvent.keyDown(box, { key: " " });
    await screen.findByText("c");
    const status = async (id: number) => (await db.get<{ status: string }>("SELECT status FROM transactions WHERE id = ?", [id]))!.status;
    expect(await status(3)).toBe("c");
    fireEvent.keyDown(box, { key: " " });
    await waitFor(() => expect(screen.queryByText("c")).toBeNull());
    expect(await status(3)).toBe("");
    fireEvent.keyDown(box, { key: "ArrowUp" });
    fireEvent.keyDown(box, { key: " " });
    await act(() => new Promise((r) => setTimeout(r, 50)));
    expect(await status(2)).toBe("R");
    fireEvent.keyDown(box, { key: "Delete" });
    const dialog = await screen.findByRole("dialog", { name: "Delete transaction?" });
    fireEvent.click(within(dialog).getByRole("button", { name: "Delete" }));
    await waitFor(() => expect(screen.queryByText("row 2")).toBeNull());
    expect(await db.get("SELECT id FROM transactions WHERE id = 2")).toBeUndefined();
  });

  it("refuses to delete the cash row of a buy that a later sale needs, and keeps both rows", async () => {
    const db = await openUiDb();
    const accountId = await createAccount(db, { name: "Brokerage", type: "investment" });
    const securityId = await ensureSecurity(db, { symbol: "ACMW" });
    const trade = { accountId, securityId, qty: 10, price: 20 };
    await saveInvestmentTxn(db, { ...trade, date: "2024-01-10", action: "buy" });
    await saveInvestmentTxn(db, { ...trade, date: "2024-02-10", action: "sell" });
    renderShell(db);
    await screen.findByText("Buy 10 ACMW");
    const box = rowsBox();
    fireEvent.keyDown(box, { key: "ArrowDown" });
    fireEvent.keyDown(box, { key: "ArrowUp" });
    expect(document.querySelector(".row.sel")?.textContent).toContain("Buy 10 ACMW");
    fireEvent.keyDown(box, { key: "Delete" });
    const dialog = await screen.findByRole("dialog", { name: "Delete transaction?" });
    fireEvent.click(within(dialog).getByRole("button", { name: "Delete" }));
    await waitFor(() =>
      expect(screen.queryByRole("status")?.textContent).toBe("This would leave no shares of ACMW for the sale of 10 on 2024-02-10"),
    );
    expect(await db.query("SELECT action FROM inv_txns ORDER BY id")).toEqual([{ action: "buy" }, { action: "sell" }]);
    expect(await countTransactions(db, accountId)).toBe(2);
  });
});

describe("keys typed on after a row is saved", () => {
  const status = async (db: Db, id: number) => (await db.get<{ status: string }>("SELECT status FROM transactions WHERE id = ?", [id]))!.status;
  // Row 3 opened with the clicks of a double click; answers its memo field.
  const openRow3 = async (db: Db) => {
    renderShell(db);
    const row3 = await screen.findByText("row 3");
    fireEvent.click(row3);
    fireEvent.click(row3);
    return (await screen.findByDisplayValue("row 3")) as HTMLInputElement;
  };

  // A row opened with the clicks of a double click, its memo changed and saved with Enter; then a typist's next keys.
  it.each([
    ["at once", 0],
    ["with a pause", 150],
  ])("neither deletes the row nor marks it cleared, %s", async (_name, ms) => {
    const { db } = await accountWith(3);
    const memo = await openRow3(db);
    memo.focus();
    memo.select();
    keyboard("row three{Enter}");
    await screen.findByText("row three");
    if (ms) await act(() => new Promise((r) => setTimeout(r, ms)));
    keyboard("{Backspace}{Enter}{Space}{Space}{Space}");
    await act(() => new Promise((r) => setTimeout(r, 200)));
    expect(await db.query("SELECT memo FROM transactions WHERE id = 3")).toEqual([{ memo: "row three" }]);
    expect(await status(db, 3)).toBe("");
  });

  // The Enter that saved the row, pressed twice (or bounced), is one press; a second Enter a moment later is its own.
  it.each([
    ["at once", 0],
    ["200 ms apart", 200],
  ])("opens no editor again on the second Enter of the one that saved the row, %s", async (_name, ms) => {
    const { db } = await accountWith(3);
    const memo = await openRow3(db);
    memo.focus();
    memo.select();
    // The quiet moment begins as the editor closes: held, the clock says how far the second Enter came after it
    // however long a busy machine takes to save the row and give the focus back.
    const clock = holdClock();
    keyboard("row three{Enter}");
    await waitFor(() => expect(document.activeElement).toBe(rowsBox()), { interval: 5 });
    clock.advance(ms);
    keyboard("{Enter}");
    await act(() => new Promise((r) => setTimeout(r, 50)));
    expect(document.querySelector(".row-editor.editing")).toBeNull();
    await screen.findByText("row three");
    clock.advance(pressQuietMs);
    keyboard("{Enter}");
    expect(await screen.findByDisplayValue("row three")).toBeTruthy();
  });

  // The second click of a double click on Save lands on the row the closed editor stood over.
  it("opens no editor again on a double click of an edited row's Save", async () => {
    const { db } = await accountWith(3);
    const memo = await openRow3(db);
    fireEvent.change(memo, { target: { value: "row three" } });
    fireEvent.click(screen.getByRole("button", { name: "Save" }), { detail: 1 });
    const saved = await screen.findByText("row three");
    fireEvent.click(saved, { detail: 2 });
    fireEvent.doubleClick(saved);
    await act(() => new Promise((r) => setTimeout(r, 50)));
    expect(document.querySelector(".row-editor.editing")).toBeNull();
  });

  // The saved row need not stay where it was: the row that takes its place gets the second click of the double click.
  it.each([
    ["its new date takes it to the top", "", "row 3", "Date", "12/01/1999", "row 2"],
    ["its new memo takes it out of the filter", "row", "row 2", "Memo", "gone", "row 3"],
  ])("opens no editor on the row under a double clicked Save when %s", async (_case, filter, edited, field, value, under) => {
    const { db } = await accountWith(3);
    renderShell(db);
    await screen.findByText("row 3");
    if (filter) {
      fireEvent.change(screen.getByPlaceholderText(/^Filter/), { target: { value: filter } });
      await screen.findByText((_, el) => el?.classList.contains("sub") === true && / · 3 matches$/.test(el.textContent ?? ""));
    }
    const place = [...rows()].findIndex((r) => r.textContent!.includes(edited));
    const row = rows()[place]!;
    fireEvent.click(row, { detail: 1 });
    fireEvent.click(row, { detail: 1 });
    const editor = await waitFor(() => document.querySelector<HTMLElement>(".row-editor.editing")!);
    fireEvent.change(within(editor).getByLabelText(field), { target: { value } });
    const save = within(editor).getByRole("button", { name: "Save" });
    const click = (el: Element, detail: number) => {
      fireEvent.mouseDown(el, { button: 0, detail });
      fireEvent.mouseUp(el, { button: 0, detail });
      fireEvent.click(el, { button: 0, detail });
    };
    click(save, 1);
    await waitFor(() => expect(rows()[place]?.textContent).toContain(under));
    click(rows()[place]!, 2);
    fireEvent.doubleClick(rows()[place]!);
    await act(() => new Promise((r) => setTimeout(r, 50)));
    expect(document.querySelector(".row-editor.editing")).toBeNull();
  });

  // On a busy page the click made right after the Enter comes while the row is still being saved.
  it("keeps the editor of the row clicked while the row before is being saved", async () => {
    const { db } = await accountWith(3);
    const memo = await openRow3(db);
    fireEvent.change(memo, { target: { value: "row three" } });
    fireEvent.keyDown(memo, { key: "Enter" });
    const row1 = screen.getByText("row 1").closest(".row")!;
    fireEvent.mouseDown(row1, { button: 0, detail: 1 });
    fireEvent.mouseUp(row1, { button: 0, detail: 1 });
    fireEvent.click(row1, { button: 0, detail: 1 });
    await screen.findByText("row three");
    await act(() => new Promise((r) => setTimeout(r, 100)));
    const editor = document.querySelector<HTMLElement>(".row-editor.editing");
    expect(editor && (within(editor).getByLabelText("Memo") as HTMLInputElement).value).toBe("row 1");
  });

  // The Enter that opens a row, pressed twice or bounced, is one press: the editor it opened is not saved and closed by
  // the second. A second Enter a moment later saves the row as always.
  it.each([
    ["at once", 0, true],
    ["a moment later", pressQuietMs + 50, false],
  ])("takes a second Enter %s after the one that opened a row", async (_case, ms, open) => {
    const { db } = await accountWith(3);
    renderShell(db);
    await screen.findByText("row 3");
    rowsBox().focus();
    keyboard("{ArrowDown}{Enter}");
    expect(document.activeElement?.getAttribute("aria-label")).toBe("Date");
    if (ms) await act(() => new Promise((r) => setTimeout(r, ms)));
    keyboard("{Enter}");
    await act(() => new Promise((r) => setTimeout(r, 100)));
    expect(document.querySelector(".row-editor.editing") !== null).toBe(open);
  });

  it("opens the delete question with the focus on Cancel, so Enter keeps the row", async () => {
    const { db } = await accountWith(3);
    renderShell(db);
    await screen.findByText("row 3");
    fireEvent.keyDown(rowsBox(), { key: "ArrowDown" });
    fireEvent.keyDown(rowsBox(), { key: "Backspace" });
    const dialog = await screen.findByRole("dialog", { name: "Delete transaction?" });
    expect(document.activeElement).toBe(within(dialog).getByRole("button", { name: "Cancel" }));
    keyboard("{Enter}");
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(await countTransactions(db, 1)).toBe(3);
    // The selection moved by the user: Space marks the row cleared again.
    fireEvent.keyDown(rowsBox(), { key: "ArrowUp" });
    fireEvent.keyDown(rowsBox(), { key: " " });
    await waitFor(async () => expect(await status(db, 2)).toBe("c"));
  });

  // The question answered from the keyboard, either way, the register's keys go on working: the focus is back in its rows.
  it.each([
    ["kept", "{Enter}", 3, "row 1"],
    ["deleted", "{Tab}{Enter}", 2, "row 3"],
  ])("takes the arrows again once the delete question is answered, the row %s", async (_name, answer, left, selected) => {
    const { db } = await accountWith(3);
    renderShell(db);
    await screen.findByText("row 3");
    rowsBox().focus();
    keyboard("{ArrowDown}{ArrowUp}{Delete}");
    await screen.findByRole("dialog", { name: "Delete transaction?" });
    keyboard(answer);
    await waitFor(async () => expect(await countTransactions(db, 1)).toBe(left));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    await waitFor(() => expect(document.querySelectorAll(".rows > .row")).toHaveLength(left));
    expect(document.activeElement).toBe(rowsBox());
    keyboard("{ArrowUp}");
    expect(document.querySelector(".row.sel")?.textContent).toContain(selected);
  });

  // A busy page is handed the mouse and the keys by separate queues: a key typed right after a click on a row reaches
  // it before the click when the page was stalled as the click was made, or between the button's press and its release
  // when it stalled after the press. The key acts on the row clicked, not on the one selected before.
  const stamped = <E extends Event>(event: E, timeStamp: number) => Object.defineProperty(event, "timeStamp", { value: timeStamp });
  describe.each(["before the click", "between the press and the release"])("a key typed after a click on a row, handed %s", (order) => {
    it.each([
      ["Delete asks to delete it, another row selected before", "Delete", true],
      ["Space marks it cleared", " ", false],
      ["Enter opens it", "Enter", false],
      ["Down selects the row below it, another row selected before", "ArrowDown", true],
    ])("%s", async (_name, key, before) => {
      const { db } = await accountWith(3);
      renderShell(db);
      await screen.findByText("row 3");
      rowsBox().focus();
      if (before) keyboard("{ArrowDown}");
      expect(document.querySelector(".row.sel")?.textContent ?? "").toContain(before ? "row 3" : "");
      const row1 = screen.getByText("row 1").closest(".row")!;
      const clickedAt = performance.now();
      const press = () => fireEvent(row1, stamped(new MouseEvent("mousedown", { bubbles: true, cancelable: true, button: 0 }), clickedAt));
      const type = () => fireEvent(rowsBox(), stamped(new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true }), clickedAt + 10));
      if (order === "before the click") {
        // The page comes to both a while after they were made.
        await act(() => new Promise((r) => setTimeout(r, 200)));
        type();
        press();
      } else {
        press();
        type();
      }
      fireEvent.mouseUp(row1, { button: 0 });
      fireEvent.click(row1, { detail: 1 });
      if (key === "Delete") {
        const dialog = await screen.findByRole("dialog", { name: "Delete transaction?" });
        fireEvent.click(within(dialog).getByRole("button", { name: "Delete" }));
        await waitFor(async () => expect(await db.query("SELECT memo FROM transactions ORDER BY id")).toEqual([{ memo: "row 2" }, { memo: "row 3" }]));
      } else if (key === " ") {
        await waitFor(async () => expect(await status(db, 1)).toBe("c"));
        expect(await status(db, 3)).toBe("");
      } else if (key === "Enter") {
        expect(((await screen.findByDisplayValue("row 1")) as HTMLInputElement).closest(".editing")).not.toBeNull();
      } else {
        await waitFor(() => expect(document.querySelector(".row.sel")?.textContent).toContain("row 2"));
      }
    });
  });

  // A key held for the mouse is not lost to a click that leaves the register: typed first, it is taken first.
  it("takes a key typed before a click that leaves the register, handed to it late", async () => {
    const { db } = await accountWith(3);
    renderShell(db);
    await screen.findByText("row 3");
    rowsBox().focus();
    keyboard("{ArrowDown}");
    const typedAt = performance.now();
    await act(() => new Promise((r) => setTimeout(r, 200)));
    fireEvent(rowsBox(), stamped(new KeyboardEvent("keydown", { key: " ", bubbles: true, cancelable: true }), typedAt));
    const reports = screen.getByRole("button", { name: "Reports" });
    fireEvent(reports, stamped(new MouseEvent("mousedown", { bubbles: true, cancelable: true, button: 0 }), typedAt + 10));
    fireEvent.click(reports);
    await waitFor(async () => expect(await status(db, 3)).toBe("c"));
  });

  // Keys come to the page in the order typed: a key held for the mouse acts before the undo typed after it, which then
  // takes back that key's work and nothing older.
  it("takes a Space held for the mouse before the Ctrl+Z typed after it", async () => {
    const { db } = await accountWith(3);
    renderShell(db);
    await screen.findByText("row 3");
    rowsBox().focus();
    keyboard("{ArrowDown}{ArrowUp}{Space}");
    await waitFor(async () => expect(await status(db, 2)).toBe("c"));
    keyboard("{ArrowDown}");
    const typedAt = performance.now();
    await act(() => new Promise((r) => setTimeout(r, 200)));
    fireEvent(rowsBox(), stamped(new KeyboardEvent("keydown", { key: " ", bubbles: true, cancelable: true }), typedAt));
    fireEvent(rowsBox(), stamped(new KeyboardEvent("keydown", { key: "z", ctrlKey: true, bubbles: true, cancelable: true }), typedAt + 30));
    await screen.findByText("Undid: Cleared status");
    await act(() => new Promise((r) => setTimeout(r, 300)));
    expect([await status(db, 2), await status(db, 3)]).toEqual(["c", ""]);
  });

  // Space on the selected row, pressed twice at once or bounced, is one press: one step, the row cleared. Pressed
  // again once the mark shows, it takes the mark off.
  it.each([
    ["pressed twice at once", false, "c"],
    ["pressed again once the mark shows", true, ""],
  ])("toggles the cleared mark once for Space %s", async (_case, shown, after) => {
    const { db } = await accountWith(3);
    renderShell(db);
    await screen.findByText("row 3");
    const status = async () => (await db.get<{ status: string }>("SELECT status FROM transactions WHERE id = 3"))!.status;
    rowsBox().focus();
    keyboard("{ArrowDown}{Space}");
    if (shown) await screen.findByText("c");
    keyboard("{Space}");
    await act(() => new Promise((r) => setTimeout(r, 100)));
    await waitFor(async () => expect(await status()).toBe(after));
    if (after === "c") {
      // One step: the one Ctrl+Z takes the mark off.
      fireEvent.keyDown(rowsBox(), { key: "z", ctrlKey: true });
      await waitFor(async () => expect(await status()).toBe(""));
    }
  });

  // The mark's cell is a small target clicked in a hurry: a double click there is one press of it.
  it("marks a row cleared once on a double click of its mark, and opens no editor", async () => {
    const { db } = await accountWith(3);
    renderShell(db);
    await screen.findByText("row 3");
    const mark = () => screen.getByText("row 3").closest(".row")!.querySelector<HTMLElement>(".clr")!;
    fireEvent.click(mark(), { detail: 1 });
    fireEvent.click(mark(), { detail: 2 });
    fireEvent.doubleClick(mark());
    await waitFor(async () => expect(await status(db, 3)).toBe("c"));
    await act(() => new Promise((r) => setTimeout(r, 100)));
    expect(await status(db, 3)).toBe("c");
    expect(document.querySelector(".row-editor.editing")).toBeNull();
  });

  it("moves on from the statement's balance with Enter, as Next does", async () => {
    const { db } = await accountWith(3);
    renderShell(db);
    await screen.findByText("row 3");
    fireEvent.click(screen.getByRole("button", { name: "Reconcile…" }));
    const dialog = await screen.findByRole("dialog", { name: "Reconcile" });
    expect(document.activeElement).toBe(within(dialog).getByPlaceholderText("0.00"));
    keyboard("-6.00{Enter}");
    expect(await screen.findByRole("dialog", { name: /^Reconcile to / })).toBeTruthy();
  });

  // Enter on a statement that cannot be read says why and puts the focus where it is to be corrected, never nothing.
  it.each([
    ["a balance that cannot be read", "-6.o0", "Can't read the amount “-6.o0”. Type a number such as 12.50", 1],
    ["a date that is not one", "-6.00", "Enter a valid date", 0],
  ])("says why Enter does not move on from %s, with the focus in it", async (_case, balance, said, at) => {
    const { db } = await accountWith(3);
    renderShell(db);
    await screen.findByText("row 3");
    fireEvent.click(screen.getByRole("button", { name: "Reconcile…" }));
    const dialog = await screen.findByRole("dialog", { name: "Reconcile" });
    const fields = within(dialog).getAllByRole("textbox");
    if (at === 0) fireEvent.change(fields[0]!, { target: { value: "13/45/2025" } });
    fields[1]!.focus();
    keyboard(`${balance}{Enter}`);
    expect((await screen.findByRole("status")).textContent).toBe(said);
    expect(document.activeElement).toBe(fields[at]);
    expect(screen.getByRole("dialog", { name: "Reconcile" })).toBe(dialog);
  });

  // A tick box shows each press at once, as a tick box does: Space twice at once ticks the row and takes the tick off
  // again, instead of ticking it twice from the box still shown empty.
  it("ticks a statement's row on Space and takes the tick off on a second Space pressed at once", async () => {
    const { db } = await accountWith(3);
    renderShell(db);
    await screen.findByText("row 3");
    fireEvent.click(screen.getByRole("button", { name: "Reconcile…" }));
    await screen.findByRole("dialog", { name: "Reconcile" });
    keyboard("-6.00{Enter}");
    const dialog = await screen.findByRole("dialog", { name: /^Reconcile to / });
    const first = within(dialog).getAllByRole("checkbox")[0] as HTMLInputElement;
    first.focus();
    keyboard("{Space}");
    expect(first.checked).toBe(true);
    keyboard("{Space}");
    expect(first.checked).toBe(false);
    await act(() => new Promise((r) => setTimeout(r, 100)));
    await waitFor(async () => expect(await db.query("SELECT id FROM transactions WHERE status = 'c'")).toEqual([]));
    expect(first.checked).toBe(false);
  });

  // The statement's field goes as Enter moves on: the focus goes to the first row to tick, not to the page's body,
  // where Space ticked nothing, Escape did not close the dialog and Tab went to the page behind it.
  it("leaves the focus on the first row to tick after Enter moves on, where Space ticks and Escape closes", async () => {
    const { db } = await accountWith(3);
    renderShell(db);
    await screen.findByText("row 3");
    const opener = screen.getByRole("button", { name: "Reconcile…" });
    opener.focus();
    keyboard("{Enter}");
    await screen.findByRole("dialog", { name: "Reconcile" });
    keyboard("-6.00{Enter}");
    const dialog = await screen.findByRole("dialog", { name: /^Reconcile to / });
    const first = within(dialog).getAllByRole("checkbox")[0]!;
    expect(document.activeElement).toBe(first);
    keyboard("{Space}");
    await waitFor(async () => expect(await db.query("SELECT id FROM transactions WHERE status = 'c'")).toEqual([{ id: 1 }]));
    keyboard("{Escape}");
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(document.activeElement).toBe(opener);
  });
});

describe("a row's cut texts", () => {
  it("show whole on hover: the payee, the category path and the memo with its tags", async () => {
    const db = await openUiDb();
    const id = await createAccount(db, { name: "Checking", type: "checking" });
    const payee = "Neighbourhood Grocery Cooperative of the Eastern Districts";
    await db.exec(`INSERT INTO payees (id, name) VALUES (1, '${payee}');
      INSERT INTO categories (id, name) VALUES (1, 'Household'); INSERT INTO categories (id, name, parent_id) VALUES (2, 'Cleaning supplies', 1);
      INSERT INTO tags (id, name) VALUES (1, 'spring'), (2, 'shared');
      INSERT INTO transactions (id, account_id, date, payee_id, memo, amount, category_id) VALUES
        (1, ${id}, '2025-01-02', 1, 'mops, buckets and a long list of other things', -1234, 2), (2, ${id}, '2025-01-03', NULL, NULL, -5, NULL);
      INSERT INTO txn_tags (txn_id, tag_id) VALUES (1, 1), (1, 2);
      INSERT INTO splits (txn_id, category_id, amount) SELECT id, category_id, amount FROM transactions;`);
    await renderShell(db);
    await screen.findByText(payee);
    const [long, bare] = [...rows()].map((r) => [...r.children].slice(2, 5).map((c) => c.getAttribute("title")));
    expect(long).toEqual([payee, "Household:Cleaning supplies", "mops, buckets and a long list of other things #spring #shared"]);
    // Nothing to show for an empty cell.
    expect(bare).toEqual([null, null, null]);
  });
});

describe("after an edit", () => {
  it("shows the rows, balances, count and cleared sum a whole reload shows, for edits in and out of the page and an undo", async () => {
    const { db, id } = await accountWith(3000, (i) => (i % 3 === 0 ? "c" : ""));
    renderShell(db);
    await screen.findByText("row 501");
    const dateOf = (i: number) => new Date(Date.UTC(2000, 0, 1 + i)).toISOString().slice(0, 10);
    const usDate = (iso: string) => `${iso.slice(5, 7)}/${iso.slice(8, 10)}/${iso.slice(0, 4)}`;
    const edit = async (memo: string, fields: Record<string, string>) => {
      fireEvent.doubleClick(screen.getByText(memo));
      const row = (await screen.findByDisplayValue(memo)).closest(".editing") as HTMLElement;
      for (const [label, value] of Object.entries(fields)) fireEvent.change(within(row).getByLabelText(label), { target: { value } });
      fireEvent.keyDown(within(row).getByLabelText("Payee"), { key: "Enter" });
      await waitFor(() => expect(document.querySelector(".rows .editing")).toBeNull());
    };
    const sameAsWholeReload = async () => {
      const page = (await registerPage(db, id)).slice(-2500);
      const [count, cleared] = [await countTransactions(db, id), await clearedBalance(db, id)];
      await waitFor(() => {
        const shown = [...rows()].map((r) => [r.children[4]!.textContent, r.children[8]!.textContent]);
        expect(shown).toEqual(page.slice(0, shown.length).map((r) => [r.memo, formatAmount(r.balance, "USD")]));
        expect(screen.getByText("Cleared").nextElementSibling!.textContent).toBe(formatMoney(cleared, "USD"));
        expect(sub()).toMatch(new RegExp(`^checking · ${count.toLocaleString("en-US")} transactions`));
      });
    };
    // Within the page: a cleared row moves later and changes its amount.
    await edit("row 510", { Date: usDate(dateOf(520)), Payment: "7.00" });
    await sameAsWholeReload();
    expect(rows()[18]!.textContent).toContain("row 510");
    // Out of the page: the next older row comes in at the top.
    await edit("row 505", { Date: "01/01/1999", Payment: "1.00" });
    await sameAsWholeReload();
    expect(rows()[0]!.textContent).toContain("row 500");
    fireEvent.keyDown(window, { key: "z", ctrlKey: true });
    await screen.findByText("row 505");
    await sameAsWholeReload();
  });
});

/**
 * Lays the rows box out as a browser does, for what these tests look at: its rows, spacers and notes stacked,
 * the floating editor where its style puts it, and the scroll position kept within what that gives.
 */
function layOut(box: HTMLElement, height: number) {
  const heightOf = (el: HTMLElement) => (el.classList.contains("row") ? 26 : el.classList.contains("empty") ? 40 : parseFloat(el.style.height) || 0);
  const flow = () => [...box.children].filter((el) => !el.classList.contains("row-editor")) as HTMLElement[];
  const contentHeight = () => {
    const editor = box.querySelector<HTMLElement>(":scope > .row-editor");
    const under = flow().reduce((sum, el) => sum + heightOf(el), 0);
    return Math.max(under, editor ? parseFloat(editor.style.top) + 33 : 0);
  };
  const limit = (top: number) => Math.max(0, Math.min(top, contentHeight() - height));
  let top = 0;
  Object.defineProperty(box, "clientHeight", { configurable: true, get: () => height });
  Object.defineProperty(box, "scrollHeight", { configurable: true, get: () => Math.max(height, contentHeight()) });
  Object.defineProperty(box, "scrollTop", { configurable: true, get: () => limit(top), set: (v: number) => void (top = limit(v)) });
  /** The texts of the rows and notes the box shows now, top to bottom. */
  return () => {
    const [from, to] = [box.scrollTop, box.scrollTop + height];
    let y = 0;
    const seen: string[] = [];
    for (const el of flow()) {
      const h = heightOf(el);
      if (h > 0 && y + h > from && y < to && (el.classList.contains("row") || el.classList.contains("empty"))) seen.push(el.textContent ?? "");
      y += h;
    }
    return seen;
  };
}

describe("what a filter shows", () => {
  it("starts at the top of its results after an edit at the bottom of a long register, and the account's rows at their newest", async () => {
    const { db } = await accountWith(3000);
    renderShell(db);
    await screen.findByText("row 501");
    const box = rowsBox();
    const inView = layOut(box, 600);
    box.scrollTop = box.scrollHeight;
    fireEvent.scroll(box);
    await screen.findByText("row 3000");
    fireEvent.doubleClick(screen.getByText("row 3000"));
    const editor = (await screen.findByDisplayValue("row 3000")).closest(".editing") as HTMLElement;
    fireEvent.change(within(editor).getByLabelText("Memo"), { target: { value: "row 3000 edited" } });
    fireEvent.keyDown(within(editor).getByLabelText("Memo"), { key: "Enter" });
    await waitFor(() => expect(document.querySelector(".rows .editing")).toBeNull());
    expect(inView().at(-1)).toContain("row 3000 edited");
    const filter = screen.getByPlaceholderText("Filter… (payee, category, memo, amount)");
    const filtered = async (text: string, head: RegExp) => {
      fireEvent.change(filter, { target: { value: text } });
      await screen.findByText((_, el) => el?.classList.contains("sub") === true && head.test(el.textContent ?? ""));
      await waitFor(() => expect(box.dataset.full).toBe(text === "" ? "0" : "1"));
      return inView();
    };
    expect(await filtered("edited", / · 1 match$/)).toEqual([expect.stringContaining("row 3000 edited")]);
    expect(await filtered("zzqq", / · 0 matches$/)).toEqual(["Nothing matches “zzqq”."]);
    // More matches than fit: the oldest of the newest 2,500 comes first, 23 rows fill the view.
    const many = await filtered("Payee 3", / · 429 matches$/);
    expect([many.length, many[0]]).toEqual([24, expect.stringContaining("row 3")]);
    expect(many[1]).toContain("row 10");
    // The account's own rows again: its newest at the bottom, as when it opened.
    expect((await filtered("", /transactions/)).at(-1)).toContain("row 3000 edited");
  });
});

describe("the editor of a row", () => {
  it("opens on each row with that row's stored fields, whatever was typed into it before, and is nowhere while closed", async () => {
    const { db } = await accountWith(3);
    renderShell(db);
    await screen.findByText("row 3");
    const editor = () => document.querySelector(".rows .editing") as HTMLElement | null;
    const shownFields = () =>
      ["Date", "Payee", "Memo", "Payment"].map((label) => (within(editor()!).getByLabelText(label) as HTMLInputElement).value);
    const covered = () => [...rows()].filter((r) => r.getAttribute("aria-hidden") === "true").map((r) => r.children[4]!.textContent);
    const closed = () => {
      expect(editor()).toBeNull();
      expect(covered()).toEqual([]);
      // Only the new row's fields are there to be found.
      expect(screen.getAllByLabelText("Payee")).toHaveLength(1);
      expect(screen.queryByDisplayValue("typed over")).toBeNull();
    };
    closed();
    fireEvent.doubleClick(screen.getByText("row 2"));
    await waitFor(() => expect(shownFields()).toEqual(["2000-01-03", "Payee 2", "row 2", "2.00"]));
    expect(document.activeElement).toBe(within(editor()!).getByLabelText("Date"));
    // The row stays under the editor, so no other row moves, but the editor stands for it.
    expect(covered()).toEqual(["row 2"]);
    fireEvent.change(within(editor()!).getByLabelText("Memo"), { target: { value: "typed over" } });
    fireEvent.keyDown(within(editor()!).getByLabelText("Memo"), { key: "Escape" });
    closed();
    fireEvent.doubleClick(screen.getByText("row 3"));
    await waitFor(() => expect(shownFields()).toEqual(["2000-01-04", "Payee 3", "row 3", "3.00"]));
    fireEvent.change(within(editor()!).getByLabelText("Memo"), { target: { value: "typed over" } });
    // A click on another row while one is edited opens that one, afresh.
    fireEvent.click(screen.getByText("row 2"));
    await waitFor(() => expect(shownFields()).toEqual(["2000-01-03", "Payee 2", "row 2", "2.00"]));
    fireEvent.keyDown(within(editor()!).getByLabelText("Date"), { key: "Escape" });
    closed();
    expect(await db.query("SELECT memo FROM transactions ORDER BY id")).toEqual([{ memo: "row 1" }, { memo: "row 2" }, { memo: "row 3" }]);
  });
});

describe.each(driverKinds)("an edit saved from the register, on $name", (kind) => {
  const usDate = (i: number) => new Date(Date.UTC(2000, 0, 1 + i)).toISOString().replace(/^(\d+)-(\d+)-(\d+).*/, "$2/$3/$1");
  it.each([
    ["a new amount", { Payment: "7.00" }],
    ["a later date inside the page, a deposit and a tag", { Date: usDate(520), Deposit: "12.34", Memo: "row 510 #moved" }],
    ["an earlier date inside the page and a payee", { Date: usDate(502), Payee: "Payee 6" }],
  ])("shows %s in the first frame without the editor exactly as a whole reload does", async (_, fields) => {
    const file = await openMigrated(kind);
    try {
      const db = await openDb(file.driver);
      await installUndoJournal(db);
      await accountWith(3000, (i) => (i % 3 === 0 ? "c" : ""), db);
      renderShell(db);
      await screen.findByText("row 501");
      const shownRows = () => [...rows()].map((r) => r.textContent);
      fireEvent.doubleClick(screen.getByText("row 510"));
      const row = (await screen.findByDisplayValue("row 510")).closest(".editing") as HTMLElement;
      for (const [label, value] of Object.entries(fields)) fireEvent.change(within(row).getByLabelText(label), { target: { value } });
      // What the DOM holds when the editor has just gone: what the next frame paints.
      let first: (string | null)[] | undefined;
      const watcher = new MutationObserver(() => {
        if (first === undefined && document.querySelector(".rows .editing") === null) first = shownRows();
      });
      watcher.observe(rowsBox(), { childList: true, subtree: true, characterData: true });
      fireEvent.keyDown(within(row).getByLabelText("Payee"), { key: "Enter" });
      await waitFor(() => expect(first).toBeDefined());
      watcher.disconnect();
      cleanup();
      renderShell(db);
      await screen.findByText("row 501");
      await waitFor(() => expect(rowsBox().dataset.full).toBe("0"));
      expect(first).toEqual(shownRows());
    } finally {
      cleanup();
      await file.close();
    }
  });
});

describe.each(driverKinds)("an imported memo saved from the editor, on $name", (kind) => {
  // The memo field as typed (undefined: left as opened), the memo and tags stored after Enter.
  it.each([
    ["left as it was, with nothing else changed", undefined, {}, "memo 57750 #tag0", "food"],
    ["left as it was, with a new amount", undefined, { Payment: "9.00" }, "memo 57750 #tag0", "food"],
    ["with a tag typed after it", "memo 57750 #tag0 #food #trip", {}, "memo 57750 #tag0", "food, trip"],
  ])("keeps its own #word as memo text when %s", async (_, memoTyped, fields: Record<string, string>, memo, tags) => {
    const file = await openMigrated(kind);
    let db: Db | undefined;
    try {
      db = await openDb(file.driver);
      await installUndoJournal(db);
      const { id } = await accountWith(2, () => "", db);
      await db.exec("UPDATE transactions SET memo = 'memo 57750 #tag0' WHERE id = 2");
      await db.exec("INSERT INTO tags (id, name) VALUES (1, 'food')");
      await db.exec("INSERT INTO txn_tags (txn_id, tag_id) VALUES (2, 1)");
      renderShell(db);
      fireEvent.doubleClick(await screen.findByText("memo 57750 #tag0"));
      const row = (await screen.findByDisplayValue("memo 57750 #tag0 #food")).closest(".editing") as HTMLElement;
      const typed = memoTyped === undefined ? fields : { ...fields, Memo: memoTyped };
      for (const [label, value] of Object.entries(typed)) fireEvent.change(within(row).getByLabelText(label), { target: { value } });
      fireEvent.keyDown(within(row).getByLabelText("Date"), { key: "Enter" });
      await waitFor(() => expect(document.querySelector(".rows .editing")).toBeNull());
      const stored = (await registerPage(db, id)).find((r) => r.id === 2)!;
      expect([stored.memo, stored.tags]).toEqual([memo, tags]);
      expect(await db.query("SELECT name FROM tags ORDER BY id")).toEqual(tags.split(", ").map((name) => ({ name })));
      // The screen's reads after the save are done before the file closes.
      await waitFor(() => expect([rowsBox().dataset.full, screen.getByText("Cleared").nextElementSibling!.textContent]).toEqual(["0", "$0.00"]));
    } finally {
      cleanup();
      await db?.get("SELECT 1");
      await file.close();
    }
  });
});

describe("the row window", () => {
  it.each([
    [0, 600, 3000, 0, 34],
    [26 * 100, 600, 3000, 90, 134],
    [26 * 2990, 260, 3000, 2980, 3000],
    [0, 600, 5, 0, 5],
    // A filter shrank the list under a scroll position left from the longer one.
    [26 * 1000, 600, 5, 0, 5],
  ])("scroll top %d, height %d of %d rows: rows %d to %d", (top, height, count, first, end) => {
    expect(rowWindow(top, height, count)).toEqual({ first, end });
  });
});

describe("keys meant for others", () => {
  it("leaves Space on a button of the new row to the button", async () => {
    const { db } = await accountWith(2);
    renderShell(db);
    await screen.findByText("row 2");
    fireEvent.keyDown(rowsBox(), { key: "ArrowDown" });
    const splitButton = screen.getByTitle("Split");
    fireEvent.keyDown(splitButton, { key: " " });
    await act(() => new Promise((r) => setTimeout(r, 50)));
    expect((await db.get<{ status: string }>("SELECT status FROM transactions WHERE id = 2"))!.status).toBe("");
  });
});
