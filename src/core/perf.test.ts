import { afterEach, describe, expect, it, vi } from "vitest";
import { installDesktop, removeDesktop } from "../testing/fakeDesktop";

afterEach(() => {
  removeDesktop();
  vi.restoreAllMocks();
  vi.resetModules();
});

async function freshPerf() {
  return import("./perf");
}

describe("performance marks", () => {
  it("records nothing while off, so a flush sends nothing", async () => {
    const desktop = installDesktop({ perf_log: () => null });
    const perf = await freshPerf();
    perf.perfMark("boot_start");
    await perf.flushPerfLog("boot");
    perf.setPerfEnabled(true);
    await perf.flushPerfLog("boot");
    expect(desktop.calls).toEqual([]);
  });

  it("sends every held mark as one line and empties the list", async () => {
    const desktop = installDesktop({ perf_log: () => null });
    const perf = await freshPerf();
    perf.setPerfEnabled(true);
    perf.perfMark("boot_start");
    perf.perfMark("db_open", "/data/books.sqlite3");
    await perf.flushPerfLog("boot");
    await perf.flushPerfLog("boot");

    expect(desktop.calls).toHaveLength(1);
    const call = desktop.calls[0]!;
    expect(call.cmd).toBe("perf_log");
    const line = JSON.parse(call.args.line as string);
    expect(Object.keys(line)).toEqual(["label", "marks", "at"]);
    expect(line.label).toBe("boot");
    expect(line.marks.map((m: { name: string }) => m.name)).toEqual(["boot_start", "db_open"]);
    expect(line.marks[0]).not.toHaveProperty("detail");
    expect(line.marks[1].detail).toBe("/data/books.sqlite3");
    expect(line.marks[1].t).toBeGreaterThanOrEqual(line.marks[0].t);
    expect(line.at).toMatch(/^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z$/);
  });

  it("writes the line to the console when perf_log fails, and never rejects", async () => {
    installDesktop({});
    const log = vi.spyOn(console, "log").mockImplementation(() => {});
    const perf = await freshPerf();
    perf.setPerfEnabled(true);
    perf.perfMark("interactive");
    await expect(perf.flushPerfLog("boot")).resolves.toBeUndefined();
    expect(log).toHaveBeenCalledWith("[perf]", expect.stringContaining('"label":"boot"'));
  });
});
