// The browser-mode answers of the bridge, and the desktop paths against the
// bridge stand-in (the commands behind them belong to the back end's file work).
import { afterEach, describe, expect, it, vi } from "vitest";
import { installDesktop, removeDesktop } from "../platform/testing";

afterEach(() => {
  removeDesktop();
  vi.resetModules();
  vi.unstubAllGlobals();
});

describe("bridge in browser mode", () => {
  it("answers without a back end", async () => {
    const bridge = await import("./bridge");
    expect(bridge.isDesktop).toBe(false);
    await expect(bridge.pickPath("open", "Open")).resolves.toBeNull();
    await expect(bridge.recentFiles()).resolves.toEqual([]);
    await expect(bridge.listBackups("/x.sqlite3")).resolves.toEqual([]);
    await expect(bridge.backupBeforeImport()).resolves.toBe(true);
  });
});

describe("bridge on the desktop", () => {
  it("leaves an absent default name out of pick_path's arguments", async () => {
    const desktop = installDesktop({ pick_path: () => null });
    const bridge = await import("./bridge");
    await bridge.pickPath("folder", "Pick");
    expect(desktop.calls).toEqual([{ cmd: "pick_path", args: { mode: "folder", title: "Pick", exts: [] } }]);
  });

  it("saveTextFile: a cancelled save dialog answers false and writes nothing", async () => {
    const desktop = installDesktop({ pick_path: () => null });
    const bridge = await import("./bridge");
    await expect(bridge.saveTextFile("report.csv", "a,b")).resolves.toBe(false);
    expect(desktop.calls).toEqual([
      { cmd: "pick_path", args: { mode: "save", title: "Export CSV", exts: ["csv"], defaultName: "report.csv" } },
    ]);
  });

  it.each([
    [true, true],
    [false, false],
  ])("a failed backup asks the user with the error text (answer %s)", async (answer, want) => {
    installDesktop({
      pre_import_backup: () => {
        throw "disk full";
      },
    });
    const asked: string[] = [];
    vi.stubGlobal("window", { confirm: (text: string) => (asked.push(text), answer) });
    const bridge = await import("./bridge");
    await expect(bridge.backupBeforeImport()).resolves.toBe(want);
    expect(asked).toEqual([
      "Couldn't make a backup before importing (disk full). Import anyway? You can still undo the import.",
    ]);
  });
});
