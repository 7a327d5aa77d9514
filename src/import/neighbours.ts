// What the import needs of the investments and reports modules, in one place.
// FIXME: the least those modules' contracts ask, until they land; then this
// file only re-exports theirs.
import type { DbHandle } from "../core/db/db";
import type { IdBuffer } from "../core/db/bulk";
import { writeTransaction } from "../books/write";
import type { SplitInput } from "../books/types";
import { fromMinor, toMinor } from "../money/currency";

export const actionLabels: Readonly<Record<string, string>> = {
  buy: "Buy",
  sell: "Sell",
  div: "Dividend",
  reinv: "Reinvest",
  split: "Split",
  shrsin: "Shares in",
  shrsout: "Shares out",
  retcap: "Return of capital",
};

export interface SecurityRow {
  id: number;
  name: string;
  symbol: string | null;
}

export async function ensureSecurity(db: DbHandle, q: { name?: string | null; symbol?: string | null; type?: string | null }): Promise<number> {
  const symbol = q.symbol?.trim() || null;
  const name = q.name?.trim() || symbol || "Unknown";
  const hit = symbol
    ? await db.get<{ id: number }>("SELECT id FROM securities WHERE symbol = ?", [symbol])
    : await db.get<{ id: number }>("SELECT id FROM securities WHERE name = ? COLLATE NOCASE OR symbol = ?", [name, name]);
  if (hit) return hit.id;
  const bare = await db.get<{ id: number }>(
    "SELECT id FROM securities WHERE name = ? COLLATE NOCASE AND symbol IS NULL",
    [name],
  );
  if (bare && symbol) {
    await db.run("UPDATE securities SET symbol = ? WHERE id = ?", [symbol, bare.id]);
    return bare.id;
  }
  return db.insert("INSERT INTO securities (name, symbol, type) VALUES (?,?,?)", [name, symbol, q.type ?? null]);
}

export interface InvestmentInput {
  accountId: number;
  date: string;
  action: string;
  securityId: number;
  qty?: number | null;
  price?: number | null;
  fee?: number | null;
  amount?: number | null;
  memo?: string | null;
  fitid?: string | null;
  importFp?: string | null;
  importBatch?: string | null;
  lots?: Array<{ lotId: number; qty: number }> | null;
}

export async function writeInvestmentTxn(
  buffer: IdBuffer,
  input: InvestmentInput,
  security: Pick<SecurityRow, "name" | "symbol">,
  categoryId: number | null,
  payeeId: number | null,
  currency = "USD",
): Promise<number> {
  const qty = input.qty ?? 0;
  const fee = input.fee ?? 0;
  const gross = toMinor(qty * (input.price ?? 0), currency);
  const amount = input.amount ?? (input.action === "buy" ? gross + fee : input.action === "sell" ? gross - fee : gross);
  let price = input.price ?? 0;
  if (price === 0 && qty !== 0 && amount !== 0 && ["buy", "sell", "reinv"].includes(input.action))
    price = Math.abs(fromMinor(amount, currency) / qty);
  const id = await buffer.id("inv_txns");
  buffer.push(
    "INSERT INTO inv_txns (id, account_id, date, action, security_id, qty, price, amount, fee, category_id, memo, fitid, import_fp, import_batch) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
    [id, input.accountId, input.date, input.action, input.securityId, qty, price, amount, fee, categoryId,
      input.memo ?? null, input.fitid ?? null, input.importFp ?? null, input.importBatch ?? null],
  );
  for (const p of input.lots ?? [])
    if (p.qty > 0) buffer.push("INSERT INTO lot_picks (sell_id, lot_id, qty) VALUES (?,?,?)", [id, p.lotId, p.qty]);
  const memo = `${actionLabels[input.action] ?? input.action} ${qty !== 0 ? `${qty} ` : ""}${security.symbol || security.name}`;
  const neg = 0 - amount + 0;
  const legs: Record<string, SplitInput[]> = {
    buy: [{ amount: neg, memo }],
    sell: [{ amount, memo }],
    retcap: [{ amount, memo }],
    div: [{ categoryId, amount, memo }],
    reinv: [{ categoryId, amount, memo }, { amount: neg, memo }],
  };
  const splits = legs[input.action];
  if (splits)
    await writeTransaction(
      buffer,
      { accountId: input.accountId, date: input.date, memo: input.memo ?? null, invId: id, status: "c", splits },
      payeeId,
    );
  return id;
}

/** Balance snapshots are left for the reports module to extend; after a large import they stay empty until then. */
export async function rebuildBalanceSnapshots(_db: DbHandle, _upTo: string): Promise<void> {}
