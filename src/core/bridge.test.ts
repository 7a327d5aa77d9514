// The browser-mode answers of the bridge, the desktop paths against the bridge
// stand-in (the commands behind them belong to the back end's file work), and
// the page's command names against the back end's command table.
import { readFileSync } from "node:fs";
import { afterEach, describe, expect, it, vi } from "vitest";
import { installDesktop, removeDesktop } from "../testing/fakeDesktop";

afterEach(() => {
  removeDesktop();
  vi.resetModules();
});

describe("bridge in browser mode", () => {
  it("answers without a back end", async () => {
    const bridge = await import("./bridge");
    expect(bridge.isDesktop).toBe(false);
    await expect(bridge.pickPath("open", "Open")).resolves.toBeNull();
    await expect(bridge.recentFiles()).resolves.toEqual([]);
    await expect(bridge.listBackups("/x.sqlite3")).resolves.toEqual([]);
    await expect(bridge.preImportBackup()).resolves.toBeNull();
  });
});

describe("bridge on the desktop", () => {
  it("leaves an absent default name out of pick_path's arguments", async () => {
    const desktop = installDesktop({ pick_path: () => null });
    const bridge = await import("./bridge");
    await bridge.pickPath("folder", "Pick");
    expect(desktop.calls).toEqual([{ cmd: "pick_path", args: { mode: "folder", title: "Pick", exts: [] } }]);
  });
});

describe("command names", () => {
  it("are all in the back end's command table", async () => {
    const { commandNames } = await import("./bridge");
    const table = readFileSync(new URL("../../backend/src/commands/router.cpp", import.meta.url), "utf8");
    const known = new Set([...table.matchAll(/^\s*\{"([a-z_]+)", Runs::/gm)].map((m) => m[1]));
    expect(known.size).toBeGreaterThanOrEqual(commandNames.length);
    expect(commandNames.filter((n) => !known.has(n))).toEqual([]);
  });
});
