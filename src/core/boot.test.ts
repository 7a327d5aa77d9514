import { afterEach, describe, expect, it, vi } from "vitest";
import { installDesktop, removeDesktop } from "../platform/testing";

afterEach(() => {
  removeDesktop();
  vi.resetModules();
});

function marksSent(calls: Array<{ cmd: string; args: Record<string, unknown> }>) {
  return calls
    .filter((c) => c.cmd === "perf_log")
    .map((c) => JSON.parse(c.args.line as string) as { label: string; marks: Array<{ name: string }> });
}

describe("desktop boot", () => {
  it("asks for the path, runs a query and flushes its marks under 'boot'", async () => {
    const desktop = installDesktop({
      db_path: () => "/data/books.sqlite3",
      db_query: () => [{ version: "3.40.1" }],
      perf_log: () => null,
    });
    const { boot, finishBoot } = await import("./boot");
    const result = await boot();
    expect(result).toEqual({ mode: "desktop", dbPath: "/data/books.sqlite3", sqliteVersion: "3.40.1" });
    await finishBoot(result);
    const [line] = marksSent(desktop.calls);
    expect(line?.label).toBe("boot");
    expect(line?.marks.map((m) => m.name)).toEqual(["boot_start", "db_open", "interactive"]);
  });

  it("reports a refused command as a failed boot under 'boot_failed'", async () => {
    const desktop = installDesktop({ db_path: () => "/data/books.sqlite3", perf_log: () => null });
    const { boot } = await import("./boot");
    const result = await boot();
    expect(result).toEqual({ mode: "failed", error: "Command db_query not allowed by ACL" });
    const [line] = marksSent(desktop.calls);
    expect(line?.label).toBe("boot_failed");
    expect(line?.marks.map((m) => m.name)).toEqual(["boot_start", "boot_failed"]);
  });

  it("calls nothing in browser mode", async () => {
    const { boot } = await import("./boot");
    await expect(boot()).resolves.toEqual({ mode: "browser" });
  });
});
