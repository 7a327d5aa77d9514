// Writing investment transactions: the row of inv_txns, its lot picks and, for
// actions that move cash, a cleared cash transaction in the same account tied
// to it by inv_id. `saveInvestmentTxn` writes at once as one transaction;
// `writeInvestmentTxn` queues the same rows on a bulk buffer for imports (its
// statement texts and parameter order are read back by the import engine).
//
// A split without a ratio above 0 is refused by both writers. `saveInvestmentTxn`
// also refuses a share count not above 0, a negative price or commission, and a
// sale or shares-out of more shares than the account holds on that date
// (imports keep such rows and the replay warns of them).
import type { IdBuffer } from "../core/db/bulk";
import type { DbHandle } from "../core/db/db";
import { ensureCategoryPath } from "../books/categories";
import { saveTransaction, writeTransaction } from "../books/transactions";
import {
  cashLegSplits,
  investmentEntryProblem,
  investmentInputProblem,
  investmentMemo,
  normalizeTrade,
  roundShares,
  shareEpsilon,
  type InvestmentInput,
  type Security,
} from "./actions";
import { runLots, type LotRow } from "./lots";

export interface InvestmentRow {
  id: number;
  account_id: number;
  date: string;
  action: InvestmentInput["action"];
  security_id: number;
  qty: number;
  price: number;
  amount: number;
  fee: number;
  category_id: number | null;
  memo: string | null;
  fitid: string | null;
  import_fp: string | null;
  import_batch: string | null;
  symbol: string | null;
  security: string;
}

function check(input: InvestmentInput): void {
  const problem = investmentInputProblem(input);
  if (problem) throw new Error(problem);
}

async function refuseOversale(t: DbHandle, input: InvestmentInput, qty: number, security: Security): Promise<void> {
  if (input.action !== "sell" && input.action !== "shrsout") return;
  const txns = await t.query<LotRow>(
    "SELECT id, date, action, security_id, qty, amount FROM inv_txns WHERE account_id = ? AND security_id = ? AND date <= ?",
    [input.accountId, input.securityId, input.date],
  );
  const { open } = runLots(txns, new Map(), input.date);
  let held = 0;
  for (const lot of open.get(input.securityId) ?? []) held += lot.qty;
  held = roundShares(held);
  if (qty - held > shareEpsilon) {
    const what = input.action === "sell" ? "sell" : "remove";
    throw new Error(
      `Cannot ${what} ${String(qty)} shares of ${security.symbol || security.name}: ` +
        `${String(held)} ${held === 1 ? "is" : "are"} held on ${input.date}`,
    );
  }
}

export function saveInvestmentTxn(db: DbHandle, input: InvestmentInput): Promise<number> {
  const problem = investmentInputProblem(input) ?? investmentEntryProblem(input);
  if (problem) return Promise.reject(new Error(problem));
  return db.tx(async (t) => {
    const acct = await t.get<{ currency: string | null }>("SELECT currency FROM accounts WHERE id = ?", [input.accountId]);
    const currency = acct?.currency || "USD";
    const { amount, qty, price } = normalizeTrade(input, currency);
    let category = input.categoryId ?? null;
    if (category === null && (input.action === "div" || input.action === "reinv"))
      category = await ensureCategoryPath(t, "Income:Dividends", true);
    const security = await t.get<Security>("SELECT * FROM securities WHERE id = ?", [input.securityId]);
    // Picks do not change what is held: the check counts shares, not which lots they come from.
    if (security) await refuseOversale(t, input, qty, security);
    const id = await t.insert(
      "INSERT INTO inv_txns (account_id, date, action, security_id, qty, price, amount, fee, category_id, memo, fitid) VALUES (?,?,?,?,?,?,?,?,?,?,?)",
      [
        input.accountId, input.date, input.action, input.securityId, qty, price, amount, input.fee ?? 0, category,
        input.memo ?? null, input.fitid ?? null,
      ],
    );
    for (const p of input.lots ?? [])
      if (p.qty > 0) await t.run("INSERT INTO lot_picks (sell_id, lot_id, qty) VALUES (?,?,?)", [id, p.lotId, p.qty]);
    // A missing security has already failed the insert on its foreign key.
    const splits = cashLegSplits(input.action, amount, category, investmentMemo(input, qty, security!));
    if (splits)
      await saveTransaction(t, {
        accountId: input.accountId, date: input.date, payee: security!.name, memo: input.memo ?? null, invId: id,
        status: "c", splits,
      });
    return id;
  });
}

export async function writeInvestmentTxn(
  buffer: IdBuffer,
  input: InvestmentInput,
  security: Pick<Security, "name" | "symbol">,
  categoryId: number | null,
  payeeId: number | null,
  currency = "USD",
): Promise<number> {
  check(input);
  const { amount, qty, price } = normalizeTrade(input, currency);
  const id = await buffer.id("inv_txns");
  buffer.push(
    "INSERT INTO inv_txns (id, account_id, date, action, security_id, qty, price, amount, fee, category_id, memo, fitid, import_fp, import_batch) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
    [
      id, input.accountId, input.date, input.action, input.securityId, qty, price, amount, input.fee ?? 0, categoryId,
      input.memo ?? null, input.fitid ?? null, input.importFp ?? null, input.importBatch ?? null,
    ],
  );
  for (const p of input.lots ?? [])
    if (p.qty > 0) buffer.push("INSERT INTO lot_picks (sell_id, lot_id, qty) VALUES (?,?,?)", [id, p.lotId, p.qty]);
  const splits = cashLegSplits(input.action, amount, categoryId, investmentMemo(input, qty, security));
  if (splits)
    await writeTransaction(
      buffer,
      { accountId: input.accountId, date: input.date, memo: input.memo ?? null, invId: id, status: "c", splits },
      payeeId,
    );
  return id;
}

/** Removes the row with its cash transaction (its lot picks go by cascade). */
export function deleteInvestmentTxn(db: DbHandle, id: number): Promise<void> {
  return db.tx(async (t) => {
    await t.run("DELETE FROM transactions WHERE inv_id = ?", [id]);
    await t.run("DELETE FROM inv_txns WHERE id = ?", [id]);
  });
}

export function listInvestmentTxns(db: DbHandle, accountId: number): Promise<InvestmentRow[]> {
  return db.query<InvestmentRow>(
    `SELECT i.*, s.symbol, s.name AS security FROM inv_txns i JOIN securities s ON s.id = i.security_id
     WHERE i.account_id = ? ORDER BY i.date DESC, i.id DESC`,
    [accountId],
  );
}
