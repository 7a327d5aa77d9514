// The forecast's chart: the daily total in the base currency as one line in the
// reports' chart frame, a dashed zero line and the lowest point marked.
import { formatMoney } from "../../money/format";
import { chartMargin, chartScale, linePath, plotWidth } from "../../reports/chart";
import { AxisLabel, ChartFrame, Legend, plotRight } from "../reports/charts";

export function ForecastChart(props: {
  points: ReadonlyArray<{ date: string; total: number }>;
  low: { total: number; date: string };
  cur: string;
}) {
  const { points, low, cur } = props;
  if (points.length < 2) return null;
  const totals = points.map((p) => p.total);
  const scale = chartScale(Math.max(1, ...totals), Math.min(0, ...totals));
  const x = (i: number) => chartMargin.left + (plotWidth * i) / (points.length - 1);
  const lowIndex = points.findIndex((p) => p.date === low.date);
  // About eight date labels, whatever the horizon.
  const every = Math.ceil(points.length / 8);
  return (
    <div className="card">
      <h3 className="section">
        Projected balance <Legend items={[{ label: " Total", cls: "net" }]} />
      </h3>
      <ChartFrame scale={scale} currency={cur} label="Projected balance chart" className="forecast-chart">
        <line className="zero" x1={chartMargin.left} x2={plotRight} y1={scale.y(0)} y2={scale.y(0)} />
        <path className="ln bal" d={linePath(points.map((p, i) => [x(i), scale.y(p.total)]), 1)} />
        {lowIndex >= 0 && (
          <circle className="low" r={4} cx={x(lowIndex)} cy={scale.y(points[lowIndex]!.total)}>
            <title>{`Lowest ${formatMoney(low.total, cur)} on ${low.date}`}</title>
          </circle>
        )}
        {points.map((p, i) =>
          i % every === 0 ? (
            <AxisLabel key={p.date} x={x(i)}>
              {p.date.slice(5)}
            </AxisLabel>
          ) : null,
        )}
      </ChartFrame>
    </div>
  );
}
