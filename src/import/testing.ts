// Builders of import models for the import suites, with overrides.
import { newParsedAccount, newParsedImport, type ParsedAccount, type ParsedImport, type ParsedTxn } from "./model";

export function txn(over: Partial<ParsedTxn> = {}): ParsedTxn {
  return { date: "2024-01-15", amount: -1234, payee: "Coffee", ...over } as ParsedTxn;
}

export function account(name: string | undefined, txns: ParsedTxn[], over: Partial<ParsedAccount> = {}): ParsedAccount {
  const a = newParsedAccount(name === undefined ? {} : { name });
  return { ...a, txns, ...over } as ParsedAccount;
}

export function parsedOf(accounts: ParsedAccount[], over: Partial<ParsedImport> = {}): ParsedImport {
  return { ...newParsedImport("qif"), accounts, ...over } as ParsedImport;
}
