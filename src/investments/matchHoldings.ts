// Comparing held share balances with a broker statement, and the shares-in and
// shares-out rows that make them agree. A statement row may name its security
// by id; without one it is found by symbol, then by name.
import type { DbHandle } from "../core/db/db";
import { toMinor } from "../money/currency";
import { roundShares, type Security } from "./actions";
import { listHoldings, loadPriceLookup } from "./holdings";
import { saveInvestmentTxn } from "./investmentTxns";
import { ensureSecurity, findSecurity } from "./securities";

export interface StatementRow {
  security: string;
  symbol?: string | null;
  qty: number;
  /** The security itself when the caller knows it, so two securities of one name stay apart. */
  securityId?: number | null;
}

export interface HoldingDiff {
  securityId: number | null;
  name: string;
  symbol: string | null;
  have: number;
  want: number;
  diff: number;
}

export const adjustmentMemo = "Adjustment to match holdings";

export async function compareHoldings(
  db: DbHandle,
  accountId: number,
  statement: readonly StatementRow[],
  asOf = "9999-12-31",
): Promise<HoldingDiff[]> {
  const have = new Map<number, number>();
  for (const h of await listHoldings(db, accountId, asOf)) have.set(h.securityId, h.qty);
  const want = new Map<number, number>();
  const out: HoldingDiff[] = [];
  for (const row of statement) {
    const id = row.securityId ?? (await findSecurity(db, { name: row.security, symbol: row.symbol ?? null }));
    if (id === null) {
      if (Math.abs(row.qty) > 1e-6)
        out.push({ securityId: null, name: row.security, symbol: row.symbol || null, have: 0, want: row.qty, diff: row.qty });
      continue;
    }
    want.set(id, roundShares((want.get(id) ?? 0) + row.qty));
  }
  const ids = [...have.keys(), ...[...want.keys()].filter((id) => !have.has(id))];
  for (const id of ids) {
    const h = have.get(id) ?? 0;
    const w = want.get(id) ?? 0;
    if (Math.abs(h - w) < 1e-6) continue;
    const sec = await db.get<Security>("SELECT * FROM securities WHERE id = ?", [id]);
    out.push({ securityId: id, name: sec?.name ?? "", symbol: sec?.symbol ?? null, have: h, want: w, diff: roundShares(w - h) });
  }
  return out.sort((a, b) => a.name.localeCompare(b.name));
}

export function addHoldingAdjustments(
  db: DbHandle,
  accountId: number,
  diffs: readonly HoldingDiff[],
  date: string,
): Promise<void> {
  return db.tx(async (t) => {
    const price = await loadPriceLookup(t);
    const acct = await t.get<{ currency: string | null }>("SELECT currency FROM accounts WHERE id = ?", [accountId]);
    const currency = acct?.currency || "USD";
    for (const d of diffs) {
      if (Math.abs(d.diff) < 1e-9) continue;
      const securityId = d.securityId ?? (await ensureSecurity(t, { name: d.name, symbol: d.symbol }));
      const qty = Math.abs(d.diff);
      const p = price(securityId, date);
      const inward = d.diff > 0;
      await saveInvestmentTxn(t, {
        accountId, date, action: inward ? "shrsin" : "shrsout", securityId, qty, price: p,
        amount: inward ? toMinor(qty * p, currency) : 0, memo: adjustmentMemo,
      });
    }
  }, "Match holdings");
}
