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

/**
 * A schedule keeps its figures by column, so a 5,200-row schedule rebuilt on every keystroke is a few
 * typed arrays rather than thousands of objects; `row(i)` makes one row (from 0), and `rows` makes them
 * all on first read (status, bills, export, printing).
 */
export interface AmortizationSchedule {
  payment: number;
  periods: number;
  readonly rows: readonly AmortizationRow[];
  totalInterest: number;
  totalPaid: number;
  payoffDate: string;
  row(i: number): AmortizationRow;
  /** The figures of row i (from 0) are `interest[i]`, `principal[i]`, `balance[i]`, `dates[i]`; `dates` may run longer. */
  readonly columns: AmortizationColumns;
}

export interface AmortizationColumns {
  readonly dates: readonly string[];
  readonly interest: Float64Array;
  readonly principal: Float64Array;
  readonly balance: Float64Array;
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
  const limit = maxLoanPayments + io;
  // Amounts are whole minor units, exact in doubles far beyond any loan.
  let interestOf: Float64Array = new Float64Array(Math.min(limit, fixed === null ? periods : 360));
  let principalOf: Float64Array = new Float64Array(interestOf.length);
  let balanceOf: Float64Array = new Float64Array(interestOf.length);
  const dates = paymentDates(terms.firstPayment, perYear);
  let balance = principal;
  let totalInterest = 0;
  let totalPaid = 0;
  let k = 1;
  for (; balance > 0 && k <= limit; k++) {
    const interest = roundHalfUp(balance * r);
    let part: number;
    if (k <= io) part = Math.min(extra, balance);
    else if (k === last) part = balance;
    else part = Math.min(pay + extra - interest, balance);
    balance -= part;
    if (k > interestOf.length) {
      const size = Math.min(limit, 2 * interestOf.length);
      interestOf = grown(interestOf, size);
      principalOf = grown(principalOf, size);
      balanceOf = grown(balanceOf, size);
    }
    interestOf[k - 1] = interest;
    principalOf[k - 1] = part;
    balanceOf[k - 1] = balance;
    if (dates.length < k) dates.push(loanPaymentDate(terms.firstPayment, k, perYear));
    totalInterest += interest;
    totalPaid += interest + part;
  }
  if (balance > 0) throw new Error(loanErrors.tooLong);
  const count = k - 1;
  const columns = { dates, interest: interestOf.subarray(0, count), principal: principalOf.subarray(0, count), balance: balanceOf.subarray(0, count) };
  return new ColumnSchedule(pay, count, totalInterest, totalPaid, dates[count - 1]!, columns);
}

function grown(column: Float64Array, size: number): Float64Array {
  const next = new Float64Array(size);
  next.set(column);
  return next;
}

class ColumnSchedule implements AmortizationSchedule {
  #rows: AmortizationRow[] | undefined;
  constructor(
    readonly payment: number,
    readonly periods: number,
    readonly totalInterest: number,
    readonly totalPaid: number,
    readonly payoffDate: string,
    readonly columns: AmortizationColumns,
  ) {}

  row(i: number): AmortizationRow {
    const { dates, interest, principal, balance } = this.columns;
    return { n: i + 1, date: dates[i]!, payment: interest[i]! + principal[i]!, interest: interest[i]!, principal: principal[i]!, balance: balance[i]! };
  }

  get rows(): readonly AmortizationRow[] {
    this.#rows ??= Array.from({ length: this.periods }, (_, i) => this.row(i));
    return this.#rows;
  }
}

/** The balance after the last row dated on or before `date`, else the principal. */
export function scheduledLoanBalance(schedule: AmortizationSchedule, principal: number, date: string): number {
  const { dates, balance } = schedule.columns;
  let owed = principal;
  for (let i = 0; i < schedule.periods && dates[i]! <= date; i++) owed = balance[i]!;
  return owed;
}
