// @vitest-environment happy-dom
// Every screen of the shell has something to show on the demo data of today.
import { cleanup, fireEvent, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { seedDemoData } from "../../demo/seed";
import { openUiDb, renderShell } from "../../testing/ui";

afterEach(() => cleanup());

const view = (name: string) => fireEvent.click(screen.getByRole("button", { name: new RegExp(`^${name}`) }));
const main = () => within(document.querySelector("main")!);

describe("the shell on demo data", () => {
  it("opens on the checking register and fills every screen", async () => {
    const db = await openUiDb();
    await db.tx((t) => seedDemoData(t), null);
    renderShell(db);
    await screen.findByRole("heading", { level: 1, name: "Chase Checking" });
    expect((await main().findAllByText("Acme Corp Payroll")).length).toBeGreaterThan(5);

    view("Portfolio");
    const holdings = await screen.findByText("VTSAX");
    for (const symbol of ["VTI", "VXUS", "BND", "AAPL"])
      expect(within(holdings.closest("table")!).getByText(symbol)).toBeTruthy();

    view("Reports");
    expect(await main().findByText(/^Top categories/)).toBeTruthy();
    expect(main().getAllByText("Groceries").length).toBeGreaterThan(0);

    view("Bills & reminders");
    expect(await main().findByText("Wells Fargo Home Mortgage")).toBeTruthy();
    expect(main().getByText("Suggested from your history")).toBeTruthy();

    view("Cash-flow forecast");
    expect((await main().findAllByText("Acme Corp Payroll")).length).toBeGreaterThan(2);

    view("Home Mortgage");
    fireEvent.click(await screen.findByRole("button", { name: "Amortization…" }));
    await screen.findByRole("heading", { level: 1, name: "Home Mortgage — amortization" });
    expect((screen.getByLabelText("Loan amount") as HTMLInputElement).value).toBe("312000.00");
    expect(screen.getByRole("button", { name: "Update terms" })).toBeTruthy();
  });
});
