// The one in-memory model every reader fills (QIF, OFX/QFX, CSV and later
// sources), and the preview and result types built from it. Plain data: amounts
// are integer minor units of the file's currency (the account's `currency`, else
// two decimals), dates "YYYY-MM-DD". Amounts are rescaled to the target
// account's digits only where they meet stored amounts (preview) or are written
// (commit). No React, no database.

export type ImportFormat = "qif" | "ofx" | "csv" | "quicken-mac" | "bank-sync";

export interface ParsedSplit {
  category?: string | undefined;
  transfer?: string | undefined;
  amount: number;
  memo?: string | undefined;
  transferAmount?: number | undefined;
}

export interface ParsedTxn {
  date: string;
  amount: number;
  payee?: string | undefined;
  memo?: string | undefined;
  num?: string | undefined;
  status?: string | undefined;
  category?: string | undefined;
  transfer?: string | undefined;
  transferAmount?: number | undefined;
  splits?: ParsedSplit[] | undefined;
  tags?: string[] | undefined;
  fitid?: string | undefined;
  counterStatus?: string | undefined;
  importFp?: string | undefined;
}

export interface ParsedLotPick {
  lotFitid: string;
  qty: number;
}

export interface ParsedInvTxn {
  date: string;
  action: string;
  security: string;
  symbol?: string | undefined;
  qty?: number | undefined;
  price?: number | undefined;
  amount: number;
  fee?: number | undefined;
  memo?: string | undefined;
  fitid?: string | undefined;
  incomeCategory?: string | undefined;
  lotPicks?: ParsedLotPick[] | undefined;
  importFp?: string | undefined;
}

export interface ParsedBalance {
  amount: number;
  date: string;
}

export interface ParsedHolding {
  security: string;
  symbol?: string | undefined;
  qty: number;
}

export interface ParsedAccount {
  name?: string | undefined;
  /** The name is the file's: the statement names no account of its own. */
  namedAfterFile?: boolean | undefined;
  type?: string | undefined;
  /** The account number; the empty text for a statement that names none. */
  externalId?: string | undefined;
  /** The bank or broker the statement names beside the number: one number at two banks is two accounts. */
  bankId?: string | undefined;
  currency?: string | undefined;
  txns: ParsedTxn[];
  inv: ParsedInvTxn[];
  balance?: ParsedBalance | undefined;
  holdings?: ParsedHolding[] | undefined;
}

export interface ParsedCategory {
  path: string;
  income: boolean;
}

export interface ParsedSecurity {
  name: string;
  symbol?: string | undefined;
  type?: string | undefined;
}

export interface ParsedPrice {
  security: string;
  date: string;
  price: number;
}

export interface ParsedImport {
  format: ImportFormat;
  accounts: ParsedAccount[];
  categories: ParsedCategory[];
  securities: ParsedSecurity[];
  prices: ParsedPrice[];
  warnings: string[];
  /** The date order a reader used when it chose one from the file's own dates. */
  dateOrder?: string | undefined;
}

export type RowStatus = "new" | "duplicate" | "possible" | "counterpart";

export interface ImportPreviewRow<T = ParsedTxn | ParsedInvTxn> {
  item: T;
  status: RowStatus;
  include: boolean;
  note?: string | undefined;
  counterStatus?: string | undefined;
}

export interface PreviewAccount {
  source: ParsedAccount;
  targetId: number | null;
  name: string;
  type: string;
  txns: ImportPreviewRow<ParsedTxn>[];
  inv: ImportPreviewRow<ParsedInvTxn>[];
  /** Where one account gathers several statements of the file: their places in `ParsedImport.accounts`. */
  statements?: number[] | undefined;
}

export interface ImportPreview {
  parsed: ParsedImport;
  accounts: PreviewAccount[];
  /** What the preview itself changed and the user should know (beside the reader's warnings). */
  notes?: string[] | undefined;
}

export interface ImportResult {
  accountsCreated: number;
  transactions: number;
  investments: number;
  skipped: number;
  accountIds: number[];
}

export function newParsedImport(format: ImportFormat): ParsedImport {
  return { format, accounts: [], categories: [], securities: [], prices: [], warnings: [] };
}

/** What makes two statements of one file one account: the same number at the same bank, of one type and currency. */
export function statementIdentity(a: ParsedAccount): string {
  return [a.externalId ?? "", a.bankId ?? "", a.type ?? "", a.currency ?? ""].join("\u0000");
}

export function newParsedAccount(fields: Omit<ParsedAccount, "txns" | "inv"> = {}): ParsedAccount {
  return { ...fields, txns: [], inv: [] };
}

/** Drops keys whose value is undefined, so readers can build rows with optional fields in one literal. */
export function compact<T extends object>(row: T): T {
  for (const key of Object.keys(row) as Array<keyof T>) if (row[key] === undefined) delete row[key];
  return row;
}
