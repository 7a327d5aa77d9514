// The loan arithmetic: the worked schedules, the checks of a set of terms in
// their order, and payment dates counted from the first payment.
import { describe, expect, it } from "vitest";
import {
  amortizationSchedule,
  loanErrors,
  loanPayment,
  loanPaymentDate,
  maxLoanPayments,
  scheduledLoanBalance,
  type LoanTerms,
} from "./amortization";

const terms = (over: Partial<LoanTerms>): LoanTerms => ({
  principal: 1_000_000, rate: 5, periods: 12, perYear: 12, firstPayment: "2025-01-31", payment: null, ...over,
});

describe("amortization schedules", () => {
  it("repays 10,000.00 at 5 % in 12 monthly payments from the 31st", () => {
    const s = amortizationSchedule(terms({}));
    expect(s.payment).toBe(85_607);
    expect(s.rows.slice(0, 4).map((r) => r.date)).toEqual(["2025-01-31", "2025-02-28", "2025-03-31", "2025-04-30"]);
    expect(s.rows[0]).toEqual({ n: 1, date: "2025-01-31", payment: 85_607, interest: 4_167, principal: 81_440, balance: 918_560 });
    expect(s.rows[11]).toMatchObject({ n: 12, payment: 85_612, interest: 355, principal: 85_257, balance: 0 });
    expect([s.periods, s.totalInterest, s.totalPaid, s.payoffDate]).toEqual([12, 27_289, 1_027_289, "2025-12-31"]);
  });

  it("keeps each schedule's own rows while schedules of other terms are built after it", () => {
    const monthly = amortizationSchedule(terms({}));
    const weekly = amortizationSchedule(terms({ perYear: 52, periods: 5200, principal: 20_000_000 }));
    const later = amortizationSchedule(terms({ firstPayment: "2026-03-15" }));
    const again = amortizationSchedule(terms({}));
    expect(monthly.rows.map((r) => r.date)).toEqual(again.rows.map((r) => r.date));
    expect(monthly.rows).toEqual(again.rows);
    expect(weekly.rows[1]!.date).toBe("2025-02-07");
    expect(weekly.row(weekly.periods - 1)).toEqual(weekly.rows.at(-1));
    expect(later.rows.map((r) => r.date).slice(0, 2)).toEqual(["2026-03-15", "2026-04-15"]);
    expect(monthly.rows[11]!.date).toBe("2025-12-31");
  });

  it("pays interest only for the first payments, then the level payment over the rest", () => {
    const s = amortizationSchedule(terms({ principal: 1_200_000, rate: 6, ioPeriods: 2 }));
    expect(s.rows.slice(0, 2).map((r) => [r.interest, r.principal, r.balance])).toEqual([
      [6_000, 0, 1_200_000],
      [6_000, 0, 1_200_000],
    ]);
    expect(s.payment).toBe(123_325);
    expect(s.rows[2]!.payment).toBe(123_325);
    expect(s.rows[11]).toMatchObject({ payment: 123_322, balance: 0 });
  });

  it.each([
    { case: "0 % rounds the payment up and ends early", principal: 10, periods: 6, payment: 2, rows: [2, 2, 2, 2, 2] },
    { case: "0 % gives the last payment the remainder", principal: 1000, periods: 3, payment: 334, rows: [334, 334, 332] },
  ])("$case", ({ principal, periods, payment, rows }) => {
    const s = amortizationSchedule(terms({ principal, periods, rate: 0 }));
    expect(s.payment).toBe(payment);
    expect(s.rows.map((r) => r.payment)).toEqual(rows);
    expect(s.periods).toBe(rows.length);
  });

  it("ends early with extra principal, which the level payment leaves out", () => {
    const plain = amortizationSchedule(terms({ principal: 20_000_000, rate: 6.5, periods: 360 }));
    const extra = amortizationSchedule(terms({ principal: 20_000_000, rate: 6.5, periods: 360, extra: 20_000 }));
    expect(plain.payment).toBe(126_414);
    expect(extra.payment).toBe(126_414);
    expect(extra.rows[0]!.payment).toBe(146_414);
    expect(extra.periods).toBeLessThan(plain.periods);
    expect(extra.totalInterest).toBeLessThan(plain.totalInterest);
    expect(extra.rows.at(-1)!.balance).toBe(0);
  });

  // Each row breaks its own check and every later one: the first check's message wins.
  it.each([
    { case: "principal", over: { principal: 0, rate: 101, perYear: 3, ioPeriods: 1.5 }, error: loanErrors.amount },
    { case: "rate above 100", over: { rate: 101, perYear: 3, ioPeriods: 1.5 }, error: loanErrors.rate },
    { case: "rate not a number", over: { rate: Number.NaN }, error: loanErrors.rate },
    { case: "negative rate", over: { rate: -1 }, error: loanErrors.rate },
    { case: "frequency", over: { perYear: 3, ioPeriods: -1 }, error: loanErrors.frequency },
    { case: "fractional interest-only", over: { ioPeriods: 1.5, periods: 1 }, error: loanErrors.ioWhole },
    { case: "negative interest-only", over: { ioPeriods: -1 }, error: loanErrors.ioWhole },
    { case: "interest-only as long as the term", over: { ioPeriods: 13 }, error: loanErrors.ioShort },
    { case: "no term and no payment", over: { periods: null }, error: loanErrors.ioShort },
    { case: "payment of the interest alone", over: { payment: 4_167 }, error: loanErrors.neverRepaid },
    { case: "payment one unit above a weekly interest", over: { rate: 1, perYear: 52, payment: 193 }, error: loanErrors.tooLong },
  ])("refuses terms: $case", ({ over, error }) => {
    expect(() => amortizationSchedule(terms(over as Partial<LoanTerms>))).toThrow(error);
  });

  it("accepts a payment one unit above the interest, and interest-only for the whole term with a fixed payment", () => {
    const slow = amortizationSchedule(terms({ payment: 4_168 }));
    expect(slow.periods).toBeGreaterThan(1000);
    expect(slow.periods).toBeLessThanOrEqual(maxLoanPayments);
    const io = amortizationSchedule(terms({ ioPeriods: 12, payment: 100_000 }));
    expect(io.rows.slice(0, 12).every((r) => r.principal === 0)).toBe(true);
    expect(io.rows.at(-1)!.balance).toBe(0);
  });

  it("fails the level payment without a term or an amount", () => {
    expect(() => loanPayment(1000, 5, 0)).toThrow(loanErrors.term);
    expect(() => loanPayment(0, 5, 12)).toThrow(loanErrors.amount);
    expect(loanPayment(20_000_000, 6.5, 360)).toBe(126_414);
  });
});

describe("payment dates", () => {
  it.each([
    { case: "weekly from a Monday stays on Mondays", first: "2025-01-06", perYear: 52, dates: ["2025-01-06", "2025-01-13", "2025-01-20"] },
    { case: "biweekly every 14 days", first: "2025-01-06", perYear: 26, dates: ["2025-01-06", "2025-01-20", "2025-02-03"] },
    { case: "quarterly from the 30th of November", first: "2024-11-30", perYear: 4, dates: ["2024-11-30", "2025-02-28", "2025-05-30"] },
    { case: "monthly from the 31st in a leap year", first: "2024-01-31", perYear: 12, dates: ["2024-01-31", "2024-02-29", "2024-03-31"] },
    { case: "twice a year", first: "2024-08-31", perYear: 2, dates: ["2024-08-31", "2025-02-28", "2025-08-31"] },
  ])("$case", ({ first, perYear, dates }) => {
    expect([1, 2, 3].map((k) => loanPaymentDate(first, k, perYear))).toEqual(dates);
    // A schedule after one with other dates (the case before) dates its own rows.
    expect(amortizationSchedule(terms({ firstPayment: first, perYear, periods: 3 })).rows.map((r) => r.date)).toEqual(dates);
    const mondays = [1, 50, 400].map((k) => new Date(`${loanPaymentDate(first, k, perYear)}T00:00:00Z`).getUTCDay());
    if (perYear === 52) expect(mondays).toEqual([1, 1, 1]);
  });

  it("reads the scheduled balance of the last row on or before a date", () => {
    const s = amortizationSchedule(terms({}));
    expect(scheduledLoanBalance(s, 1_000_000, "2025-01-30")).toBe(1_000_000);
    expect(scheduledLoanBalance(s, 1_000_000, "2025-01-31")).toBe(918_560);
    expect(scheduledLoanBalance(s, 1_000_000, "2025-02-27")).toBe(918_560);
    expect(scheduledLoanBalance(s, 1_000_000, "2030-01-01")).toBe(0);
  });
});
