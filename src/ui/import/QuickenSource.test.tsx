// @vitest-environment happy-dom
// The Import screen's Quicken for Mac source in the window, by role and text, on
// the real back end: the button opens the folder chooser, the chosen document
// folder is previewed under its own name, and an unreadable file says why while
// the sources stay on screen.
// The bridge stand-in first: the page modules below read it as they load.
import { desktopBridge as bridge } from "../../testing/desktopBridge";
import { cleanup, fireEvent, screen } from "@testing-library/react";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import type { Db } from "../../core/db/db";
import { quickenEncryptedText } from "../../import/quickenValues";
import { startDesktopHost, type DesktopHost } from "../../testing/desktopHost";
import { nodeSqlJs } from "../../testing/drivers";
import { buildQuickenFile } from "../../testing/quickenFixture";
import { renderShell } from "../../testing/ui";
import { lastPathSegment } from "./QuickenSource";

vi.setConfig({ testTimeout: 60_000 });
const slow = { timeout: 15_000 };

let back: DesktopHost;
let db: Db;
beforeAll(async () => {
  back = await startDesktopHost();
  db = back.db;
});
afterAll(() => back.close());
afterEach(cleanup);

describe("the Quicken for Mac source", () => {
  it.each([
    ["/home/me/Books.quicken", "Books.quicken"],
    ["/home/me/Books.quicken/", "Books.quicken"],
    ["C:\\Users\\me\\Books.quicken", "Books.quicken"],
  ])("names %s after its last segment", (path, name) => {
    expect(lastPathSegment(path)).toBe(name);
  });

  it("previews the document folder chosen in the folder chooser, and says why a file cannot be read", async () => {
    const folder = join(back.dir, "Books.quicken");
    mkdirSync(folder);
    writeFileSync(
      join(folder, "data"),
      buildQuickenFile(await nodeSqlJs(), {
        accounts: [{ pk: 1, name: "Checking" }],
        txns: [{ pk: 1, account: 1 }, { pk: 2, account: 1 }],
        entries: [{ pk: 1, parent: 1, amount: -5 }, { pk: 2, parent: 2, amount: 7 }],
      }),
    );
    const scrambled = join(back.dir, "Scrambled.quicken");
    mkdirSync(scrambled);
    writeFileSync(join(scrambled, "data"), "x".repeat(4096));

    renderShell(db, back.dataFile);
    fireEvent.click(await screen.findByRole("button", { name: "Import" }, slow));
    bridge.picked = scrambled;
    fireEvent.click(await screen.findByRole("button", { name: "Choose Quicken file…" }, slow));
    expect((await screen.findByRole("alert", undefined, slow)).textContent).toBe(quickenEncryptedText);
    expect(bridge.picks.at(-1)).toEqual({ mode: "folder", title: "Quicken for Mac file (.quicken)", exts: [] });

    bridge.picked = folder;
    fireEvent.click(screen.getByRole("button", { name: "Choose Quicken file…" }));
    expect(await screen.findByText("2 transactions · 2 selected", undefined, slow)).toBeTruthy();
    expect(screen.getByText("Books.quicken")).toBeTruthy();
    expect(screen.queryByRole("alert")).toBeNull();
    expect(screen.queryByRole("button", { name: "Choose Quicken file…" })).toBeNull();
  });
});
