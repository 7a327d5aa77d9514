// Writing investment transactions: the row of inv_txns, its lot picks and, for
// actions that move cash, a cleared cash transaction in the same account tied
// to it by inv_id. `saveInvestmentTxn` writes at once as one transaction and
// `updateInvestmentTxn` rewrites a row the same way; `writeInvestmentTxn`
// queues the same rows on a bulk buffer for imports (its statement texts and
// parameter order are read back by the import engine).
//
// A split without a ratio above 0 is refused by both writers. Saving, editing
// and deleting also refuse a share count not above 0, a negative price or
// commission, and any change that would leave a sale or shares-out, on any
// date, with fewer shares than it takes (oversale.ts); imports keep such rows
// and the replay warns of them.
import type { IdBuffer } from "../core/db/bulk";
import type { DbHandle } from "../core/db/db";
import { ensureCategoryPath } from "../books/categories";
import { deleteTransaction, saveTransaction, writeTransaction } from "../books/transactions";
import {
  asShownHolding,
  cashLegSplits,
  investmentEntryProblem,
  investmentInputProblem,
  investmentMemo,
  normalizeTrade,
  sameAsShown,
  type InvestmentInput,
  type Security,
} from "./actions";
import { openLots } from "./holdings";
import { nextRowId, readHistoryRow, refuseShortSales, type HistoryRow } from "./oversale";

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

/**
 * The shares-in of a move typed before its shares-out: one of the same security and date, in this account first,
 * whose count is the one typed (or the same as the screens show it), and which no shares-out already takes.
 */
async function sharesInTypedFirst(t: DbHandle, input: InvestmentInput, typed: number): Promise<HistoryRow | null> {
  const rows = await t.query<HistoryRow>(
    `SELECT id, account_id, date, action, security_id, qty, amount FROM inv_txns
     WHERE action IN ('shrsin', 'shrsout') AND security_id = ? AND date = ? ORDER BY account_id <> ?, id`,
    [input.securityId, input.date, input.accountId],
  );
  const ins = rows.filter((r) => r.action === "shrsin");
  const find = (qty: number) => {
    const exact = ins.findIndex((r) => r.qty === qty);
    return exact >= 0 ? exact : ins.findIndex((r) => sameAsShown(r.qty, qty));
  };
  for (const out of rows) {
    if (out.action !== "shrsout") continue;
    const at = find(out.qty);
    if (at >= 0) ins.splice(at, 1);
  }
  const at = find(typed);
  return at >= 0 ? ins[at]! : null;
}

function check(input: InvestmentInput): void {
  const problem = investmentInputProblem(input);
  if (problem) throw new Error(problem);
}

// Writes the row (a new one, or over `id`), its picks and its cash transaction. Refusals come before any write,
// so a caller inside a larger transaction may catch one and go on.
async function writeRow(t: DbHandle, input: InvestmentInput, id: number | null): Promise<number> {
  // A shares-out that ends a move whose shares-in was typed first reads the holding as it was before the move.
  const moveIn = id === null && input.action === "shrsout" && input.qty ? await sharesInTypedFirst(t, input, input.qty) : null;
  // A new sale or shares-out of the holding as the screens show it (four decimals of eight) takes all of it; a pick
  // of a lot as shown takes the lot, and a sale of the picked lots as shown takes them, not a few millionths of
  // another lot besides.
  if (id === null && (input.action === "sell" || input.action === "shrsout") && input.qty) {
    const open = await openLots(t, input.accountId, input.securityId, input.date);
    let held = 0;
    for (const lot of open) if (lot.id !== moveIn?.id) held += lot.qty;
    const lots = input.lots?.map((p) => {
      const lot = open.find((l) => l.id === p.lotId);
      return lot ? { ...p, qty: asShownHolding(p.qty, lot.qty) } : p;
    });
    let qty = asShownHolding(input.qty, held);
    if (lots && qty === input.qty) qty = asShownHolding(qty, lots.reduce((sum, p) => sum + p.qty, 0));
    input = { ...input, qty, ...(lots ? { lots } : {}) };
  }
  // The shares-in of a move typed as the screens show the count reads as its shares-out, which took the whole
  // holding: within the account the two are one move, and between two accounts no share is made or lost.
  if (id === null && input.action === "shrsin" && input.qty) {
    const typed = input.qty;
    const outs = await t.query<{ account_id: number; qty: number }>(
      "SELECT account_id, qty FROM inv_txns WHERE action = 'shrsout' AND security_id = ? AND date = ? ORDER BY account_id <> ?, id",
      [input.securityId, input.date, input.accountId],
    );
    const out = outs.find((o) => o.qty === typed) ?? outs.find((o) => sameAsShown(o.qty, typed));
    if (out) input = { ...input, qty: out.qty };
  }
  const acct = await t.get<{ currency: string | null }>("SELECT currency FROM accounts WHERE id = ?", [input.accountId]);
  const currency = acct?.currency || "USD";
  const { amount, qty, price } = normalizeTrade(input, currency);
  // Picks do not change what is held: the check counts shares, not which lots they come from.
  const before = id === null ? undefined : await readHistoryRow(t, id);
  if (id !== null && !before) throw new Error("This investment transaction no longer exists");
  const after = {
    id: id ?? (await nextRowId(t)), account_id: input.accountId, date: input.date, action: input.action,
    security_id: input.securityId, qty, amount,
  };
  await refuseShortSales(t, { before, after });
  // The move's shares-in then reads as its shares-out, as when the shares-out comes first.
  const movedIn = moveIn && moveIn.qty !== qty ? { ...moveIn, qty } : null;
  if (moveIn && movedIn) await refuseShortSales(t, { before: moveIn, after: movedIn });
  let category = input.categoryId ?? null;
  if (category === null && (input.action === "div" || input.action === "reinv"))
    category = await ensureCategoryPath(t, "Income:Dividends", true);
  const security = await t.get<Security>("SELECT * FROM securities WHERE id = ?", [input.securityId]);
  const values = [
    input.accountId, input.date, input.action, input.securityId, qty, price, amount, input.fee ?? 0, category,
    input.memo ?? null, input.fitid ?? null,
  ];
  if (id === null) {
    id = await t.insert(
      "INSERT INTO inv_txns (account_id, date, action, security_id, qty, price, amount, fee, category_id, memo, fitid) VALUES (?,?,?,?,?,?,?,?,?,?,?)",
      values,
    );
  } else {
    await t.run(
      "UPDATE inv_txns SET account_id = ?, date = ?, action = ?, security_id = ?, qty = ?, price = ?, amount = ?, fee = ?, category_id = ?, memo = ?, fitid = ? WHERE id = ?",
      [...values, id],
    );
    await t.run("DELETE FROM lot_picks WHERE sell_id = ?", [id]);
    await t.run("DELETE FROM transactions WHERE inv_id = ?", [id]);
  }
  for (const p of input.lots ?? [])
    if (p.qty > 0) await t.run("INSERT INTO lot_picks (sell_id, lot_id, qty) VALUES (?,?,?)", [id, p.lotId, p.qty]);
  if (movedIn) await t.run("UPDATE inv_txns SET qty = ? WHERE id = ?", [movedIn.qty, movedIn.id]);
  // A missing security has already failed the write on its foreign key.
  const splits = cashLegSplits(input.action, amount, category, investmentMemo(input, qty, security!));
  if (splits)
    await saveTransaction(t, {
      accountId: input.accountId, date: input.date, payee: security!.name, memo: input.memo ?? null, invId: id,
      status: "c", splits,
    });
  return id;
}

function entryProblem(input: InvestmentInput): Error | null {
  const problem = investmentInputProblem(input) ?? investmentEntryProblem(input);
  return problem ? new Error(problem) : null;
}

export function saveInvestmentTxn(db: DbHandle, input: InvestmentInput): Promise<number> {
  const problem = entryProblem(input);
  if (problem) return Promise.reject(problem);
  return db.tx((t) => writeRow(t, input, null));
}

/** Rewrites row `id` as `input`: its picks and its cash transaction are written again. */
export function updateInvestmentTxn(db: DbHandle, id: number, input: InvestmentInput): Promise<void> {
  const problem = entryProblem(input);
  if (problem) return Promise.reject(problem);
  return db.tx(async (t) => {
    await writeRow(t, input, id);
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

// A row may go unless that leaves some sale or shares-out with fewer shares than it takes.
async function refuseDeletion(t: DbHandle, id: number): Promise<void> {
  await refuseShortSales(t, { before: await readHistoryRow(t, id) });
}

/** Removes the row with its cash transaction (its lot picks go by cascade). */
export function deleteInvestmentTxn(db: DbHandle, id: number): Promise<void> {
  return db.tx(async (t) => {
    await refuseDeletion(t, id);
    await t.run("DELETE FROM transactions WHERE inv_id = ?", [id]);
    await t.run("DELETE FROM inv_txns WHERE id = ?", [id]);
  });
}

/**
 * Removes a transaction of the register with its transfer mirrors; the cash row of an investment transaction takes
 * that row with it, under the same refusal as deleting the row itself.
 */
export function deleteRegisterTransaction(db: DbHandle, id: number): Promise<void> {
  return deleteTransaction(db, id, refuseDeletion);
}

export function listInvestmentTxns(db: DbHandle, accountId: number): Promise<InvestmentRow[]> {
  return db.query<InvestmentRow>(
    `SELECT i.*, s.symbol, s.name AS security FROM inv_txns i JOIN securities s ON s.id = i.security_id
     WHERE i.account_id = ? ORDER BY i.date DESC, i.id DESC`,
    [accountId],
  );
}
