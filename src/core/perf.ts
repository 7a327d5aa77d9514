// Performance marks: named time stamps recorded while switched on (the desktop
// boot switches them on) and sent as one JSON line through perf_log per flush.
import { invokeCommand } from "./bridge";

export interface PerfMark {
  name: string;
  t: number;
  detail?: string;
}

let enabled = false;
let marks: PerfMark[] = [];

export function setPerfEnabled(on: boolean): void {
  enabled = on;
}

export function perfMark(name: string, detail?: string): void {
  if (!enabled) return;
  const mark: PerfMark = { name, t: performance.now() };
  if (detail !== undefined) mark.detail = detail;
  marks.push(mark);
}

// Never rejects: without a back end the line goes to the console instead.
export async function flushPerfLog(label: string): Promise<void> {
  if (!enabled || marks.length === 0) return;
  const line = JSON.stringify({ label, marks, at: new Date().toISOString() });
  marks = [];
  try {
    await invokeCommand("perf_log", { line });
  } catch {
    console.log("[perf]", line);
  }
}
