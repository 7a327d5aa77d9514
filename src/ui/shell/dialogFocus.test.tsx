// @vitest-environment happy-dom
// An open dialog keeps the focus: Tab from its last field and Shift+Tab from its first go round inside it, so
// Enter and Escape still reach the dialog and never the register under it.
import { cleanup, fireEvent, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { createAccount } from "../../books/accounts";
import { keyboard } from "../../testing/keyboard";
import { openUiDb, renderShell } from "../../testing/ui";

afterEach(cleanup);

const sidebar = (name: string) =>
  within(document.querySelector<HTMLElement>("nav.accounts, nav.views")!.parentElement!).getByRole("button", { name: new RegExp(`^${name}`) });

/** Each dialog, the screens clicked to reach the button that opens it, and that button. */
const dialogs = [
  { dialog: "Add account", open: [] as string[], button: "+ Add account" },
  { dialog: "Schedule a bill or deposit", open: ["Bills & reminders"], button: "+ Schedule" },
  { dialog: "Investment transaction", open: ["Brokerage"], button: "+ Transaction" },
];

/** The shell on books of a checking and a brokerage account, showing the screen of `c`'s opening button. */
async function showOpener(c: (typeof dialogs)[number]) {
  const db = await openUiDb();
  await createAccount(db, { name: "Checking", type: "checking" });
  await createAccount(db, { name: "Brokerage", type: "investment" });
  renderShell(db);
  await screen.findByRole("heading", { level: 1, name: "Checking" });
  for (const name of c.open) fireEvent.click(sidebar(name));
}

describe("an open dialog", () => {
  it.each(dialogs)("keeps the focus in $dialog until it closes", async (c) => {
    await showOpener(c);
    fireEvent.click(await screen.findByRole("button", { name: c.button }));
    const dialog = await screen.findByRole("dialog", { name: c.dialog });
    expect(dialog.contains(document.activeElement)).toBe(true);
    const stops = () => [...dialog.querySelectorAll<HTMLElement>("input, select, button, textarea")].filter((e) => !e.hasAttribute("disabled"));
    // Round the whole dialog and a step past its end, then back past its start.
    const count = stops().length;
    for (let i = 0; i <= count; i++) {
      keyboard("{Tab}");
      expect(dialog.contains(document.activeElement)).toBe(true);
    }
    for (let i = 0; i <= count; i++) {
      keyboard("{Shift+Tab}");
      expect(dialog.contains(document.activeElement)).toBe(true);
    }
    keyboard("{Escape}");
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  // Closed, it hands the focus back to where it was opened from: the keys typed next go on there, not nowhere.
  it.each(dialogs)("gives the focus back to the button that opened $dialog", async (c) => {
    await showOpener(c);
    const opener = await screen.findByRole("button", { name: c.button });
    opener.focus();
    keyboard("{Enter}");
    await screen.findByRole("dialog", { name: c.dialog });
    keyboard("{Escape}");
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(document.activeElement).toBe(opener);
  });
});
