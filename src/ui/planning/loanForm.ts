// The loan screen's form as text, its defaults, its filling from saved terms,
// and its evaluation into terms and a schedule (or the message to show). The
// evaluation runs on every keystroke: it stays in memory.
import { addMonths, parseTypedDate, todayIso } from "../../money/dates";
import { formatAmount } from "../../money/format";
import { parseAmount, readNumberField } from "../../money/parse";
import { amortizationSchedule, type AmortizationSchedule, type LoanTerms } from "../../planning/amortization";

export type TermBy = "years" | "payments" | "payment";

export interface LoanForm {
  amount: string;
  rate: string;
  years: string;
  periods: string;
  perYear: string;
  first: string;
  payment: string;
  extra: string;
  io: string;
  termBy: TermBy;
}

export const loanFormErrors = {
  amount: "Enter the loan amount",
  rate: "Enter the annual interest rate",
  first: "Enter the first payment date (YYYY-MM-DD)",
  payment: "Enter the payment amount",
  term: "Enter the term",
  extra: '"Extra principal per payment" cannot be read as an amount',
} as const;

/** An amount as a form value or CSV cell: exact, without grouping commas (1234.5 dollars reads 1234.50). */
export function plainAmount(amount: number, currency: string): string {
  return formatAmount(amount, currency).replaceAll(",", "");
}

export function defaultLoanForm(balance: number | null, currency: string, today: string = todayIso()): LoanForm {
  return {
    amount: balance === null ? "" : plainAmount(Math.abs(balance), currency),
    rate: "",
    years: "30",
    periods: "",
    perYear: "12",
    first: addMonths(`${today.slice(0, 7)}-01`, 1),
    payment: "",
    extra: "",
    io: "0",
    termBy: "years",
  };
}

export function loanFormFromTerms(terms: LoanTerms): LoanForm {
  const currency = terms.currency ?? "USD";
  const periods = terms.periods ?? 0;
  const fixed = terms.payment ?? null;
  return {
    amount: plainAmount(terms.principal, currency),
    rate: String(terms.rate),
    years: String(Number((periods / terms.perYear).toFixed(2))),
    periods: String(periods),
    perYear: String(terms.perYear),
    first: terms.firstPayment,
    payment: fixed === null ? "" : plainAmount(fixed, currency),
    extra: "",
    io: String(terms.ioPeriods ?? 0),
    termBy: fixed === null ? "payments" : "payment",
  };
}

export type LoanFormResult = { terms: LoanTerms; schedule: AmortizationSchedule } | { error: string };

export function evaluateLoanForm(form: LoanForm, currency: string): LoanFormResult {
  const principal = parseAmount(form.amount, currency);
  if (principal === undefined || principal <= 0) return { error: loanFormErrors.amount };
  const typedRate = readNumberField(form.rate, "Interest rate", "rate");
  if (typedRate.error !== undefined && !typedRate.unreadable) return { error: typedRate.error };
  const rate = typedRate.value;
  if (rate === undefined) return { error: loanFormErrors.rate };
  // Only the fields on screen: the term is typed as years or as a number of payments.
  const counts = [
    readNumberField(form.io, "Interest-only payments"),
    readNumberField(form.termBy === "years" ? form.years : "", "Years"),
    readNumberField(form.termBy === "payments" ? form.periods : "", "Number of payments"),
  ];
  const refused = counts.find((r) => r.error !== undefined && !r.unreadable);
  if (refused) return { error: refused.error! };
  const [io, years, periodsTyped] = counts.map((r) => r.value);
  const firstPayment = parseTypedDate(form.first);
  if (firstPayment === undefined) return { error: loanFormErrors.first };
  const perYear = Number(form.perYear);
  // A what-if extra that cannot be read (a typo, or past the largest amount) is refused, never taken as none.
  const extra = form.extra.trim() === "" ? 0 : parseAmount(form.extra, currency);
  if (extra === undefined) return { error: loanFormErrors.extra };
  const terms: LoanTerms = {
    principal, rate, perYear, firstPayment, currency,
    extra,
    ioPeriods: Math.max(0, Math.round(io ?? 0)),
    payment: null,
  };
  if (form.termBy === "payment") {
    const payment = parseAmount(form.payment, currency);
    if (payment === undefined || payment <= 0) return { error: loanFormErrors.payment };
    terms.payment = payment;
  } else {
    const periods =
      form.termBy === "years" ? Math.round((years ?? 0) * perYear) : Math.round(periodsTyped ?? 0);
    if (!(periods > 0)) return { error: loanFormErrors.term };
    terms.periods = periods;
  }
  try {
    return { terms, schedule: amortizationSchedule(terms) };
  } catch (e) {
    return { error: e instanceof Error ? e.message : String(e) };
  }
}

/** Per calendar year of the payment dates: payments, interest, principal and the balance after the year's last one. */
export function scheduleByYear(schedule: AmortizationSchedule) {
  const years: Array<{ year: string; payments: number; interest: number; principal: number; balance: number }> = [];
  const { dates, interest, principal, balance } = schedule.columns;
  for (let i = 0; i < schedule.periods; i++) {
    const year = dates[i]!.slice(0, 4);
    let y = years[years.length - 1];
    if (!y || y.year !== year) {
      y = { year, payments: 0, interest: 0, principal: 0, balance: 0 };
      years.push(y);
    }
    y.payments++;
    y.interest += interest[i]!;
    y.principal += principal[i]!;
    y.balance = balance[i]!;
  }
  return years;
}
