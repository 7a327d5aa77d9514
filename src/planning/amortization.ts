// Loan arithmetic in memory: the level payment, payment dates and the
// amortization schedule of a set of loan terms. Amounts are integer minor units
// of the loan's currency, rounded with the program's one rule (halves toward
// positive infinity). The loan screen rebuilds a schedule on every keystroke, so
// this stays a plain loop without database access. No React, no database.
import { roundHalfUp } from "../money/currency";
import { addDays, addMonths } from "../money/dates";

export interface LoanTerms {
  accountId?: number | null;
  principal: number;
  /** Annual interest rate in percent (6.5 means 6.5 %). */
  rate: number;
  /** Rows of the schedule, interest-only rows included; may be absent when a payment is given. */
  periods?: number | null;
  perYear: number;
  firstPayment: string;
  /** Fixed payment of principal and interest; null means the level payment is computed. */
  payment?: number | null;
  currency?: string;
  ioPeriods?: number | null;
  /** What-if extra principal with every payment; never stored. */
  extra?: number | null;
}

export interface AmortizationRow {
  n: number;
  date: string;
  payment: number;
  interest: number;
  principal: number;
  balance: number;
}

export interface AmortizationSchedule {
  payment: number;
  periods: number;
  rows: AmortizationRow[];
  totalInterest: number;
  totalPaid: number;
  payoffDate: string;
}

export const loanFrequencies: ReadonlyArray<{ perYear: number; label: string }> = [
  { perYear: 12, label: "Monthly" },
  { perYear: 26, label: "Every 2 weeks" },
  { perYear: 52, label: "Weekly" },
  { perYear: 4, label: "Quarterly" },
  { perYear: 2, label: "Twice a year" },
  { perYear: 1, label: "Yearly" },
];

/** The most rows after the interest-only ones: 100 years of weekly payments. */
export const maxLoanPayments = 5200;

export const loanErrors = {
  term: "The term must be at least one payment",
  amount: "The loan amount must be positive",
  rate: "Enter an annual interest rate between 0 and 100%",
  frequency: "Unsupported payment frequency",
  ioWhole: "Interest-only payments must be a whole number",
  ioShort: "The interest-only period must be shorter than the term",
  neverRepaid: "The payment does not cover the interest, so the loan would never be repaid",
  tooLong: "The loan would take more than 100 years to repay",
} as const;

/** The level payment that repays `principal` in `payments` equal payments at the annual percentage `rate`. */
export function loanPayment(principal: number, rate: number, payments: number, perYear = 12): number {
  if (!(payments > 0)) throw new Error(loanErrors.term);
  if (!(principal > 0)) throw new Error(loanErrors.amount);
  const r = rate / 100 / perYear;
  if (r === 0) return Math.ceil(principal / payments);
  return roundHalfUp((principal * r) / (1 - (1 + r) ** -payments));
}

/**
 * The date of payment number k (from 1). Every date counts from the first payment, so a
 * first payment on the 31st falls on the 28th or 29th in February and the 31st again in March.
 */
export function loanPaymentDate(firstPayment: string, k: number, perYear: number): string {
  const j = k - 1;
  if (perYear === 52) return addDays(firstPayment, 7 * j);
  if (perYear === 26) return addDays(firstPayment, 14 * j);
  return addMonths(firstPayment, (12 / perYear) * j);
}

const perYearValues: readonly number[] = loanFrequencies.map((f) => f.perYear);

// The dates of a schedule depend only on the first payment and the frequency, which a
// keystroke in the amount or the rate leaves alone: the last list is kept and extended,
// so a schedule rebuilt on such a key computes no date and allocates no date text.
let lastDates = { firstPayment: "", perYear: 0, dates: [] as string[] };

function paymentDates(firstPayment: string, perYear: number): string[] {
  if (lastDates.firstPayment !== firstPayment || lastDates.perYear !== perYear) lastDates = { firstPayment, perYear, dates: [] };
  return lastDates.dates;
}

/** The schedule of the terms; throws with one of `loanErrors` when the terms give none. */
export function amortizationSchedule(terms: LoanTerms): AmortizationSchedule {
  // 1-7: the checks, in the order their messages take precedence.
  const { principal, rate, perYear } = terms;
  if (!(principal > 0)) throw new Error(loanErrors.amount);
  if (typeof rate !== "number" || !(rate >= 0) || rate > 100) throw new Error(loanErrors.rate);
  if (!perYearValues.includes(perYear)) throw new Error(loanErrors.frequency);
  const io = terms.ioPeriods ?? 0;
  if (!Number.isInteger(io) || io < 0) throw new Error(loanErrors.ioWhole);
  const fixed = terms.payment ?? null;
  const periods = terms.periods ?? 0;
  if (fixed === null && io >= periods) throw new Error(loanErrors.ioShort);
  const pay = fixed ?? loanPayment(principal, rate, periods - io, perYear);
  const r = rate / 100 / perYear;
  const extra = Math.max(0, terms.extra ?? 0);
  if (roundHalfUp(principal * r) >= pay + extra) throw new Error(loanErrors.neverRepaid);

  // A computed payment's last row takes whatever is left; a fixed one simply runs out.
  const last = fixed === null ? periods : -1;
  const rows: AmortizationRow[] = [];
  const dates = paymentDates(terms.firstPayment, perYear);
  let balance = principal;
  let totalInterest = 0;
  let totalPaid = 0;
  for (let k = 1; balance > 0 && k <= maxLoanPayments + io; k++) {
    const interest = roundHalfUp(balance * r);
    let part: number;
    if (k <= io) part = Math.min(extra, balance);
    else if (k === last) part = balance;
    else part = Math.min(pay + extra - interest, balance);
    balance -= part;
    const payment = interest + part;
    if (dates.length < k) dates.push(loanPaymentDate(terms.firstPayment, k, perYear));
    rows.push({ n: k, date: dates[k - 1]!, payment, interest, principal: part, balance });
    totalInterest += interest;
    totalPaid += payment;
  }
  if (balance > 0) throw new Error(loanErrors.tooLong);
  return { payment: pay, periods: rows.length, rows, totalInterest, totalPaid, payoffDate: rows[rows.length - 1]!.date };
}

/** The balance after the last row dated on or before `date`, else the principal. */
export function scheduledLoanBalance(schedule: AmortizationSchedule, principal: number, date: string): number {
  let balance = principal;
  for (const row of schedule.rows) {
    if (row.date > date) break;
    balance = row.balance;
  }
  return balance;
}
