// The demo's everyday money: for each of the 25 months the bills, the card
// spending and its monthly payment, the transfers between the demo's accounts,
// the mortgage payment with its interest and principal, and the fortnightly pay.
// The draws are made in the table's order, row by row (day, then payee or
// category, then amount), also for rows dated after today, so the data of a day
// is the same however late in its month it is generated.
import type { SplitInput } from "../books/transactions";
import { roundHalfUp } from "../money/currency";
import { addDays, addMonths, monthEnd } from "../money/dates";
import { categoryId, spend, transfer, writeRow, type DemoBook } from "./book";

export const demoMonths = 25;
export const mortgageStart = 31200000;
export const mortgagePayment = 214500;
const escrow = 41000;
const mortgageRate = 0.0425;
const cardPayDay = 25;

/** The three splits of a mortgage payment at the balance B; answers the principal with them. */
export function mortgageSplits(book: DemoBook, balance: number): { principal: number; splits: SplitInput[] } {
  const interest = roundHalfUp((balance * mortgageRate) / 12);
  const principal = mortgagePayment - interest - escrow;
  return {
    principal,
    splits: [
      { transferAccountId: book.acct.mortgage, amount: -principal, memo: "Principal" },
      { categoryId: categoryId(book, "Housing:Mortgage Interest"), amount: -interest, memo: "Interest" },
      { categoryId: categoryId(book, "Housing:Escrow"), amount: -escrow, memo: "Taxes & insurance" },
    ],
  };
}

const grocers = ["Whole Foods", "Trader Joe's", "Safeway"];
const diners = ["Chipotle", "Olive Garden", "Sushi Nori", "Panera Bread", "Shake Shack"];
const stations = ["Shell", "Chevron", "Costco Gas"];
const shopping = ["Shopping:Household", "Shopping:Clothing"];
const cafes = ["Starbucks", "Blue Bottle", "Corner Deli"];

/** Writes the monthly rows; answers the mortgage balance left after the last payment. */
export async function writeMonthlyRows(book: DemoBook): Promise<number> {
  const { draws: r, acct: a } = book;
  let balance = mortgageStart;
  // Written card spending not yet paid, and the next check number.
  let unpaid = 0;
  let check = 1040;
  for (let i = 0; i < demoMonths; i++) {
    const first = addMonths(book.start, i);
    const month = Number(first.slice(5, 7));
    const day = (d: number) => addDays(first, d - 1);
    const row = (account: number, d: number, payee: string, splits: SplitInput[], num?: string) =>
      writeRow(book, account, day(d), payee, splits, num);
    // Spending after the payment day waits for next month's payment.
    let afterPayDay = 0;
    const card = async (d: number, payee: string, path: string, amount: number) => {
      if (!(await row(a.card, d, payee, spend(book, path, amount)))) return;
      if (d > cardPayDay) afterPayDay += amount;
      else unpaid += amount;
    };

    const mortgage = mortgageSplits(book, balance);
    await row(a.checking, 1, "Wells Fargo Home Mortgage", mortgage.splits);
    balance -= mortgage.principal;
    const power = month >= 6 && month <= 9 ? -r.amount(140, 210) : -r.amount(80, 130);
    await row(a.checking, 12, "Con Edison", spend(book, "Utilities:Electric", power));
    await row(a.checking, 18, "Verizon Fios", spend(book, "Utilities:Internet", -7999));
    await row(a.checking, 22, "T-Mobile", spend(book, "Utilities:Phone", -8500));
    await row(a.checking, 5, "GEICO", spend(book, "Auto:Insurance", -12850));
    const interest = r.amount(55, 75);
    await writeRow(book, a.savings, monthEnd(first), "Ally Bank", spend(book, "Income:Interest", interest));
    await row(a.checking, 3, "Transfer to savings", transfer(a.savings, -50000));
    await row(a.checking, 8, "ATM Withdrawal", transfer(a.cash, -20000));
    if (month % 3 === 0) await row(a.checking, 15, "Wise top-up", transfer(a.euro, -50000));
    await row(a.euro, 20, "Vodafone España", spend(book, "Utilities:Phone", -1500));
    await card(7, "Netflix", "Entertainment:Streaming", -1549);
    await card(9, "Spotify", "Entertainment:Streaming", -1199);
    for (const base of [2, 9, 16, 23]) {
      const d = base + Math.floor(r.u() * 3);
      const payee = r.pick(grocers);
      await card(d, payee, "Food:Groceries", -r.amount(55, 185));
    }
    for (let n = 0; n < 5; n++) {
      const d = 1 + Math.floor(r.u() * 27);
      const payee = r.pick(diners);
      await card(d, payee, "Food:Dining Out", -r.amount(14, 95));
    }
    for (const d of [4, 14, 24]) {
      const payee = r.pick(stations);
      await card(d, payee, "Auto:Fuel", -r.amount(35, 68));
    }
    for (let n = 0; n < 2; n++) {
      const d = 1 + Math.floor(r.u() * 27);
      const path = r.pick(shopping);
      await card(d, "Amazon", path, -r.amount(18, 140));
    }
    if (r.u() < 0.5) await card(15, "CVS Pharmacy", "Health:Pharmacy", -r.amount(9, 45));
    if (month === 12) await card(10, "Target", "Gifts", -r.amount(250, 450));
    if (month === 7) {
      await card(2, "Delta Air Lines", "Travel:Air", -r.amount(600, 800));
      await card(20, "Marriott", "Travel:Lodging", -r.amount(800, 1100));
    }
    if (r.u() < 0.3) {
      const amount = -r.amount(40, 300);
      await row(a.checking, 20, "Home Depot", spend(book, "Housing:Home Repair", amount), String(check++));
    }
    if (day(cardPayDay) <= book.today) {
      // The checking side carries the card's spending (negative): the card receives its opposite.
      await row(a.checking, cardPayDay, "Amex Payment", transfer(a.card, unpaid));
      unpaid = 0;
    }
    unpaid += afterPayDay;
    for (const d of [2, 6, 10, 14, 18, 22]) {
      const payee = r.pick(cafes);
      await row(a.cash, d, payee, spend(book, "Food:Coffee", -r.amount(4, 12)));
    }
    if (month === 11) await row(a.checking, 28, "Red Cross", spend(book, "Charity", -25000), String(check++));
  }
  return balance;
}

export const payrollPayee = "Acme Corp Payroll";
export const payAmount = 295040;

/** Pay every 14 days from the fifth day; answers the first pay day after today. */
export async function writePay(book: DemoBook): Promise<string> {
  let d = addDays(book.start, 4);
  for (; d <= book.today; d = addDays(d, 14))
    await writeRow(book, book.acct.checking, d, payrollPayee, spend(book, "Income:Salary", payAmount));
  return d;
}
