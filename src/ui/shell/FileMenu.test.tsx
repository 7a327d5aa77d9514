// @vitest-environment happy-dom
// The bridge stand-in first: the page modules below read it as they load.
import { desktopBridge as bridge } from "../../testing/desktopBridge";
import { cleanup, fireEvent, screen, within } from "@testing-library/react";
import { existsSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { startDesktopHost, type DesktopHost } from "../../testing/desktopHost";
import type { CommandHost } from "../../testing/commandHost";

import { installUndoJournal } from "../../core/db/undo";
import { writeDamagedBooks } from "../../testing/damagedBooks";
import type { Db } from "../../core/db/db";
import { renderShell } from "../../testing/ui";

let back: DesktopHost;
let dir: string;
let host: CommandHost;
let db: Db;
let dataFile: string;

// Books of its own for each test: one switches the host to another file, and each reads the dialogs asked for.
beforeEach(async () => {
  back = await startDesktopHost();
  ({ dir, host, db, dataFile } = back);
  await installUndoJournal(db);
  bridge.picks.length = 0;
});

afterEach(async () => {
  cleanup();
  vi.unstubAllGlobals();
  await back.close();
});

async function openMenu() {
  fireEvent.click(await screen.findByRole("button", { name: "File menu" }));
  return screen.findByRole("menu");
}

describe("the File menu in the window", () => {
  it("offers the file commands and proposes a copy's name beside the current file's", async () => {
    renderShell(db, dataFile);
    await screen.findByRole("heading", { name: "Welcome to Brackwin" });
    const menu = await openMenu();
    for (const name of ["New file…", "Open…", "Save a copy as…"]) expect(within(menu).getByRole("menuitem", { name })).toBeTruthy();
    expect(within(menu).queryByText("Recent")).toBeNull();
    expect(within(menu).getByText("Current: books.sqlite3").getAttribute("title")).toBe(dataFile);
    bridge.picked = null;
    fireEvent.click(within(menu).getByRole("menuitem", { name: "Save a copy as…" }));
    await vi.waitFor(() => expect(bridge.picks).toHaveLength(1));
    expect(bridge.picks[0]).toEqual({
      mode: "save", title: "Save a copy as", exts: ["varnel", "sqlite3", "sqlite", "db"], defaultName: "books copy.sqlite3",
    });
    expect(screen.queryByRole("menu")).toBeNull();
  });

  it("offers a damaged file's recovery choices in place of the screen, with one line of the check's finding", async () => {
    renderShell(db, dataFile);
    await screen.findByRole("heading", { name: "Welcome to Brackwin" });
    const damaged = join(dir, "damaged.varnel");
    await writeDamagedBooks(damaged);
    bridge.picked = damaged;
    fireEvent.click(within(await openMenu()).getByRole("menuitem", { name: "Open…" }));
    const recovery = await screen.findByRole("alert");
    expect(within(recovery).getByRole("heading", { name: "This file can't be opened" })).toBeTruthy();
    expect(within(recovery).getByText(damaged)).toBeTruthy();
    expect(within(recovery).getByText(/quick_check/).textContent).not.toMatch(/\n/);
    expect(within(recovery).getByText(/Restore one of its backups below/)).toBeTruthy();
    expect(within(recovery).getByRole("button", { name: "Open another data file…" })).toBeTruthy();
    expect(screen.queryByRole("status")).toBeNull();
    expect(await host.invoke("db_path", {})).toBe(dataFile);
    // The file that stays open is named, whose books the sidebar beside shows.
    expect(within(recovery).getByText(dataFile).closest("p")!.textContent).toBe(
      `Still open: ${dataFile}. The accounts beside are this file's, unchanged.`,
    );
    // Going anywhere else leaves it.
    fireEvent.click(screen.getByRole("button", { name: "Settings" }));
    await vi.waitFor(() => expect(screen.queryByRole("alert")).toBeNull());
  });

  it("shows the back end's refusal and stays on the current file; a switch that works reloads", async () => {
    const reload = vi.fn();
    vi.stubGlobal("location", { ...location, reload });
    renderShell(db, dataFile);
    await screen.findByRole("heading", { name: "Welcome to Brackwin" });
    const notes = join(dir, "notes.varnel");
    writeFileSync(notes, "shopping list, not books");
    bridge.picked = notes;
    fireEvent.click(within(await openMenu()).getByRole("menuitem", { name: "Open…" }));
    expect((await screen.findByRole("status")).textContent).toBe("That is not a Brackwin data file.");
    expect(reload).not.toHaveBeenCalled();
    expect(await host.invoke("db_path", {})).toBe(dataFile);

    const fresh = join(dir, "Finances.varnel");
    bridge.picked = fresh;
    fireEvent.click(within(await openMenu()).getByRole("menuitem", { name: "New file…" }));
    await vi.waitFor(() => expect(reload).toHaveBeenCalled());
    expect(bridge.picks.at(-1)).toMatchObject({ mode: "save", title: "New data file", defaultName: "Finances.varnel" });
    expect(existsSync(fresh)).toBe(true);
    expect(await host.invoke("db_path", {})).toBe(fresh);
  });
});
