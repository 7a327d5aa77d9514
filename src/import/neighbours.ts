// What the import needs of the investments and reports modules, in one place.
// FIXME: balance snapshots are rebuilt by the reports module once it lands; until
// then a large import leaves them empty, and the triggers keep the rest exact.
import type { DbHandle } from "../core/db/db";

export { actionLabels } from "../investments/actions";
export type { InvestmentAction, InvestmentInput, Security as SecurityRow } from "../investments/actions";
export { writeInvestmentTxn } from "../investments/investmentTxns";
export { ensureSecurity } from "../investments/securities";

export async function rebuildBalanceSnapshots(_db: DbHandle, _upTo: string): Promise<void> {}
