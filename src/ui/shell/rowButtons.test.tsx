// @vitest-environment happy-dom
// A list row's button takes one press: the first press of a delete takes its row out and the row below slides into
// its place, under the pointer and the focus. The second click of a double click, or a second Enter on that place,
// must not act on the row the user never chose; a press of its own does.
import { act, cleanup, fireEvent, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { createAccount } from "../../books/accounts";
import { ensureCategoryPath } from "../../books/categories";
import { setFxRate } from "../../books/fx";
import type { Db } from "../../core/db/db";
import { setBudget } from "../../reports/budgets";
import { keyboard } from "../../testing/keyboard";
import { openUiDb, renderShell } from "../../testing/ui";
import { pressQuietMs } from "./useOnePress";

afterEach(cleanup);

const wait = (ms: number) => act(() => new Promise((r) => setTimeout(r, ms)));
const count = async (db: Db, table: string) => Number((await db.get<{ n: number }>(`SELECT COUNT(*) AS n FROM ${table}`))!.n);

interface List {
  name: string;
  screen: string;
  seed: (db: Db) => Promise<void>;
  buttons: RegExp;
  table: string;
}

const lists: List[] = [
  {
    name: "exchange rates",
    screen: "Settings",
    seed: async (db) => {
      for (const month of ["01", "02", "03"]) await setFxRate(db, "EUR", `2024-${month}-01`, 1.1);
    },
    buttons: /^Delete rate/,
    table: "fx_rates",
  },
  {
    name: "import rules",
    screen: "Settings",
    seed: (db) => db.exec("INSERT INTO rules (match, pattern, sort) VALUES ('contains', 'AMZN', 1), ('contains', 'SBUX', 2), ('contains', 'SHELL', 3)"),
    buttons: /^Delete rule/,
    table: "rules",
  },
  {
    name: "categories",
    screen: "Categories",
    seed: async (db) => {
      for (const path of ["Books", "Coffee", "Fuel"]) await ensureCategoryPath(db, path);
    },
    buttons: /^Delete$/,
    table: "categories",
  },
  {
    name: "budgets",
    screen: "Budget",
    seed: async (db) => {
      for (const path of ["Books", "Coffee", "Fuel"]) await setBudget(db, await ensureCategoryPath(db, path), 5000);
    },
    buttons: /^Remove budget for/,
    table: "budgets",
  },
];

async function open(list: List): Promise<{ db: Db; buttons: () => HTMLElement[] }> {
  const db = await openUiDb();
  await createAccount(db, { name: "Checking", type: "checking" });
  await list.seed(db);
  renderShell(db);
  await screen.findByRole("heading", { level: 1, name: "Checking" });
  fireEvent.click(screen.getByRole("button", { name: list.screen }));
  const buttons = () => screen.queryAllByRole("button", { name: list.buttons });
  await waitFor(() => expect(buttons()).toHaveLength(3));
  return { db, buttons };
}

describe.each(lists)("a row's delete in the $name", (list) => {
  it("takes one row on a double click whose second click comes after the row below slid up", async () => {
    const { db, buttons } = await open(list);
    fireEvent.click(buttons()[0]!, { detail: 1 });
    await waitFor(() => expect(buttons()).toHaveLength(2));
    fireEvent.click(buttons()[0]!, { detail: 2 });
    await wait(100);
    expect(buttons()).toHaveLength(2);
    expect(await count(db, list.table)).toBe(2);
  });

  it("takes the next row on a press of its own", async () => {
    const { db, buttons } = await open(list);
    fireEvent.click(buttons()[0]!, { detail: 1 });
    await waitFor(() => expect(buttons()).toHaveLength(2));
    fireEvent.click(buttons()[0]!, { detail: 1 });
    await waitFor(() => expect(buttons()).toHaveLength(1));
    expect(await count(db, list.table)).toBe(1);
  });

  // A keyboard user's delete: the focus goes on to the row now in that place (the row above for the last), and the
  // key that pressed the delete, pressed twice, presses nothing there; pressed again a moment later, it does.
  it.each([
    ["Enter", "{Enter}"],
    ["Space", "{Space}"],
  ])("hands the focus on when a row is deleted from the keyboard with %s, and one press takes one row", async (_name, key) => {
    const { db, buttons } = await open(list);
    buttons()[1]!.focus();
    // The key again as the focus lands on the button now in that place: a bounce, or the key pressed twice.
    let handedOn = false;
    document.addEventListener("focus", () => (handedOn = true), { capture: true, once: true });
    keyboard(key);
    await waitFor(() => expect(handedOn).toBe(true), { interval: 5 });
    expect(buttons()).toHaveLength(2);
    expect(document.activeElement).toBe(buttons()[1]);
    keyboard(key);
    await wait(100);
    expect(await count(db, list.table)).toBe(2);
    await wait(pressQuietMs);
    keyboard(key);
    await waitFor(() => expect(buttons()).toHaveLength(1));
    expect(document.activeElement).toBe(buttons()[0]);
    expect(await count(db, list.table)).toBe(1);
  });
});
