// @vitest-environment happy-dom
// The bridge stand-in first: the page modules below read it as they load.
import { desktopBridge as bridge } from "../../testing/desktopBridge";
import { cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { copyFileSync, existsSync, mkdirSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { startDesktopHost, type DesktopHost } from "../../testing/desktopHost";
import { startCommandHost, tempDir, type CommandHost } from "../../testing/commandHost";

import { RecoveryScreen } from "./RecoveryScreen";

let back: DesktopHost;
let dir: string;
let host: CommandHost;
let dataFile: string;

beforeAll(async () => {
  back = await startDesktopHost();
  ({ dir, host, dataFile } = back);
  await host.invoke("ensure_daily_backup", {});
  const backups = join(dir, "books.sqlite3.backups");
  // The day's copy, not the folder's mark that says whose it is.
  const daily = readdirSync(backups).find((name) => name.startsWith("varnel-"));
  copyFileSync(join(backups, daily!), join(backups, "varnel-2020-01-01.sqlite3"));
  writeFileSync(join(backups, "varnel-2019-01-01.sqlite3"), "not a database at all, just text".repeat(200));
});

afterAll(() => back.close());

afterEach(cleanup);

describe("the recovery screen", () => {
  it("lists the failed file's backups as the back end orders them; a corrupt one cannot be restored", async () => {
    render(<RecoveryScreen error="database disk image is malformed" dbPathHint={dataFile} />);
    expect(screen.getByRole("alert")).toBeTruthy();
    expect(screen.getByRole("heading", { name: "This file can't be opened" })).toBeTruthy();
    // SQLite's words, then what they mean and what to do.
    expect(screen.getByText("database disk image is malformed")).toBeTruthy();
    expect(
      screen.getByText(
        "The data file is damaged: parts of it can no longer be read as they were written. Restore one of its backups " +
          "below into a new file (the damaged file is kept as it is); without a backup, open or create another data file.",
      ),
    ).toBeTruthy();
    expect(screen.getByText(dataFile)).toBeTruthy();
    const table = await screen.findByRole("table");
    const lines = within(table).getAllByRole("row").slice(1);
    expect(lines.map((r) => within(r).getAllByRole("cell")[0]!.textContent)).toEqual([
      expect.stringMatching(/^\d{4}-\d\d-\d\d$/), "2020-01-01", "2019-01-01",
    ]);
    const corrupt = lines[2]!;
    expect(within(corrupt).getByText("corrupt").className).toBe("badge bad");
    expect(within(corrupt).getByRole("button", { name: "Restore to new file" }).hasAttribute("disabled")).toBe(true);
    expect(within(lines[1]!).getByText("ok").className).toBe("badge ok");
    expect(within(lines[1]!).getByRole("button", { name: "Restore to new file" }).hasAttribute("disabled")).toBe(false);
  });

  it("restores a backup to a new file and says where", async () => {
    const target = join(dir, "Restored 2020-01-01.varnel");
    bridge.picked = target;
    const reload = vi.fn();
    vi.stubGlobal("location", { ...location, reload });
    render(<RecoveryScreen error="file is not a database" dbPathHint={dataFile} />);
    const table = await screen.findByRole("table");
    const line = within(table).getByText("2020-01-01").closest("tr")!;
    fireEvent.click(within(line).getByRole("button", { name: "Restore to new file" }));
    expect(await screen.findByText(`Restored to ${target}. Reloading…`)).toBeTruthy();
    expect(existsSync(target)).toBe(true);
    expect(reload).toHaveBeenCalled();
    vi.unstubAllGlobals();
  });

  it("without a path shows the empty-list text and still offers another data file", async () => {
    bridge.picked = null;
    render(<RecoveryScreen error="SQL rejected: nope" />);
    expect(await screen.findByText(/No backups found in the adjacent/)).toBeTruthy();
    expect(screen.queryByText(/^File:/)).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Open another data file…" }));
    await vi.waitFor(() => expect(bridge.calls).toContain("pick_path"));
    expect(screen.getByRole("button", { name: "Create a new data file…" })).toBeTruthy();
  });

  it("a start refused as already open shows the note left for it, which waits until it is dismissed", async () => {
    // The data folder of a start whose last window let a file go as it closed.
    const dataHome = tempDir("brackwin-xdg-");
    const folder = join(dataHome, "com.brackwin.app");
    mkdirSync(folder);
    const books = join(tempDir(), "books.sqlite3");
    const message = `The data file ${books} was replaced at its path by another file.`;
    const notes = join(folder, "notes-for-next-start.jsonl");
    writeFileSync(notes, JSON.stringify({ message, path: books, kept: "", aside: "" }) + "\n");
    // The file is open in another window: this start is refused.
    const holder = startCommandHost(books);
    await holder.invoke("db_path", {});
    const second = startCommandHost(books, { env: { XDG_DATA_HOME: dataHome } });
    const first = bridge.host;
    bridge.host = second;
    try {
      const failure = await second.invoke<[string, string] | null>("open_failure", {});
      expect(failure?.[1]).toMatch(/already open/);
      render(<RecoveryScreen error={failure![1]} dbPathHint={books} />);
      expect(await screen.findByText(message)).toBeTruthy();
      expect(existsSync(notes)).toBe(true);
      fireEvent.click(screen.getByRole("button", { name: "Dismiss" }));
      await vi.waitFor(() => expect(existsSync(notes)).toBe(false));
      expect(screen.queryByText(message)).toBeNull();
    } finally {
      bridge.host = first;
      await second.close();
      await holder.close();
      for (const made of [dataHome, dirname(books)]) rmSync(made, { recursive: true, force: true });
    }
  });
});
