// The SVG pieces of every chart (reports and the cash-flow forecast): the frame
// with its grid and axis labels, the legend, and the horizontal bar. Drawn by
// hand in the 900 × 280 frame of reports/chart, which scales with its box.
import type { ReactNode } from "react";
import { axisLabel, chartHeight, chartMargin, chartWidth, type ChartScale } from "../../reports/chart";
import { Money } from "../shell/pieces";

/** The x of the plot's right edge. */
export const plotRight = chartWidth - chartMargin.right;

/** The chart's SVG element with grid lines and axis labels for the scale's ticks. */
export function ChartFrame(props: {
  scale: ChartScale;
  currency: string;
  label: string;
  className?: string;
  children?: ReactNode;
}) {
  const { scale, currency } = props;
  return (
    <svg
      className={props.className ? `chart ${props.className}` : "chart"}
      viewBox={`0 0 ${chartWidth} ${chartHeight}`}
      role="img"
      aria-label={props.label}
    >
      {scale.ticks.map((t) => (
        <g key={t}>
          <line className="gridline" x1={chartMargin.left} x2={plotRight} y1={scale.y(t)} y2={scale.y(t)} />
          <text x={chartMargin.left - 6} y={scale.y(t) + 4} textAnchor="end">
            {axisLabel(t, currency)}
          </text>
        </g>
      ))}
      {props.children}
    </svg>
  );
}

/** A month label under the plot, centred at x. */
export function AxisLabel({ x, children }: { x: number; children: ReactNode }) {
  return (
    <text x={x} y={chartHeight - 8} textAnchor="middle">
      {children}
    </text>
  );
}

export type SeriesClass = "inc" | "exp" | "net";

export function Legend({ items }: { items: ReadonlyArray<{ label: string; cls: SeriesClass }> }) {
  return (
    <span className="legend">
      {items.map((i) => (
        <span key={i.label}>
          <i className={i.cls} />
          {i.label}
        </span>
      ))}
    </span>
  );
}

/** One horizontal bar: label, a track filled to `fraction` (0 to 1), the amount. */
export function HBar({ label, fraction, amount }: { label: string; fraction: number; amount: number }) {
  const width = Math.max(0, Math.min(1, fraction)) * 100;
  return (
    <div className="hbar">
      <span className="hbar-label">{label}</span>
      <span className="hbar-track">
        <span className="hbar-fill" style={{ width: `${width}%` }} />
      </span>
      <Money v={amount} />
    </div>
  );
}
