// @vitest-environment happy-dom
import { cleanup, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { ForecastChart } from "./ForecastChart";

afterEach(cleanup);

const points = (totals: number[]) => totals.map((total, i) => ({ date: `2025-03-${String(10 + i).padStart(2, "0")}`, total }));

describe("the forecast chart", () => {
  it("draws the daily totals as one line with the low point marked and every k-th date", () => {
    const totals = [50_000, 47_000, 47_000, -12_000, 30_000, 30_000, 30_000, 30_000, 30_000, 83_000];
    render(<ForecastChart points={points(totals)} low={{ total: -12_000, date: "2025-03-13" }} cur="USD" />);
    const svg = screen.getByRole("img", { name: "Projected balance chart" });
    expect(svg.getAttribute("viewBox")).toBe("0 0 900 280");
    expect(svg.getAttribute("class")).toBe("chart forecast-chart");
    const d = svg.querySelector("path.ln.bal")!.getAttribute("d")!;
    expect(d.split(" ")).toHaveLength(10);
    expect(d.startsWith("M56.0,")).toBe(true);
    expect(d.split(" ").at(-1)!.startsWith("L888.0,")).toBe(true);
    const low = svg.querySelector("circle.low")!;
    expect(low.getAttribute("r")).toBe("4");
    expect(Number(low.getAttribute("cx"))).toBeCloseTo(56 + (832 * 3) / 9);
    expect(low.querySelector("title")!.textContent).toBe("Lowest -$120.00 on 2025-03-13");
    expect(svg.querySelector("line.zero")).not.toBeNull();
    // ceil(10 / 8) = 2: every second date from the first.
    const labels = [...svg.querySelectorAll("text")].map((t) => t.textContent).filter((t) => /^\d\d-\d\d$/.test(t ?? ""));
    expect(labels).toEqual(["03-10", "03-12", "03-14", "03-16", "03-18"]);
  });

  it("draws nothing with fewer than two points", () => {
    const { container } = render(<ForecastChart points={points([5])} low={{ total: 5, date: "2025-03-10" }} cur="USD" />);
    expect(container.innerHTML).toBe("");
  });
});
