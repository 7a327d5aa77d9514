import { afterEach, describe, expect, it, vi } from "vitest";
import { installDesktop, removeDesktop } from "../testing/fakeDesktop";

afterEach(() => {
  removeDesktop();
  vi.resetModules();
});

describe("the command path", () => {
  it("calls a command by name with one argument object and resolves with its answer", async () => {
    const desktop = installDesktop({ db_query: (args) => [{ echoed: args.sql }] });
    const { sendCommand } = await import("./desktop");
    await expect(sendCommand("db_query", { sql: "SELECT 1", params: [] })).resolves.toEqual([{ echoed: "SELECT 1" }]);
    expect(desktop.calls).toEqual([{ cmd: "db_query", args: { sql: "SELECT 1", params: [] } }]);
  });

  it("sends an empty object when no arguments are given", async () => {
    const desktop = installDesktop({ db_path: () => "/data/books.sqlite3" });
    const { sendCommand } = await import("./desktop");
    await expect(sendCommand("db_path")).resolves.toBe("/data/books.sqlite3");
    expect(desktop.calls[0]?.args).toEqual({});
  });

  it("rejects with the error text itself", async () => {
    installDesktop({});
    const { sendCommand } = await import("./desktop");
    await expect(sendCommand("db_nope")).rejects.toBe("Command db_nope not allowed by ACL");
  });

  it("delivers events to listeners until they unlisten", async () => {
    const desktop = installDesktop({});
    const { listen } = await import("./desktop");
    const seen: unknown[] = [];
    const unlisten = await listen<{ stage: string }>("import-progress", (e) => seen.push(e.payload.stage));
    desktop.emit("import-progress", { stage: "parse", frac: 0 });
    desktop.emit("other", { stage: "ignored" });
    unlisten();
    desktop.emit("import-progress", { stage: "late", frac: 1 });
    expect(seen).toEqual(["parse"]);
  });

  it("fails plainly without the desktop global", async () => {
    const { sendCommand } = await import("./desktop");
    await expect(sendCommand("db_path")).rejects.toThrow(/absent/);
  });
});

describe("isDesktop", () => {
  it.each([
    [true, true],
    [false, false],
  ])("is %s when the global is present: %s", async (present, expected) => {
    if (present) installDesktop({});
    const { isDesktop } = await import("./desktop");
    expect(isDesktop).toBe(expected);
  });
});
