// @vitest-environment happy-dom
// The reports screen on a real sql.js database: the period presets and dates,
// each tab's chart and table by role and text, the empty state, and the
// warning for currencies without rates.
import { cleanup, fireEvent, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import type { Db } from "../../core/db/db";
import { saveTransaction } from "../../books/transactions";
import { saveInvestmentTxn } from "../../investments/investmentTxns";
import { todayIso } from "../../money/dates";
import { reportPeriods } from "../../reports/chart";
import { monthPoints } from "../../reports/snapshots";
import { reportCategories } from "../../testing/reportBooks";
import { openUiDb, renderShell } from "../../testing/ui";

afterEach(cleanup);

const today = todayIso();
const year = today.slice(0, 4);
const lastYear = String(Number(year) - 1);

// Spending, salary and a card debt on January 1 of this year and of last year (never after today).
async function books(): Promise<Db> {
  const db = await openUiDb();
  await db.exec(`INSERT INTO accounts (id, name, type, currency) VALUES (1, 'Checking', 'checking', 'USD'),
      (2, 'Card', 'credit', 'USD'), (3, 'Euro', 'savings', 'EUR');
    ${reportCategories};`);
  for (const y of [year, lastYear]) {
    await saveTransaction(db, { accountId: 1, date: `${y}-01-01`, splits: [{ categoryId: 7, amount: 500000 }] });
    await saveTransaction(db, { accountId: 1, date: `${y}-01-01`, splits: [{ categoryId: 2, amount: -12000 }] });
    await saveTransaction(db, { accountId: 1, date: `${y}-01-01`, splits: [{ categoryId: 3, amount: -8000 }] });
    await saveTransaction(db, { accountId: 2, date: `${y}-01-01`, splits: [{ categoryId: 5, amount: -150000 }] });
  }
  return db;
}

async function openReports(db: Db) {
  renderShell(db);
  fireEvent.click(await screen.findByRole("button", { name: "Reports" }));
  await screen.findByRole("heading", { name: "Reports" });
  // The figures are in once the export button comes alive.
  await expect.poll(() => (screen.getByRole("button", { name: "Export CSV" }) as HTMLButtonElement).disabled).toBe(false);
}

const tab = (name: string) => fireEvent.click(screen.getByRole("button", { name }));
const tableRows = (container: HTMLElement) =>
  [...container.querySelectorAll("tbody tr, tfoot tr")].map((tr) => [...tr.querySelectorAll("td")].map((td) => td.textContent));

describe("the reports screen", () => {
  it("shows this year's spending by category as bars and a table", async () => {
    await openReports(await books());
    expect(document.querySelector(".page-head .sub")?.textContent).toBe(`${year}-01-01 → ${today}`);
    expect(screen.getByRole("button", { name: "Spending by category" }).className).toBe("on");
    expect((screen.getByRole("combobox", { name: "Period" }) as HTMLSelectElement).value).toBe("This year");
    const bars = [...document.querySelectorAll(".hbar")].map((b) => [b.querySelector(".hbar-label")?.textContent, (b.querySelector(".hbar-fill") as HTMLElement).style.width]);
    expect(bars).toEqual([["Home", "100%"], ["Food", "13.333333333333334%"]]);
    expect(screen.getByText("Top categories").textContent).toBe("Top categories · total $1,700.00");
    expect(tableRows(document.querySelector(".two-col .table") as HTMLElement)).toEqual([
      ["Home", "$1,500.00", "88.2%"], ["Rent", "$1,500.00", "88.2%"], ["Food", "$200.00", "11.8%"],
      ["Dining", "$120.00", "7.1%"], ["Groceries", "$80.00", "4.7%"], ["Total spending", "$1,700.00", ""],
    ]);
  });

  it("charts income against expense and net worth, and tables them", async () => {
    await openReports(await books());
    tab("Income vs expense");
    const chart = await screen.findByRole("img", { name: "Income vs expense" });
    expect(chart.getAttribute("viewBox")).toBe("0 0 900 280");
    expect([...chart.querySelectorAll("rect")].map((r) => `${r.getAttribute("class")} ${r.textContent}`)).toEqual([
      `inc ${year}-01 income $5,000.00`, `exp ${year}-01 expense $1,700.00`,
    ]);
    expect(tableRows(chart.closest(".card")!.nextElementSibling as HTMLElement)[0]).toEqual([
      `Jan ${year.slice(2)}`, "$5,000.00", "$1,700.00", "$3,300.00", "66%",
    ]);
    tab("Net worth");
    const nw = await screen.findByRole("img", { name: "Net worth" });
    expect(nw.querySelectorAll("path.ln").length).toBe(3);
    const rows = tableRows(nw.closest(".card")!.nextElementSibling as HTMLElement);
    expect(rows[0]).toEqual([today, "$9,600.00", "-$3,000.00", "$6,600.00"]);
    expect(rows[rows.length - 1]).toEqual([monthPoints(`${year}-01-01`, today)[0], "$9,600.00", "-$3,000.00", "$6,600.00"]);
    expect(screen.getByText(/over period\)/).textContent).toBe("(+$0.00 over period)");
  });

  it("switches periods by preset and by date, and shows an empty period as such", async () => {
    await openReports(await books());
    const period = screen.getByRole("combobox", { name: "Period" }) as HTMLSelectElement;
    expect([...period.options].map((o) => o.value)).toEqual(["Custom", ...reportPeriods(today).map((p) => p.name)]);
    fireEvent.change(period, { target: { value: "Last year" } });
    expect(document.querySelector(".page-head .sub")?.textContent).toBe(`${lastYear}-01-01 → ${lastYear}-12-31`);
    const from = screen.getByLabelText("From") as HTMLInputElement;
    fireEvent.change(from, { target: { value: `${lastYear}-02-01` } });
    expect(period.value).toBe("Custom");
    fireEvent.change(screen.getByLabelText("To"), { target: { value: `${lastYear}-03-01` } });
    expect(await screen.findByText(`No categorised income or spending between ${lastYear}-02-01 and ${lastYear}-03-01.`)).toBeTruthy();
    expect(screen.getByText("Pick another period above, or import transactions first.")).toBeTruthy();
    tab("Net worth");
    expect(await screen.findByRole("img", { name: "Net worth" })).toBeTruthy();
    expect(screen.queryByText(/No categorised income/)).toBeNull();
  });

  it("says which currencies had no exchange rate", async () => {
    const db = await books();
    await saveTransaction(db, { accountId: 3, date: `${year}-01-01`, splits: [{ categoryId: 2, amount: -1000 }] });
    await openReports(db);
    const warn = await screen.findByText(/No exchange rate for/);
    expect(warn.textContent).toBe("No exchange rate for EUR — those amounts are shown 1:1. Add rates in Settings.");
    expect(within(warn).queryByRole("button")).toBeNull();
  });

  it("lays out capital gains as the tax form's parts, with the wash-sale figure, grouping and account filter", async () => {
    const db = await books();
    await db.exec(`INSERT INTO accounts (id, name, type) VALUES (4, 'Broker', 'investment'), (5, 'IRA', 'investment');
      INSERT INTO securities (id, name, symbol) VALUES (1, 'Acme Corp', 'ACME')`);
    await saveInvestmentTxn(db, { accountId: 4, date: `${year}-01-01`, action: "buy", securityId: 1, qty: 10, price: 10 });
    await saveInvestmentTxn(db, { accountId: 4, date: `${year}-01-01`, action: "sell", securityId: 1, qty: 10, price: 9 });
    await saveInvestmentTxn(db, { accountId: 5, date: `${year}-01-01`, action: "buy", securityId: 1, qty: 4, price: 9 });
    await openReports(db);
    tab("Capital gains (tax)");
    const short = await screen.findByText(/^Part I — Short-term/);
    expect(short.closest("h3")?.textContent).toBe("Part I — Short-term (held one year or less) · 1 row");
    expect(screen.getByText(/^Part II — Long-term/).closest("h3")?.textContent).toBe("Part II — Long-term (held more than one year) · 0 rows");
    expect(screen.getByText("None in this period.")).toBeTruthy();
    expect(screen.getByText("Wash-sale loss disallowed").nextElementSibling?.textContent).toBe("$4.00");
    const code = screen.getByTitle("Possible wash sale: loss disallowed (estimate)");
    expect(code.textContent).toBe("W");
    const row = code.closest("tr")!;
    expect([...row.querySelectorAll("td")].map((td) => td.textContent).slice(0, 8)).toEqual([
      "10 sh ACME (Acme Corp)", `${year}-01-01`, `${year}-01-01`, "$90.00", "$100.00", "W", "$4.00", "-$6.00",
    ]);
    const account = screen.getByRole("combobox", { name: "Investment account" }) as HTMLSelectElement;
    expect([...account.options].map((o) => o.textContent)).toEqual(["All investment accounts", "Broker", "IRA"]);
    fireEvent.change(account, { target: { value: "5" } });
    await expect.poll(() => screen.getByText(/^Part I — Short-term/).closest("h3")?.textContent).toBe(
      "Part I — Short-term (held one year or less) · 0 rows",
    );
    fireEvent.click(screen.getByRole("button", { name: "By sale" }));
    await expect.poll(() => screen.getByRole("button", { name: "By sale" }).className).toBe("on");
    expect(screen.getByText(/^For reviewing Schedule D \/ Form 8949 — not tax advice\. Amounts are in USD/)).toBeTruthy();
  });
});
