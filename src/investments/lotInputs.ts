// Reading what the lot engine replays for one account: its investment rows,
// the picks of its sales and its cost-basis method.
import type { DbHandle } from "../core/db/db";
import type { LotPickInput } from "./actions";
import type { LotRow, Picks } from "./lots";
import { cachedReplay } from "./replayCache";

export interface LotInputs {
  txns: LotRow[];
  picks: Picks;
  method: string;
}

export function loadLotInputs(db: DbHandle, accountId: number): Promise<LotInputs> {
  return cachedReplay(db, `inputs:${accountId}`, async () => {
    const txns = await db.query<LotRow>(
      "SELECT id, date, action, security_id, qty, amount FROM inv_txns WHERE account_id = ?",
      [accountId],
    );
    const rows = await db.query<{ sell_id: number; lot_id: number; qty: number }>(
      "SELECT p.* FROM lot_picks p JOIN inv_txns t ON t.id = p.sell_id WHERE t.account_id = ?",
      [accountId],
    );
    const picks = new Map<number, LotPickInput[]>();
    for (const r of rows) {
      const list = picks.get(r.sell_id);
      const pick = { lotId: r.lot_id, qty: r.qty };
      if (list) list.push(pick);
      else picks.set(r.sell_id, [pick]);
    }
    const acct = await db.get<{ cost_basis: string | null }>("SELECT cost_basis FROM accounts WHERE id = ?", [accountId]);
    return { txns, picks, method: acct?.cost_basis ?? "fifo" };
  });
}
