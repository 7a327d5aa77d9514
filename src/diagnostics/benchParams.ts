// What the page's benchmark and soak runs read from the back end's answers,
// and how they sum up their timings. No database, no document.

/** Whole milliseconds of the page clock, halves up. */
export function wholeMs(ms: number): number {
  return Math.round(ms);
}

/** One decimal; a tie goes to the larger value. */
export function oneDecimal(x: number): number {
  return Math.round(x * 10) / 10;
}

/** The soak's count from `soak_count`'s answer: null and "" give 0, anything not a number NaN. */
export function soakCountOf(answer: unknown): number {
  if (answer === null || answer === undefined) return 0;
  return Number(answer);
}

/** Whether a count asks for a soak at all. */
export function soakRequested(count: number): boolean {
  return Number.isFinite(count) && count >= 1;
}

export type ImportBenchPath = "staged" | "fast" | "general";

/** An empty text leaves the file to the back end: a .qif (any case) takes the staged or the fast path. */
export function importBenchPath(path: string, text: string, benchMode: unknown): ImportBenchPath {
  if (text === "" && path.toLowerCase().endsWith(".qif")) return benchMode === "staged" ? "staged" : "fast";
  return "general";
}

export interface UiBenchRequest {
  rounds: number;
  variant: string;
}

/** "ui", "ui:R" or "ui:R:V"; any other answer asks for nothing. */
export function uiBenchRequest(answer: unknown): UiBenchRequest | null {
  if (typeof answer !== "string" || !answer.startsWith("ui")) return null;
  const fields = answer.split(":");
  const n = Number(fields[1]);
  // Nothing, 0, or a text that is no count of rounds: the default ten.
  return { rounds: fields[1] !== undefined && Number.isFinite(n) && n >= 1 ? Math.floor(n) : 10, variant: fields[2] ?? "" };
}

export interface Stats {
  n: number;
  p50: number;
  p95: number;
  max: number;
}

/** Nearest-rank percentiles of the samples; an empty list cannot be summed up. */
export function stats(samples: readonly number[]): Stats {
  if (samples.length === 0) throw new Error("no samples to sum up");
  const sorted = [...samples].sort((a, b) => a - b);
  const n = sorted.length;
  const q = (r: number) => sorted[Math.min(n - 1, Math.ceil(r * n) - 1)]!;
  return { n, p50: oneDecimal(q(0.5)), p95: oneDecimal(q(0.95)), max: oneDecimal(sorted[n - 1]!) };
}
