// What the steps of the demo generator share: the transaction they write in,
// the day of generation and the first day of the data, the one seeded draw
// sequence, and the ids of the demo's own accounts and categories. Every row
// goes through the bookkeeping operations, and only when it is not dated after
// the day of generation; its draws are made either way, so the data of one day
// never depends on which later rows were cut off.
import type { DbHandle } from "../core/db/db";
import { saveTransaction, type SplitInput } from "../books/transactions";
import { roundHalfUp } from "../money/currency";
import { mulberry32 } from "./random";

export const demoSeed = 42;

/** The generator's draws: u, amounts between two currency values, and picks. */
export class Draws {
  private readonly next: () => number;

  constructor(seed = demoSeed) {
    this.next = mulberry32(seed);
  }

  u(): number {
    return this.next();
  }

  /** Minor units between lo and hi currency units. */
  amount(lo: number, hi: number): number {
    return roundHalfUp((lo + this.u() * (hi - lo)) * 100);
  }

  pick<T>(list: readonly T[]): T {
    return list[Math.floor(this.u() * list.length)]!;
  }
}

export type DemoAccountKey =
  | "checking" | "savings" | "card" | "cash" | "mortgage" | "brokerage" | "roth" | "home" | "euro";

export interface DemoBook {
  t: DbHandle;
  /** The day of generation: no row is dated after it. */
  today: string;
  /** The first day of the month 24 months before today's month. */
  start: string;
  draws: Draws;
  acct: Record<DemoAccountKey, number>;
  /** Category ids by path. */
  cat: ReadonlyMap<string, number>;
}

export function categoryId(book: DemoBook, path: string): number {
  const id = book.cat.get(path);
  // The paths are the generator's own constants, all created in its first steps.
  if (id === undefined) throw new Error(`demo category ${path} was not created`);
  return id;
}

/** Writes a cash row unless it is dated after today; answers whether it was written. */
export async function writeRow(
  book: DemoBook,
  accountId: number,
  date: string,
  payee: string,
  splits: SplitInput[],
  num?: string,
): Promise<boolean> {
  if (date > book.today) return false;
  await saveTransaction(book.t, { accountId, date, payee, num: num ?? null, splits });
  return true;
}

/** One split of a category. */
export function spend(book: DemoBook, path: string, amount: number): SplitInput[] {
  return [{ categoryId: categoryId(book, path), amount }];
}

/** One split moving the amount (the change on the row's own account) to another account. */
export function transfer(accountId: number, amount: number): SplitInput[] {
  return [{ transferAccountId: accountId, amount }];
}
