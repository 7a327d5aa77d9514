// @vitest-environment happy-dom
// The bridge stand-in first: the page modules below read it as they load.
import { desktopBridge as bridge } from "../../testing/desktopBridge";
import { cleanup, fireEvent, screen } from "@testing-library/react";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, afterEach, beforeAll, expect, it } from "vitest";
import { startDesktopHost, type DesktopHost } from "../../testing/desktopHost";
import { saveTransaction } from "../../books/transactions";
import { todayIso } from "../../money/dates";
import { renderShell } from "../../testing/ui";

// Exports in the window: the save dialog's path written by the real back end,
// the file named and filled from the range of the figures shown, and a failed
// write shown as a notice.
let back: DesktopHost;
const today = todayIso();
const year = today.slice(0, 4);

beforeAll(async () => {
  back = await startDesktopHost();
  await back.db.exec("INSERT INTO accounts (id, name, type) VALUES (1, 'Checking', 'checking'); INSERT INTO categories (id, name) VALUES (1, 'Food')");
  await saveTransaction(back.db, { accountId: 1, date: `${year}-01-01`, splits: [{ categoryId: 1, amount: -4250 }] });
});
afterAll(() => back.close());
afterEach(cleanup);

async function openReports() {
  renderShell(back.db, back.dataFile);
  fireEvent.click(await screen.findByRole("button", { name: "Reports" }));
  const button = (await screen.findByRole("button", { name: "Export CSV" })) as HTMLButtonElement;
  await expect.poll(() => button.disabled).toBe(false);
  return button;
}

it("writes the shown report under its tab and range, and says so", async () => {
  const button = await openReports();
  bridge.picks.length = 0;
  bridge.picked = join(back.dir, "spending.csv");
  fireEvent.click(button);
  expect(await screen.findByText("Report exported")).toBeTruthy();
  expect(bridge.picks[0]).toMatchObject({ mode: "save", defaultName: `spending-${year}-01-01-to-${today}.csv` });
  expect(readFileSync(bridge.picked, "utf8")).toBe(
    "Category,Level,Own (USD),Total incl. subcategories (USD)\r\nFood,0,42.50,42.50\r\n",
  );
});

it("shows the error of a failed write, and nothing when the dialog is cancelled", async () => {
  const button = await openReports();
  bridge.picked = null;
  fireEvent.click(button);
  bridge.picked = join(back.dir, "missing-folder", "x.csv");
  fireEvent.click(button);
  const target = join(back.dir, "missing-folder", "x.csv");
  expect(await screen.findByText(`Could not write ${target}: No such file or directory (os error 2)`)).toBeTruthy();
  expect(screen.queryByText("Report exported")).toBeNull();
});

it("names in the print hint what the window's print dialog offers for a PDF", async () => {
  await openReports();
  expect(screen.getByRole("button", { name: "Print / PDF" }).getAttribute("title")).toBe(
    "Print, or choose “Print to File” in the print dialog to save a PDF",
  );
});
