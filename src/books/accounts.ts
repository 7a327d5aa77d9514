// Accounts: listing, creating (with the opening balance as one reconciled row
// of the account itself) and changing them. A currency change may not change
// what stored amounts are worth: it is refused when the account holds amounts
// and the new currency has another number of minor-unit digits.
import type { DbHandle } from "../core/db/db";
import { currencyDigits } from "../money/currency";
import { saveTransaction } from "./transactions";
import { typedInMessage } from "../money/typedText";

export const accountTypes = [
  "checking", "savings", "credit", "cash", "loan", "investment", "asset", "liability",
] as const;
export type AccountType = (typeof accountTypes)[number];

export interface Account {
  id: number;
  name: string;
  type: AccountType;
  currency: string;
  closed: number;
  external_id: string | null;
  cost_basis: "fifo" | "average";
  balance: number;
}

export interface NewAccount {
  name: string;
  type: AccountType;
  currency?: string;
  externalId?: string | null;
  openingBalance?: number;
  openingDate?: string;
}

export interface AccountChanges {
  name?: string;
  type?: AccountType;
  closed?: boolean;
  externalId?: string | null;
  currency?: string;
}

export function listAccounts(db: DbHandle): Promise<Account[]> {
  return db.query<Account>(
    "SELECT id, name, type, currency, closed, external_id, cost_basis, balance_cached AS balance FROM accounts ORDER BY closed, name",
  );
}

// Names are unique without regard to the case of ASCII letters (the column's collation).
async function refuseTakenName(db: DbHandle, name: string, ownId: number): Promise<void> {
  const taken = await db.get<{ name: string }>("SELECT name FROM accounts WHERE name = ? AND id <> ?", [name, ownId]);
  if (taken) throw new Error(`An account named "${typedInMessage(taken.name)}" already exists`);
}

export function createAccount(db: DbHandle, input: NewAccount): Promise<number> {
  return db.tx(async (t) => {
    await refuseTakenName(t, input.name.trim(), 0);
    const id = await t.insert("INSERT INTO accounts (name, type, currency, external_id) VALUES (?,?,?,?)", [
      input.name.trim(), input.type, input.currency ?? "USD", input.externalId ?? null,
    ]);
    const opening = input.openingBalance ?? 0;
    if (opening !== 0) {
      if (!input.openingDate) throw new Error("An opening balance needs a date");
      await saveTransaction(t, {
        accountId: id,
        date: input.openingDate,
        payee: "Opening Balance",
        status: "R",
        splits: [{ transferAccountId: id, amount: opening }],
      });
    }
    return id;
  });
}

interface AccountRow {
  name: string;
  type: AccountType;
  closed: number;
  external_id: string | null;
  currency: string;
  import_name: string | null;
}

// Amounts in these tables are minor units of their account's currency.
const amountHolders = `SELECT EXISTS (SELECT 1 FROM transactions WHERE account_id = ?1)
  OR EXISTS (SELECT 1 FROM inv_txns WHERE account_id = ?1)
  OR EXISTS (SELECT 1 FROM recurring WHERE account_id = ?1)
  OR EXISTS (SELECT 1 FROM loans WHERE account_id = ?1) AS used`;

export async function updateAccount(db: DbHandle, id: number, changes: AccountChanges): Promise<void> {
  const row = await db.get<AccountRow>("SELECT name, type, closed, external_id, currency, import_name FROM accounts WHERE id = ?", [
    id,
  ]);
  if (!row) throw new Error(`No account ${id}`);
  const currency = changes.currency ?? row.currency;
  if (currencyDigits(currency) !== currencyDigits(row.currency)) {
    const used = await db.get<{ used: number }>(amountHolders, [id]);
    if (used?.used)
      throw new Error(
        `The currency of "${typedInMessage(row.name)}" cannot change from ${row.currency} to ${currency}: its amounts are kept ` +
          `with ${currencyDigits(row.currency)} decimal places and ${currency} has ${currencyDigits(currency)}. ` +
          `Open a new ${currency} account and transfer to it instead.`,
      );
  }
  if (changes.name !== undefined) await refuseTakenName(db, changes.name, id);
  const closed = changes.closed === undefined ? row.closed : changes.closed ? 1 : 0;
  // A renamed account keeps the name its imported rows were fingerprinted under, so that its next download finds
  // them whatever the user has tidied in them since (see importKeys). Letter case is no part of the key.
  const renamed = changes.name !== undefined && changes.name.toLowerCase() !== row.name.toLowerCase();
  await db.run("UPDATE accounts SET name = ?, type = ?, closed = ?, external_id = ?, currency = ?, import_name = ? WHERE id = ?", [
    changes.name ?? row.name,
    changes.type ?? row.type,
    closed,
    changes.externalId === undefined ? row.external_id : changes.externalId,
    currency,
    renamed ? (row.import_name ?? row.name) : row.import_name,
    id,
  ]);
}

/**
 * The key each account's imported rows are fingerprinted under: the name they were first imported under, which a
 * rename keeps, else the account's name; lower-cased, as the fingerprint reads it.
 */
export async function importKeys(db: DbHandle): Promise<Map<number, string>> {
  const rows = await db.query<{ id: number; key: string }>("SELECT id, COALESCE(import_name, name) AS key FROM accounts");
  return new Map(rows.map((r) => [r.id, r.key.toLowerCase()]));
}
