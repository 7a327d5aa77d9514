// Comparing held share balances with a broker statement, and the shares-in and
// shares-out rows that make them agree. A statement row may name its security
// by id; without one it is found by symbol, then by name. Differences that no
// row can settle (a short position, a removal that would leave a later sale
// short) are reported one by one, and the others are still written.
import type { DbHandle } from "../core/db/db";
import { toMinor } from "../money/currency";
import { roundShares, type Security } from "./actions";
import { listHoldings, loadPriceLookup } from "./holdings";
import { saveInvestmentTxn } from "./investmentTxns";
import { nextRowId, shortSaleProblem } from "./oversale";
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

/** A difference that no adjustment can settle, with the reason. */
export interface SkippedAdjustment {
  name: string;
  symbol: string | null;
  diff: number;
  reason: string;
}

export interface AdjustmentResult {
  added: number;
  skipped: SkippedAdjustment[];
}

function shortPosition(want: number): string {
  return `Short positions are not kept: the statement lists ${String(want)} shares`;
}

/**
 * Writes the adjustments that can be written, as one step, and reports the rest: a short position on the
 * statement, or a shares-out that would leave a later sale short.
 */
export function addHoldingAdjustments(
  db: DbHandle,
  accountId: number,
  diffs: readonly HoldingDiff[],
  date: string,
): Promise<AdjustmentResult> {
  return db.tx(async (t) => {
    const price = await loadPriceLookup(t);
    const acct = await t.get<{ currency: string | null }>("SELECT currency FROM accounts WHERE id = ?", [accountId]);
    const currency = acct?.currency || "USD";
    const result: AdjustmentResult = { added: 0, skipped: [] };
    for (const d of diffs) {
      if (Math.abs(d.diff) < 1e-9) continue;
      const skip = (reason: string) => result.skipped.push({ name: d.name, symbol: d.symbol, diff: d.diff, reason });
      if (d.want < 0) {
        skip(shortPosition(d.want));
        continue;
      }
      const qty = Math.abs(d.diff);
      const inward = d.diff > 0;
      // An unmatched row has nothing held, so it only ever adds shares.
      const securityId = d.securityId ?? (await ensureSecurity(t, { name: d.name, symbol: d.symbol }));
      if (!inward) {
        const problem = await shortSaleProblem(t, {
          after: { id: await nextRowId(t), account_id: accountId, date, action: "shrsout", security_id: securityId, qty, amount: 0 },
        });
        if (problem) {
          skip(problem);
          continue;
        }
      }
      // The shares come in on the statement's date: after a split they are new shares, whichever account split.
      const p = price(securityId, date, accountId, date);
      await saveInvestmentTxn(t, {
        accountId, date, action: inward ? "shrsin" : "shrsout", securityId, qty, price: p,
        amount: inward ? toMinor(qty * p, currency) : 0, memo: adjustmentMemo,
      });
      result.added++;
    }
    return result;
  }, "Match holdings");
}
