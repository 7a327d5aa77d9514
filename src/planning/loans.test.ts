// Loan terms on accounts, on both drivers: what is stored, the register read
// against the schedule, the re-split of a payment from the loan's balance, and
// the bill that pays a loan.
import { afterEach, describe, expect, it } from "vitest";
import type { DbHandle } from "../core/db/db";
import { saveTransaction } from "../books/transactions";
import type { SplitInput } from "../books/types";
import { closeAll } from "../testing/books";
import { driverKinds, type TestFile } from "../testing/drivers";
import { cats, ids, mortgageTerms, planningBooks } from "../testing/planning";
import { loanErrors } from "./amortization";
import {
  getLoanTerms,
  loanPaymentBill,
  loanStatus,
  loanStoreErrors,
  otherCurrencyText,
  removeLoanTerms,
  resplitLoanPayment,
  saveLoanTerms,
} from "./loans";

const files: TestFile[] = [];
afterEach(() => closeAll(files));

const payLoan = (db: DbHandle, date: string, amount: number) =>
  saveTransaction(db, { accountId: ids.checking, date, payee: "Bank", splits: [{ transferAccountId: ids.mortgage, amount: -amount }] });

describe.each(driverKinds)("loans on $name", (kind) => {
  it("stores the schedule's row count, never the extra, and refuses what gives no schedule", async () => {
    const db = await planningBooks(kind, files, { terms: false });
    await saveLoanTerms(db, ids.mortgage, { principal: 10, rate: 0, periods: 6, perYear: 12, firstPayment: "2025-02-01", extra: 5 });
    expect(await db.get("SELECT * FROM loans")).toEqual({
      account_id: ids.mortgage, principal: 10, rate: 0, periods: 5, per_year: 12, first_payment: "2025-02-01", payment: null,
      io_periods: 0,
    });
    await saveLoanTerms(db, ids.mortgage, { ...mortgageTerms, payment: 150_000, ioPeriods: 2 });
    expect(await getLoanTerms(db, ids.mortgage)).toMatchObject({ payment: 150_000, ioPeriods: 2, currency: "USD", periods: 223 });

    await expect(saveLoanTerms(db, ids.checking, mortgageTerms)).rejects.toThrow(loanStoreErrors.wrongType);
    await expect(saveLoanTerms(db, 99, mortgageTerms)).rejects.toThrow(loanStoreErrors.noAccount);
    await expect(saveLoanTerms(db, ids.lent, { ...mortgageTerms, rate: 120 })).rejects.toThrow(loanErrors.rate);
    expect(await db.query("SELECT account_id FROM loans")).toEqual([{ account_id: ids.mortgage }]);

    await removeLoanTerms(db, ids.mortgage);
    expect(await getLoanTerms(db, ids.mortgage)).toBeNull();
    expect(await loanStatus(db, ids.mortgage)).toBeNull();
  });

  it("compares the register with the schedule and projects the payoff", async () => {
    const db = await planningBooks(kind, files);
    await payLoan(db, "2025-02-01", 19_910);
    await payLoan(db, "2025-03-01", 20_010);
    const onTime = (await loanStatus(db, ids.mortgage, "2025-03-15"))!;
    expect(onTime).toMatchObject({ owed: 19_960_080, scheduled: 19_960_080, remaining: 358 });
    expect(onTime.next).toMatchObject({ n: 3, date: "2025-04-01", interest: 99_800, principal: 20_110 });
    expect(onTime.projected).toEqual({ payoffDate: "2055-01-01", periods: 358, totalInterest: 22_967_804 });

    // Ahead: a lump sum paid off, so the rest is rebuilt from what is owed at the level payment.
    await payLoan(db, "2025-03-10", 5_000_000);
    const ahead = (await loanStatus(db, ids.mortgage, "2025-03-15"))!;
    expect(ahead.owed).toBe(14_960_080);
    expect(ahead.projected!.periods).toBeLessThan(358);
    expect(ahead.projected!.payoffDate < "2055-01-01").toBe(true);
    expect(ahead.projected!.totalInterest).toBeLessThan(22_967_804);

    // Nothing left after the last payment, and nothing owed at all: no projection.
    expect((await loanStatus(db, ids.mortgage, "2056-01-01"))!).toMatchObject({ next: null, remaining: 0, projected: null });
    await payLoan(db, "2025-03-11", 14_960_080);
    expect((await loanStatus(db, ids.mortgage, "2025-03-15"))!).toMatchObject({ owed: 0, projected: null });
  });

  it("counts money lent on an asset account as owed", async () => {
    const db = await planningBooks(kind, files);
    await saveTransaction(db, { accountId: ids.lent, date: "2025-01-01", payee: "Sam", splits: [{ categoryId: null, amount: 500_000 }] });
    await saveLoanTerms(db, ids.lent, { principal: 500_000, rate: 0, periods: 10, perYear: 12, firstPayment: "2025-02-01" });
    expect((await loanStatus(db, ids.lent, "2025-01-15"))!).toMatchObject({ owed: 500_000, scheduled: 500_000 });
  });

  const principal = { transferAccountId: ids.mortgage, amount: -19_910, memo: "Principal" };
  const interest = { categoryId: cats.interest, amount: -100_000, memo: "Interest" };
  const escrow = { categoryId: cats.escrow, amount: -30_000, memo: "Escrow" };
  it.each<{ case: string; splits: SplitInput[]; owedBy?: number; out: number[] | null }>([
    { case: "principal and interest", splits: [principal, interest], out: [-19_910, -100_000] },
    { case: "escrow stays as it is", splits: [principal, escrow, interest], out: [-19_910, -30_000, -100_000] },
    { case: "interest follows a lower balance", splits: [principal, interest], owedBy: 10_000_000, out: [-69_910, -50_000] },
    { case: "a lone category is the interest", splits: [principal, { categoryId: cats.groceries, amount: -100_000 }], out: [-19_910, -100_000] },
    { case: "a deposit keeps its sign", splits: [{ ...principal, amount: 19_910 }, { ...interest, amount: 100_000 }], out: [19_910, 100_000] },
    { case: "never more principal than owed", splits: [principal, interest], owedBy: 19_990_000, out: [-10_000, -50] },
    // No more owed than the schedule's last payment repays (1,194.17), long before its date: it is the last one.
    { case: "the last payment pays what is owed, on any date", splits: [principal, interest], owedBy: 19_880_583, out: [-119_417, -597] },
    { case: "two transfers", splits: [principal, { ...principal, transferAccountId: ids.savings }, interest], out: null },
    { case: "a transfer to an account without terms", splits: [{ ...principal, transferAccountId: ids.savings }, interest], out: null },
    { case: "two categories, neither about interest", splits: [principal, escrow, { categoryId: cats.groceries, amount: -5 }], out: null },
    { case: "the loan paid off", splits: [principal, interest], owedBy: 20_000_000, out: null },
  ])("re-splits a loan payment: $case", async ({ splits, owedBy, out }) => {
    const db = await planningBooks(kind, files);
    if (owedBy) await payLoan(db, "2025-01-20", owedBy);
    const got = await resplitLoanPayment(db, splits, "2025-02-01");
    expect(got === null ? null : got.map((s) => s.amount)).toEqual(out);
    if (got) expect(got.map((s) => s.memo)).toEqual(splits.map((s) => s.memo));
  });

  it("re-splits interest-only terms: the interest alone until the last interest-only date, then the level payment", async () => {
    const db = await planningBooks(kind, files);
    await db.exec("INSERT INTO categories (id, name) VALUES (9, 'Loan Interest')");
    await saveLoanTerms(db, ids.mortgage, { ...mortgageTerms, ioPeriods: 3 });
    const splits = [principal, interest];
    expect((await resplitLoanPayment(db, splits, "2025-04-01"))!.map((s) => s.amount)).toEqual([0, -100_000]);
    expect((await resplitLoanPayment(db, splits, "2025-05-01"))!.map((s) => s.amount)).toEqual([-20_271, -100_000]);
    // Two categories with "interest" in their names and no single one: not a loan payment.
    expect(await resplitLoanPayment(db, [principal, interest, { categoryId: 9, amount: -1 }], "2025-05-01")).toBeNull();
  });

  it("makes the bill of a loan payment from the next schedule row", async () => {
    const db = await planningBooks(kind, files);
    const bill = await loanPaymentBill(db, ids.mortgage, ids.checking, cats.interest, {
      asOf: "2025-01-15", escrow: { categoryId: cats.escrow, amount: 30_000 },
    });
    expect(bill).toEqual({
      account_id: ids.checking, payee: "Mortgage", category_id: null, transfer_account_id: null, memo: null,
      freq: "monthly", next_date: "2025-02-01", amount: -149_910,
      splits: [
        { transferAccountId: ids.mortgage, amount: -19_910, memo: "Principal" },
        { categoryId: cats.interest, amount: -100_000, memo: "Interest" },
        { categoryId: cats.escrow, amount: -30_000, memo: "Escrow" },
      ],
    });
    // Past the last payment: the last row.
    expect((await loanPaymentBill(db, ids.mortgage, ids.checking, cats.interest, { asOf: "2060-01-01" })).next_date).toBe("2055-01-01");
    await expect(loanPaymentBill(db, ids.mortgage, ids.other, cats.interest)).rejects.toThrow(otherCurrencyText("USD"));
    await expect(loanPaymentBill(db, ids.lent, ids.checking, cats.interest)).rejects.toThrow(loanStoreErrors.noTerms);
    await saveLoanTerms(db, ids.mortgage, { ...mortgageTerms, perYear: 2, periods: 60 });
    await expect(loanPaymentBill(db, ids.mortgage, ids.checking, cats.interest)).rejects.toThrow(loanStoreErrors.twiceYearly);
  });
});
