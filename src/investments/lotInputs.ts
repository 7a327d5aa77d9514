// Reading what the lot engine replays for one account: its investment rows,
// the picks of its sales and its cost-basis method (kept between calls while
// they do not change, see replayCache.ts).
import type { DbHandle } from "../core/db/db";
import type { LotRow, Picks } from "./lots";
import { cachedLotInputs } from "./replayCache";

export interface LotInputs {
  txns: LotRow[];
  picks: Picks;
  method: string;
}

export function loadLotInputs(db: DbHandle, accountId: number): Promise<LotInputs> {
  return cachedLotInputs(db, accountId);
}
