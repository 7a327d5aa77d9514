// The page-facing halves of the bridge against the bridge stand-in: the backup
// before an import and the saved text file.
import { afterEach, describe, expect, it, vi } from "vitest";
import { installDesktop, removeDesktop } from "../../testing/fakeDesktop";

afterEach(() => {
  removeDesktop();
  vi.resetModules();
  vi.unstubAllGlobals();
});

describe("in browser mode", () => {
  it("imports without a backup and without asking", async () => {
    const dialogs = await import("./dialogs");
    await expect(dialogs.backupBeforeImport()).resolves.toBe(true);
  });
});

describe("on the desktop", () => {
  it("saveTextFile: a cancelled save dialog answers false and writes nothing", async () => {
    const desktop = installDesktop({ pick_path: () => null });
    const dialogs = await import("./dialogs");
    await expect(dialogs.saveTextFile("report.csv", "a,b")).resolves.toBe(false);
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
    const dialogs = await import("./dialogs");
    await expect(dialogs.backupBeforeImport()).resolves.toBe(want);
    expect(asked).toEqual([
      "Couldn't make a backup before importing (disk full). Import anyway? You can still undo the import.",
    ]);
  });
});
