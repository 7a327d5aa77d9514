// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installDesktop, removeDesktop } from "../../testing/fakeDesktop";

beforeEach(() => vi.resetModules());
afterEach(() => removeDesktop());

describe("the interactive mark", () => {
  it("waits for the first screen's heading and the frame that paints it, then sends the boot's marks", async () => {
    const lines: string[] = [];
    installDesktop({ perf_log: (args) => void lines.push(args.line as string) });
    const perf = await import("../../core/perf");
    const { markInteractiveWhenPainted } = await import("./firstPaint");
    perf.setPerfEnabled(true);
    perf.perfMark("boot_start");
    const root = document.createElement("div");
    root.innerHTML = '<div class="loading">Opening your data…</div>';
    let done = false;
    const marked = markInteractiveWhenPainted(root).then(() => (done = true));
    await new Promise((r) => setTimeout(r, 50));
    expect([done, lines]).toEqual([false, []]);

    const shownAt = performance.now();
    root.innerHTML = "<main><div class=\"page\"><h1>Checking</h1></div></main>";
    await marked;
    const sent = JSON.parse(lines[0]!) as { label: string; marks: Array<{ name: string; t: number }> };
    expect(sent.label).toBe("boot");
    expect(sent.marks.map((m) => m.name)).toEqual(["boot_start", "interactive"]);
    expect(sent.marks[1]!.t).toBeGreaterThanOrEqual(shownAt);
  });
});
