// Loan terms stored on loan, liability and asset (money lent) accounts, and what
// is read against them: the register's balance beside the schedule's, the payoff
// projected at the current payment, and the principal/interest split of a loan
// payment recomputed from the loan's real balance. The extra principal of a
// what-if never reaches the table. No React.
import type { DbHandle } from "../core/db/db";
import type { SplitInput } from "../books/types";
import { roundHalfUp } from "../money/currency";
import { todayIso } from "../money/dates";
import {
  amortizationSchedule,
  loanPaymentDate,
  scheduledLoanBalance,
  type AmortizationRow,
  type AmortizationSchedule,
  type LoanTerms,
} from "./amortization";
import type { Frequency, ScheduleInput } from "./scheduleTypes";

export interface LoanRow {
  account_id: number;
  principal: number;
  rate: number;
  periods: number;
  per_year: number;
  first_payment: string;
  payment: number | null;
  io_periods: number | null;
}

export interface LoanStatus {
  schedule: AmortizationSchedule;
  /** What the register says is owed on the date. */
  owed: number;
  /** What the schedule says is owed on the date. */
  scheduled: number;
  next: AmortizationRow | null;
  remaining: number;
  projected: { payoffDate: string; periods: number; totalInterest: number } | null;
}

export const loanAccountTypes = ["loan", "liability", "asset"] as const;

export const loanStoreErrors = {
  noAccount: "No such account",
  wrongType: "Loan terms can be saved on loan, liability or asset (money lent) accounts",
  noTerms: "Save the loan terms first",
  twiceYearly: "Twice-yearly loan payments cannot be scheduled as a bill",
} as const;

/** A paying account in another currency than the loan's: its amounts would be read in the wrong unit. */
export function otherCurrencyText(currency: string): string {
  return `Pay the loan from an account in ${currency}`;
}

export function loanTermsFromRow(row: LoanRow, currency: string): LoanTerms {
  return {
    accountId: row.account_id,
    principal: row.principal,
    rate: row.rate,
    periods: row.periods,
    perYear: row.per_year,
    firstPayment: row.first_payment,
    payment: row.payment,
    currency,
    ioPeriods: row.io_periods ?? 0,
  };
}

export async function getLoanTerms(db: DbHandle, accountId: number): Promise<LoanTerms | null> {
  const row = await db.get<LoanRow & { currency: string }>(
    "SELECT l.*, a.currency FROM loans l JOIN accounts a ON a.id = l.account_id WHERE l.account_id = ?",
    [accountId],
  );
  return row ? loanTermsFromRow(row, row.currency) : null;
}

export async function saveLoanTerms(db: DbHandle, accountId: number, terms: LoanTerms): Promise<void> {
  // The schedule is built first: terms that give none are refused before anything is written.
  // A what-if extra would shorten the stored term, so it is left out here as well.
  const schedule = amortizationSchedule({ ...terms, extra: 0 });
  await db.tx(async (t) => {
    const account = await t.get<{ type: string }>("SELECT type FROM accounts WHERE id = ?", [accountId]);
    if (!account) throw new Error(loanStoreErrors.noAccount);
    if (!(loanAccountTypes as readonly string[]).includes(account.type)) throw new Error(loanStoreErrors.wrongType);
    await t.run(
      "INSERT INTO loans (account_id, principal, rate, periods, per_year, first_payment, payment, io_periods) VALUES (?,?,?,?,?,?,?,?) " +
        "ON CONFLICT(account_id) DO UPDATE SET principal = excluded.principal, rate = excluded.rate, periods = excluded.periods, " +
        "per_year = excluded.per_year, first_payment = excluded.first_payment, payment = excluded.payment, io_periods = excluded.io_periods",
      [
        accountId, terms.principal, terms.rate, schedule.periods, terms.perYear, terms.firstPayment,
        terms.payment ?? null, terms.ioPeriods ?? 0,
      ],
    );
  }, "Save loan terms");
}

export function removeLoanTerms(db: DbHandle, accountId: number): Promise<void> {
  return db.tx(async (t) => {
    await t.run("DELETE FROM loans WHERE account_id = ?", [accountId]);
  }, "Remove loan terms");
}

/** The saved terms read against the register on `asOf`; null without terms; throws when the terms give no schedule. */
export async function loanStatus(db: DbHandle, accountId: number, asOf: string = todayIso()): Promise<LoanStatus | null> {
  const terms = await getLoanTerms(db, accountId);
  if (!terms) return null;
  const schedule = amortizationSchedule(terms);
  const account = await db.get<{ type: string }>("SELECT type FROM accounts WHERE id = ?", [accountId]);
  const sum = (await db.get<{ b: number }>(
    "SELECT COALESCE(SUM(amount), 0) AS b FROM transactions WHERE account_id = ? AND date <= ?",
    [accountId, asOf],
  ))!.b;
  const owed = account?.type === "asset" ? sum : 0 - sum + 0;
  const after = schedule.rows.filter((r) => r.date > asOf);
  const next = after[0] ?? null;
  const scheduled = scheduledLoanBalance(schedule, terms.principal, asOf);
  let projected: LoanStatus["projected"] = null;
  if (next && owed === scheduled) {
    projected = {
      payoffDate: schedule.payoffDate,
      periods: after.length,
      totalInterest: after.reduce((s, r) => s + r.interest, 0),
    };
  } else if (next && owed > 0) {
    try {
      const rest = amortizationSchedule({
        ...terms,
        principal: owed,
        firstPayment: next.date,
        payment: schedule.payment,
        periods: null,
        ioPeriods: after.filter((r) => r.n <= (terms.ioPeriods ?? 0)).length,
      });
      projected = { payoffDate: rest.payoffDate, periods: rest.periods, totalInterest: rest.totalInterest };
    } catch {
      projected = null;
    }
  }
  return { schedule, owed, scheduled, next, remaining: after.length, projected };
}

const interestWord = /interest/i;
/** The memo of a loan bill's interest line, by which a payment entered from the bill finds it again. */
const interestMemo = "Interest";
/** The memo of a loan bill's principal line. */
const principalMemo = "Principal";

/**
 * Whether the lines are those of a bill written for a loan (loanPaymentBill): one principal line, the transfer to
 * the loan, and one interest line. Such a bill still pays a loan whose saved terms were removed.
 */
function loanBillLines(splits: readonly SplitInput[]): boolean {
  const transfers = splits.filter((s) => s.transferAccountId != null);
  return transfers.length === 1 && transfers[0]!.memo === principalMemo &&
    splits.filter((s) => s.transferAccountId == null && s.memo === interestMemo).length === 1;
}

/**
 * What a loan account owes: its balance, owed to the user for money lent (an asset), else owed by them. Without
 * saved terms (`withTerms` false) only an account of a type that holds loans is one.
 */
async function loanOwed(db: DbHandle, loanId: number, withTerms: boolean): Promise<number | null> {
  const account = await db.get<{ type: string; balance: number }>("SELECT type, balance_cached AS balance FROM accounts WHERE id = ?", [loanId]);
  if (!account || (!withTerms && !(loanAccountTypes as readonly string[]).includes(account.type))) return null;
  return account.type === "asset" ? account.balance : 0 - account.balance + 0;
}

/**
 * A loan bill's lines once the loan's saved terms are gone: as they stand, but never more principal than is owed;
 * null once nothing is owed (or the lines are no loan bill's).
 */
async function cappedWithoutTerms(db: DbHandle, splits: readonly SplitInput[], owedNow?: number): Promise<SplitInput[] | null> {
  if (!loanBillLines(splits)) return null;
  const principal = splits.find((s) => s.transferAccountId != null)!;
  const owed = owedNow ?? (await loanOwed(db, principal.transferAccountId!, false));
  if (owed === null || owed <= 0) return null;
  const sign = principal.amount < 0 ? -1 : 1;
  const pays = Math.min(Math.abs(principal.amount), owed);
  return splits.map((s) => (s === principal ? { ...s, amount: sign * pays + 0 } : { ...s }));
}

/**
 * The splits of a loan payment with principal and interest recomputed from the loan's
 * balance (future-dated rows included), or from `owedNow` when the caller follows the balance
 * ahead of the books (the forecast), or null when they are not a recognisable loan payment.
 */
export async function resplitLoanPayment(
  db: DbHandle,
  splits: readonly SplitInput[],
  date?: string | null,
  owedNow?: number,
): Promise<SplitInput[] | null> {
  // 1. One transfer split, to an account with terms: the principal.
  const transfers = splits.filter((s) => s.transferAccountId !== undefined && s.transferAccountId !== null);
  if (transfers.length !== 1) return null;
  const principalSplit = transfers[0]!;
  const loanId = principalSplit.transferAccountId!;
  const terms = await getLoanTerms(db, loanId);
  if (!terms) return cappedWithoutTerms(db, splits, owedNow);

  // 2. The interest split: the line the loan's bill wrote for interest (its memo), else the one categorised split
  // named with "interest", else the only one. The bill's own line comes first: the category the user chose for
  // interest may be named in their language (Zinsen, Intereses) or as their lender names it (Finance Charge). Two
  // lines whose categories both name interest are no bill the program wrote, and are left as they are. The bill's
  // line stays its interest line when its category was deleted (the line is then uncategorised), so an escrow line
  // beside it is never taken for the interest.
  const candidates = splits.filter((s) => s.transferAccountId == null && s.categoryId != null);
  const billed = splits.filter((s) => s.transferAccountId == null && s.memo === interestMemo);
  const names = new Map(
    (await db.query<{ id: number; name: string; parent: string | null }>(
      "SELECT c.id, c.name, p.name AS parent FROM categories c LEFT JOIN categories p ON p.id = c.parent_id",
    )).map((c) => [c.id, `${c.parent ?? ""}:${c.name}`]),
  );
  const named = candidates.filter((s) => interestWord.test(names.get(s.categoryId!) ?? ""));
  const interestSplit =
    billed.length === 1 && named.length <= 1
      ? billed[0]!
      : named.length === 1
        ? named[0]!
        : candidates.length === 1
          ? candidates[0]!
          : null;
  if (!interestSplit) return null;

  // 3. What is owed now.
  const account = await db.get<{ type: string; balance: number }>(
    "SELECT type, balance_cached AS balance FROM accounts WHERE id = ?",
    [loanId],
  );
  if (!account) return null;
  const owed = owedNow ?? (account.type === "asset" ? account.balance : 0 - account.balance + 0);
  if (owed <= 0) return null;

  // 4-5. The level total, and the interest on what is owed.
  const both = principalSplit.amount + interestSplit.amount;
  const sign = both < 0 ? -1 : 1;
  let total = Math.abs(both);
  const interest = roundHalfUp((owed * terms.rate) / 100 / terms.perYear);
  const io = terms.ioPeriods ?? 0;
  if (io > 0 && date) {
    if (date <= loanPaymentDate(terms.firstPayment, io, terms.perYear)) total = interest;
    else {
      let level: number;
      try {
        level = amortizationSchedule(terms).payment;
      } catch {
        return null;
      }
      total = Math.max(total, level);
    }
  }

  // The payment that finds no more owed than the schedule's last payment repays is the last one, whatever day the
  // bill falls on: it pays what is owed. The level payment rounds, and the few cents it would leave would otherwise
  // come back as one more bill. A loan behind its schedule (a payment missed) is cleared by the payment that
  // reaches the schedule's last date, so its bill does not run on past the end of the loan.
  const last = lastPayment(terms);
  if (last !== null && (owed <= last.principal || (date && date >= last.date))) total = Math.max(total, interest + owed);

  // 6. Never more principal than is owed; other splits (escrow, fees) stay as they are.
  const principal = Math.max(0, Math.min(total - interest, owed));
  return splits.map((s) => {
    if (s === principalSplit) return { ...s, amount: sign * principal + 0 };
    if (s === interestSplit) return { ...s, amount: sign * Math.min(interest, total) + 0 };
    return { ...s };
  });
}

/** The principal and date of the schedule's last payment, or null when the terms give no schedule. */
function lastPayment(terms: LoanTerms): { principal: number; date: string } | null {
  try {
    const s = amortizationSchedule(terms);
    return s.periods > 0 ? { principal: s.columns.principal[s.periods - 1]!, date: s.payoffDate } : null;
  } catch {
    return null;
  }
}

/**
 * For the splits of a loan payment (one transfer split to an account with loan terms): the loan and what it owes
 * now. Null for other splits.
 */
export async function loanPaymentState(
  db: DbHandle,
  splits: readonly SplitInput[],
): Promise<{ loanId: number; owed: number } | null> {
  const transfers = splits.filter((s) => s.transferAccountId !== undefined && s.transferAccountId !== null);
  if (transfers.length !== 1) return null;
  const loanId = transfers[0]!.transferAccountId!;
  // A bill written for a loan still pays it down to zero once the loan's saved terms are removed.
  const withTerms = (await getLoanTerms(db, loanId)) !== null;
  if (!withTerms && !loanBillLines(splits)) return null;
  const owed = await loanOwed(db, loanId, withTerms);
  return owed === null ? null : { loanId, owed };
}

const billFrequencies = new Map<number, Frequency>([
  [52, "weekly"],
  [26, "biweekly"],
  [12, "monthly"],
  [4, "quarterly"],
  [1, "yearly"],
]);

export interface LoanBillOptions {
  asOf?: string;
  escrow?: { categoryId: number; amount: number } | null;
}

/** A scheduled split bill that pays the loan from another account, ready for `saveSchedule`. */
export async function loanPaymentBill(
  db: DbHandle,
  loanAccountId: number,
  fromAccountId: number,
  interestCategoryId: number,
  options: LoanBillOptions = {},
): Promise<ScheduleInput> {
  const terms = await getLoanTerms(db, loanAccountId);
  if (!terms) throw new Error(loanStoreErrors.noTerms);
  const schedule = amortizationSchedule(terms);
  const asOf = options.asOf ?? todayIso();
  const row = schedule.rows.find((r) => r.date > asOf) ?? schedule.rows[schedule.rows.length - 1]!;

  const loan = (await db.get<{ name: string; currency: string }>("SELECT name, currency FROM accounts WHERE id = ?", [
    loanAccountId,
  ]))!;
  const from = await db.get<{ currency: string }>("SELECT currency FROM accounts WHERE id = ?", [fromAccountId]);
  // The bill's amounts are the loan currency's minor units: another currency would misread them.
  if (from && from.currency !== loan.currency) throw new Error(otherCurrencyText(loan.currency));

  let splits: SplitInput[] = [
    { transferAccountId: loanAccountId, amount: 0 - row.principal + 0, memo: principalMemo },
    { categoryId: interestCategoryId, amount: 0 - row.interest + 0, memo: interestMemo },
  ];
  const escrow = options.escrow;
  if (escrow && escrow.amount !== 0)
    splits.push({ categoryId: escrow.categoryId, amount: -Math.abs(escrow.amount), memo: "Escrow" });
  splits = (await resplitLoanPayment(db, splits, row.date)) ?? splits;

  const freq = billFrequencies.get(terms.perYear);
  if (!freq) throw new Error(loanStoreErrors.twiceYearly);
  return {
    account_id: fromAccountId,
    payee: loan.name,
    category_id: null,
    transfer_account_id: null,
    memo: null,
    freq,
    next_date: row.date,
    amount: splits.reduce((s, x) => s + x.amount, 0),
    splits,
  };
}
