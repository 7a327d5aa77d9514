// The chart frame every report chart (and the cash-flow forecast) is drawn in,
// its value scale and the short labels of its axes, and the report periods.
// Pure functions: the SVG itself is drawn by the screens.
import { fromMinor } from "../money/currency";
import { addDays, addMonths } from "../money/dates";

export const chartWidth = 900;
export const chartHeight = 280;
export const chartMargin = { left: 56, right: 12, top: 12, bottom: 28 } as const;
/** The plot area's x span (56 to 888) and height (12 to 252). */
export const plotWidth = chartWidth - chartMargin.left - chartMargin.right;
export const plotHeight = chartHeight - chartMargin.top - chartMargin.bottom;

export const monthAbbrevs: readonly string[] = [
  "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec",
];

export interface ChartScale {
  /** The SVG y coordinate of a value. */
  y: (v: number) => number;
  ticks: number[];
}

/** A scale over [min, max] rounded out to a step of 1, 2, 2.5, 5 or 10 times a power of ten, about four steps. */
export function chartScale(max: number, min = 0): ChartScale {
  let rough = (max - min) / 4;
  if (rough === 0) rough = 1;
  const p = 10 ** Math.floor(Math.log10(rough));
  const step = [1, 2, 2.5, 5, 10].map((f) => f * p).find((s) => s >= rough) ?? 10 * p;
  const low = Math.floor(min / step) * step;
  const high = Math.ceil(max / step) * step;
  const span = high - low === 0 ? 1 : high - low;
  const y = (v: number) => chartMargin.top + plotHeight * (1 - (v - low) / span);
  const ticks: number[] = [];
  // Counted rather than summed, so a step like 0.25 never drifts.
  for (let i = 0; low + i * step <= high + step / 2; i++) ticks.push(low + i * step);
  return { y, ticks };
}

/** Compact axis text of an amount in minor units: 1.2M, -35k, 900. */
export function axisLabel(amount: number, currency = "USD"): string {
  const v = Math.abs(fromMinor(amount, currency));
  const sign = amount < 0 ? "-" : "";
  if (v >= 1_000_000) return `${sign}${(v / 1_000_000).toFixed(1)}M`;
  if (v >= 1_000) return `${sign}${(v / 1_000).toFixed(0)}k`;
  return `${sign}${v.toFixed(0)}`;
}

/** "Mar 24" from a text that begins "YYYY-MM". */
export function monthLabel(text: string): string {
  return `${monthAbbrevs[Number(text.slice(5, 7)) - 1] ?? "?"} ${text.slice(2, 4)}`;
}

export interface ReportPeriod {
  name: string;
  from: string;
  to: string;
}

/** The preset periods on `today`, in their order. */
export function reportPeriods(today: string): ReportPeriod[] {
  const year = today.slice(0, 4);
  const last = String(Number(year) - 1).padStart(4, "0");
  return [
    { name: "This year", from: `${year}-01-01`, to: today },
    { name: "Last year", from: `${last}-01-01`, to: `${last}-12-31` },
    { name: "Last 12 months", from: addDays(addMonths(today, -12), 1), to: today },
    { name: "Last 24 months", from: addDays(addMonths(today, -24), 1), to: today },
  ];
}

/** Every label when there are at most 14, else every `stride`-th from the first. */
export function labelShown(index: number, count: number, stride: number): boolean {
  return count <= 14 || index % stride === 0;
}

/** An SVG path through points: "M" and x,y for the first, "L" and x,y for each next one; `digits` fixes the decimals. */
export function linePath(points: ReadonlyArray<readonly [number, number]>, digits?: number): string {
  const num = (v: number) => (digits === undefined ? String(v) : v.toFixed(digits));
  return points.map(([x, y], i) => `${i === 0 ? "M" : "L"}${num(x)},${num(y)}`).join(" ");
}
