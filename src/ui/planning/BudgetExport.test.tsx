// @vitest-environment happy-dom
// The bridge stand-in first: the page modules below read it as they load.
import { desktopBridge as bridge } from "../../testing/desktopBridge";
import { cleanup, fireEvent, screen } from "@testing-library/react";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, expect, it } from "vitest";
import { startDesktopHost, type DesktopHost } from "../../testing/desktopHost";
import { saveTransaction } from "../../books/transactions";
import { monthEnd, todayIso } from "../../money/dates";
import { setBudget, setBudgetRollover } from "../../reports/budgets";
import { renderShell } from "../../testing/ui";

// The budget screen on the real back end: its figures, and the CSV of the month
// written where the save dialog points.
let back: DesktopHost;
const today = todayIso();
const from = `${today.slice(0, 7)}-01`;
const to = monthEnd(today);

beforeAll(async () => {
  back = await startDesktopHost();
  await back.db.exec(`INSERT INTO accounts (id, name, type) VALUES (1, 'Checking', 'checking');
    INSERT INTO categories (id, name, is_income) VALUES (1, 'Food', 0), (2, 'Salary', 1), (3, 'Fun', 0)`);
  await saveTransaction(back.db, { accountId: 1, date: from, splits: [{ categoryId: 1, amount: -12_550 }] });
  await saveTransaction(back.db, { accountId: 1, date: from, splits: [{ categoryId: 2, amount: 100_000 }] });
  await saveTransaction(back.db, { accountId: 1, date: from, splits: [{ categoryId: 3, amount: -700 }] });
  await setBudget(back.db, 1, 10_000);
  await setBudgetRollover(back.db, 1, true, from);
  await setBudget(back.db, 2, 250_000);
});
afterAll(() => back.close());

it("shows the month's figures and writes them as CSV under the month's name", async () => {
  renderShell(back.db, back.dataFile);
  fireEvent.click(await screen.findByRole("button", { name: "Budget" }));
  const button = (await screen.findByRole("button", { name: "Export CSV" })) as HTMLButtonElement;
  await expect.poll(() => button.disabled).toBe(false);
  const figure = (label: string) => screen.getByText(label, { selector: "label" }).parentElement!.textContent;
  expect([figure("Over by"), figure("Income received"), figure("Not budgeted"), figure("126% of budget used")]).toEqual([
    "Over by25.50", "Income received1,000.00 of 2,500.00", "Not budgeted$7.00", "126% of budget used",
  ]);
  expect(screen.getByLabelText("Budget for Food").closest("tr")!.className).toBe("over");

  bridge.picks.length = 0;
  bridge.picked = join(back.dir, "budget.csv");
  fireEvent.click(button);
  expect(await screen.findByText("Budget exported")).toBeTruthy();
  expect(bridge.picks[0]).toMatchObject({ mode: "save", defaultName: `budget-${from}-to-${to}.csv` });
  expect(readFileSync(bridge.picked, "utf8")).toBe(
    `Type,Category,Period,Budget per period (USD),Budget ${from}..${to},Rolled over,Spent / received,Remaining / still expected\r\n` +
      "expense,Food,monthly,100.00,100.00,0.00,125.50,-25.50\r\n" +
      "income,Salary,monthly,2500.00,2500.00,,1000.00,1500.00\r\n",
  );
  cleanup();
});
