// @vitest-environment happy-dom
import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { saveTransaction } from "../../books/transactions";
import type { Db } from "../../core/db/db";
import { addMonths, todayIso } from "../../money/dates";
import { setBudget } from "../../reports/budgets";
import { keyboard } from "../../testing/keyboard";
import { openUiDb, renderShell } from "../../testing/ui";
import { BudgetBar, rowRatio } from "./budgetPieces";
import { budgetTexts } from "./BudgetPage";

afterEach(cleanup);

const today = todayIso();
const thisMonth = `${today.slice(0, 7)}-01`;

async function books(): Promise<Db> {
  const db = await openUiDb();
  await db.exec(`INSERT INTO accounts (id, name, type, currency) VALUES (1, 'Checking', 'checking', 'USD');
    INSERT INTO categories (id, name, parent_id, is_income) VALUES (1, 'Food', NULL, 0), (2, 'Groceries', 1, 0),
      (3, 'Fun', NULL, 0), (4, 'Salary', NULL, 1), (5, 'Travel', NULL, 0);`);
  return db;
}

const spend = (db: Db, date: string, categoryId: number, amount: number) =>
  saveTransaction(db, { accountId: 1, date, payee: "Shop", splits: [{ categoryId, amount }] });

async function openBudget(db: Db) {
  renderShell(db);
  fireEvent.click(await screen.findByRole("button", { name: "Budget" }));
  await screen.findByRole("heading", { level: 1, name: "Budget" });
  await screen.findByText("Budgeted");
}

const budgetRow = (path: string) => screen.getByLabelText(`Budget for ${path}`).closest("tr")!;

describe("the budget bar", () => {
  it.each([
    ["a quarter used at half pace", 0.25, 0.5, "25%", "50%", "budget-fill"],
    ["ahead of pace", 0.6, 0.5, "60%", "50%", "budget-fill ahead"],
    ["within 5 points of pace", 0.54, 0.5, "54%", "50%", "budget-fill"],
    ["over budget", 2, null, "100%", null, "budget-fill over"],
    ["nothing spent", 0, null, "0%", null, "budget-fill"],
  ] as const)("%s", (_case, ratio, pace, width, left, cls) => {
    const { container } = render(<BudgetBar ratio={ratio} pace={pace} />);
    const fill = container.querySelector(".budget-fill") as HTMLElement;
    expect([fill.className, fill.style.width]).toEqual([cls, width]);
    const marker = container.querySelector(".budget-pace") as HTMLElement | null;
    expect(marker?.style.left ?? null).toBe(left);
    expect(container.querySelector(".budget-bar")!.getAttribute("title")).toBe(`${Math.round(100 * ratio)}%`);
  });
});

describe("a row's progress", () => {
  it.each([
    ["spent against budget and carry", { budget: 10_000, carry: 10_000, spent: 5_000 }, 0.25],
    ["a negative carry leaves less room", { budget: 10_000, carry: -5_000, spent: 3_000 }, 0.6],
    ["a budget of 0 with spending is a full over bar", { budget: 0, carry: 0, spent: 500 }, 2],
    ["a budget of 0 without spending", { budget: 0, carry: 0, spent: 0 }, 0],
  ] as const)("%s", (_case, row, ratio) => {
    expect(rowRatio(row)).toBe(ratio);
  });
});

describe("the budget screen", { timeout: 30_000 }, () => {
  it("edits a row's budget: a decimal comma, a refused negative, Escape, and clearing to remove", async () => {
    const db = await books();
    await setBudget(db, 3, 10_000);
    await spend(db, today, 3, -2_500);
    await openBudget(db);
    const box = screen.getByLabelText("Budget for Fun") as HTMLInputElement;
    expect(box.value).toBe("100.00");
    expect(budgetRow("Fun").textContent).toContain("$75.00");
    // The month containing today shows the even-pace marker.
    expect(budgetRow("Fun").querySelector(".budget-pace")).not.toBeNull();

    fireEvent.change(box, { target: { value: "12,50" } });
    fireEvent.blur(box);
    await waitFor(() => expect((screen.getByLabelText("Budget for Fun") as HTMLInputElement).value).toBe("12.50"));
    expect(await db.get("SELECT amount FROM budgets")).toEqual({ amount: 1_250 });
    expect(budgetRow("Fun").className).toBe("over");

    fireEvent.change(screen.getByLabelText("Budget for Fun"), { target: { value: "-5" } });
    fireEvent.blur(screen.getByLabelText("Budget for Fun"));
    expect((await screen.findByRole("status")).textContent).toBe(budgetTexts.positive);
    fireEvent.keyDown(screen.getByLabelText("Budget for Fun"), { key: "Escape" });
    expect((screen.getByLabelText("Budget for Fun") as HTMLInputElement).value).toBe("12.50");

    fireEvent.change(screen.getByLabelText("Budget for Fun"), { target: { value: "" } });
    fireEvent.blur(screen.getByLabelText("Budget for Fun"));
    await screen.findByText(budgetTexts.empty);
    expect(await db.query("SELECT * FROM budgets")).toEqual([]);
  });

  // Budgets typed down the table: an amount, Enter, and a Tab on, at once or after a pause.
  it.each([
    ["at once", 0],
    ["with a pause", 150],
  ])("keeps the focus in a budget saved with Enter, so the Tab after it goes on along the row, %s", async (_name, ms) => {
    const db = await books();
    await setBudget(db, 3, 10_000);
    await openBudget(db);
    screen.getByLabelText("Budget for Fun").focus();
    keyboard("{Shift+Tab}{Tab}45{Enter}");
    if (ms) await new Promise((r) => setTimeout(r, ms));
    expect(document.activeElement).toBe(screen.getByLabelText("Budget for Fun"));
    keyboard("{Enter}{Tab}");
    expect(document.activeElement).toBe(screen.getByLabelText("Period for Fun"));
    await waitFor(async () => expect(await db.query("SELECT amount FROM budgets")).toEqual([{ amount: 4_500 }]));
    // Saved once, though Enter came twice and the field was left after it.
    fireEvent.keyDown(window, { key: "z", ctrlKey: true });
    await waitFor(async () => expect(await db.query("SELECT amount FROM budgets")).toEqual([{ amount: 10_000 }]));
  });

  it("keeps a row's period through the arrow keys and letters typed on its list, and saves a period chosen", async () => {
    const db = await books();
    await setBudget(db, 3, 32_000);
    await openBudget(db);
    screen.getByLabelText("Budget for Fun").focus();
    // The arrows, and letters typed on the closed list (an amount's "y" for a year meant elsewhere).
    keyboard("{Tab}{ArrowDown}{ArrowUp}{ArrowDown}year");
    expect(document.activeElement).toBe(screen.getByLabelText("Period for Fun"));
    await new Promise((r) => setTimeout(r, 200));
    expect(await db.query("SELECT amount, period FROM budgets")).toEqual([{ amount: 32_000, period: "monthly" }]);
    expect((screen.getByLabelText("Period for Fun") as HTMLSelectElement).value).toBe("monthly");
    // A choice made from the opened list is saved.
    fireEvent.change(screen.getByLabelText("Period for Fun"), { target: { value: "yearly" } });
    await waitFor(async () => expect(await db.query("SELECT period FROM budgets")).toEqual([{ period: "yearly" }]));
  });

  it("adds budgets, totals two top-level ones, and turns rollover on from the month shown", async () => {
    const db = await books();
    await spend(db, today, 2, -4_000);
    await openBudget(db);
    const add = (category: string, amount: string) => {
      fireEvent.change(screen.getByLabelText("Category"), { target: { value: category } });
      fireEvent.change(screen.getByLabelText("Amount"), { target: { value: amount } });
      fireEvent.click(screen.getByRole("button", { name: "Add budget" }));
    };
    add("", "5");
    expect((await screen.findByRole("status")).textContent).toBe(budgetTexts.pick);
    add("Nowhere", "5");
    expect(await screen.findByText('No category named "Nowhere"')).toBeTruthy();
    add("food", "x");
    expect(await screen.findByText(budgetTexts.amount)).toBeTruthy();
    add("food", "300");
    await screen.findByLabelText("Budget for Food");
    expect((screen.getByLabelText("Category") as HTMLInputElement).value).toBe("");
    expect(document.querySelector(".budget-table tfoot")).toBeNull();
    add("Food:Groceries", "200");
    await screen.findByLabelText("Budget for Food:Groceries");
    expect(within(budgetRow("Food:Groceries")).getByText("in parent")).toBeTruthy();
    // A nested budget is no second top-level one: still no total.
    expect(document.querySelector(".budget-table tfoot")).toBeNull();
    add("Travel", "50");
    await screen.findByLabelText("Budget for Travel");
    expect(document.querySelector(".budget-table tfoot")!.textContent).toContain("Total spending");

    fireEvent.click(screen.getByRole("button", { name: "Rollover for Travel" }));
    await waitFor(() => expect(screen.getByRole("button", { name: "Rollover for Travel" }).getAttribute("aria-pressed")).toBe("true"));
    expect(await db.get("SELECT rollover, rollover_from FROM budgets WHERE category_id = 5")).toEqual({ rollover: 1, rollover_from: thisMonth });
    expect(screen.getByRole("columnheader", { name: "Rolled over" })).toBeTruthy();
  });

  // The add row is a keyboard user's entry row: Enter adds, and the next budget is typed straight after.
  it("keeps the next budget typed straight after Enter while the one before is saved, and adds it with the next Enter", async () => {
    const db = await books();
    await openBudget(db);
    screen.getByLabelText("Category").focus();
    keyboard("Fun{Tab}50{Enter}{Shift+Tab}Travel{Tab}20");
    await waitFor(async () => expect(await db.query("SELECT category_id FROM budgets")).toEqual([{ category_id: 3 }]));
    await act(() => new Promise((r) => setTimeout(r, 50)));
    expect([(screen.getByLabelText("Category") as HTMLInputElement).value, (screen.getByLabelText("Amount") as HTMLInputElement).value]).toEqual(["Travel", "20"]);
    keyboard("{Enter}");
    await waitFor(async () => expect(await db.query("SELECT category_id, amount FROM budgets ORDER BY category_id")).toEqual([
      { category_id: 3, amount: 5_000 }, { category_id: 5, amount: 2_000 },
    ]));
    expect((screen.getByLabelText("Amount") as HTMLInputElement).value).toBe("");
  });

  it.each([
    ["at once", null],
    ["200 ms later", 200],
  ])("takes the Enter that added a budget, pressed again %s, as the same press: one step, no refusal", async (_case, ms) => {
    const db = await books();
    await openBudget(db);
    screen.getByLabelText("Category").focus();
    keyboard("Fun{Tab}50{Enter}");
    if (ms !== null) await act(() => new Promise((r) => setTimeout(r, ms)));
    keyboard("{Enter}");
    await screen.findByLabelText("Budget for Fun");
    await act(() => new Promise((r) => setTimeout(r, 100)));
    expect(screen.queryByRole("status")).toBeNull();
    // One step: the one Ctrl+Z takes the budget away.
    fireEvent.keyDown(document.body, { key: "z", ctrlKey: true });
    await waitFor(() => expect(screen.queryByLabelText("Budget for Fun")).toBeNull());
    expect(await db.query("SELECT category_id FROM budgets")).toEqual([]);
  });

  // A refused budget comes back to be corrected: the books did not change, so Ctrl+Z there is the field's own.
  it("leaves the books alone on Ctrl+Z in a refused budget's field", async () => {
    const db = await books();
    await openBudget(db);
    screen.getByLabelText("Category").focus();
    keyboard("Fun{Tab}50{Enter}");
    await screen.findByLabelText("Budget for Fun");
    keyboard("{Shift+Tab}Travel{Tab}5x{Enter}");
    expect((await screen.findByRole("status")).textContent).toBe(budgetTexts.amount);
    const amount = screen.getByLabelText("Amount") as HTMLInputElement;
    expect([document.activeElement, amount.value]).toEqual([amount, "5x"]);
    const key = fireEvent.keyDown(amount, { key: "z", ctrlKey: true });
    // Not taken by the page: the browser undoes the field's typing.
    expect(key).toBe(true);
    await act(() => new Promise((r) => setTimeout(r, 100)));
    expect(await db.query("SELECT category_id FROM budgets")).toEqual([{ category_id: 3 }]);
  });

  // A budget refused and the next one typed straight on: at full speed the keys after the refusal are held and shown
  // under the row, never run into it nor saved in its place; after a pause they go into the field at fault, as typed.
  it.each([
    ["at full speed", 0, ["Travel", "5x"], "Enter the budget amount · Typed after this, not entered: Fun · 20", []],
    ["after a pause", 1_100, ["", ""], "", [{ category_id: 5, amount: 2_000 }]],
  ])("keeps a refused budget whole with the next one typed on %s", async (_case, pause, row, said, stored) => {
    const db = await books();
    await openBudget(db);
    screen.getByLabelText("Category").focus();
    keyboard("Travel{Tab}5x{Enter}");
    if (pause > 0) await act(() => new Promise((r) => setTimeout(r, pause)));
    keyboard(pause > 0 ? "20{Enter}" : "{Shift+Tab}Fun{Tab}20{Enter}");
    await act(() => new Promise((r) => setTimeout(r, 100)));
    const fields = [screen.getByLabelText("Category"), screen.getByLabelText("Amount")] as HTMLInputElement[];
    expect(fields.map((f) => f.value)).toEqual(row);
    expect(document.activeElement).toBe(fields[1]);
    expect(document.querySelector(".add-budget + .refusal")?.textContent ?? "").toBe(said);
    expect(await db.query("SELECT category_id, amount FROM budgets")).toEqual(stored);
  });

  it("suggests spending and income budgets as one undo step, and only for categories without one", async () => {
    const db = await books();
    await setBudget(db, 5, 1_000);
    for (const back of [1, 2, 3]) {
      await spend(db, addMonths(thisMonth, -back), 3, -3_000);
      await spend(db, addMonths(thisMonth, -back), 5, -9_000);
      await spend(db, addMonths(thisMonth, -back), 4, 250_050);
    }
    await openBudget(db);
    fireEvent.click(screen.getByRole("button", { name: "Suggest budgets" }));
    expect(await screen.findByText("Added 2 budgets from your average monthly spending (Ctrl+Z to undo)")).toBeTruthy();
    await screen.findByLabelText("Budget for Salary");
    // Spending rounds up and income down to whole dollars; Travel kept its own budget.
    expect(await db.query("SELECT category_id, amount, period FROM budgets ORDER BY category_id")).toEqual([
      { category_id: 3, amount: 3_000, period: "monthly" },
      { category_id: 4, amount: 250_000, period: "monthly" },
      { category_id: 5, amount: 1_000, period: "monthly" },
    ]);
    fireEvent.keyDown(document.body, { key: "z", ctrlKey: true });
    await waitFor(() => expect(screen.queryByLabelText("Budget for Salary")).toBeNull());
    expect(await db.query("SELECT category_id FROM budgets")).toEqual([{ category_id: 5 }]);

    fireEvent.click(screen.getByRole("button", { name: "Suggest budgets" }));
    await screen.findByLabelText("Budget for Fun");
    fireEvent.click(screen.getByRole("button", { name: "Suggest budgets" }));
    expect(await screen.findByText(budgetTexts.nothingToSuggest)).toBeTruthy();
    expect(await db.query("SELECT category_id FROM budgets ORDER BY category_id")).toEqual([
      { category_id: 3 }, { category_id: 4 }, { category_id: 5 },
    ]);
  });

  it.each([
    ["a double click", (b: HTMLElement) => (fireEvent.click(b, { detail: 1 }), fireEvent.click(b, { detail: 2 }))],
    ["Enter pressed twice", (b: HTMLElement) => (b.focus(), keyboard("{Enter}{Enter}"))],
  ])("suggests once for %s: one step, and the notice of what it added", async (_case, twice) => {
    const db = await books();
    for (const back of [1, 2, 3]) await spend(db, addMonths(thisMonth, -back), 3, -3_000);
    await openBudget(db);
    twice(screen.getByRole("button", { name: "Suggest budgets" }));
    await screen.findByLabelText("Budget for Fun");
    await act(() => new Promise((r) => setTimeout(r, 200)));
    expect(screen.getByRole("status").textContent).toBe("Added 1 budget from your average monthly spending (Ctrl+Z to undo)");
    fireEvent.keyDown(document.body, { key: "z", ctrlKey: true });
    await waitFor(() => expect(screen.queryByLabelText("Budget for Fun")).toBeNull());
    expect(await db.query("SELECT category_id FROM budgets")).toEqual([]);
  });

  it("proposes a monthly budget for spending without one in a year, and draws the year's months", async () => {
    const db = await books();
    await setBudget(db, 1, 10_000);
    await spend(db, `${today.slice(0, 4)}-01-10`, 5, -30_000);
    await spend(db, `${today.slice(0, 4)}-01-11`, 2, -5_000);
    await openBudget(db);
    fireEvent.click(screen.getByRole("button", { name: "Year" }));
    await screen.findByText("This year");
    expect(screen.queryByRole("button", { name: "Today" })).toBeNull();
    expect(document.querySelector(".budget-pace")).toBeNull();
    const unbudgeted = (await screen.findByText("Spending without a budget")).nextElementSibling as HTMLElement;
    fireEvent.click(within(unbudgeted).getByRole("button", { name: "Budget this" }));
    expect((screen.getByLabelText("Category") as HTMLInputElement).value).toBe("Travel");
    expect((screen.getByLabelText("Amount") as HTMLInputElement).value).toBe("25.00");
    const bars = await screen.findByRole("img", { name: "Budget versus actual spending by month" });
    expect(bars.children.length).toBe(12);
    expect(bars.children[0]!.getAttribute("title")).toBe(`${today.slice(0, 4)}-01: spent 50.00 of 100.00`);

    fireEvent.click(screen.getByRole("button", { name: "Previous period" }));
    await screen.findByText(String(Number(today.slice(0, 4)) - 1), { selector: "b" });
    expect(screen.getByRole("button", { name: "Today" })).toBeTruthy();
  });
});
