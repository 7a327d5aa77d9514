// What the import needs of the investments and reports modules, in one place.
export { actionLabels } from "../investments/actions";
export type { InvestmentAction, InvestmentInput, Security as SecurityRow } from "../investments/actions";
export { writeInvestmentTxn } from "../investments/investmentTxns";
export { ensureSecurity } from "../investments/securities";
export { rebuildBalanceSnapshots } from "../reports/snapshots";
