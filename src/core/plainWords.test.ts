// SQLite's failure texts in the program's own words; any other text unchanged.
import { expect, it } from "vitest";
import { inPlainWords, openFailureAdvice } from "./plainWords";

it.each([
  ["UNIQUE constraint failed: accounts.name", "An account with that name already exists"],
  ["UNIQUE constraint failed: categories.name", "A category with that name already exists"],
  ["UNIQUE constraint failed: index 'categories_name'", "A category with that name already exists at that place"],
  ["UNIQUE constraint failed: securities.symbol", "A security with that symbol already exists"],
  ["UNIQUE constraint failed: payees.name", "A payee with that name already exists"],
  ["UNIQUE constraint failed: transactions.account_id, transactions.fitid", "A transaction with that bank id is already in the account"],
  ["UNIQUE constraint failed: inv_txns.account_id, inv_txns.import_fp", "That transaction is already in the account from an earlier import"],
  ["UNIQUE constraint failed: prices.security_id, prices.date", "An entry like that already exists"],
  ["FOREIGN KEY constraint failed", "It is still used elsewhere in the books, so it cannot be removed or changed that way"],
  ["NOT NULL constraint failed: transactions.date", "A value that is needed is missing"],
  ["CHECK constraint failed: every BETWEEN 1 AND 12", "A value is not one the books accept there"],
  ["database is locked", "The data file is busy with other work: try again in a moment"],
  ["database or disk is full", "The disk is full: free some space and try again"],
  ["attempt to write a readonly database", "The data file cannot be written: it or its folder is read-only"],
  ["disk I/O error", "The data file could not be read or written: the disk reported an error"],
  ["Enter a valid date", "Enter a valid date"],
  ["SQL rejected: nope", "SQL rejected: nope"],
])("%s", (text, words) => {
  expect(inPlainWords(text)).toBe(words);
});

it("tells what a damaged file means and what to do, on the screen of a file that failed to open too", () => {
  expect(inPlainWords("database disk image is malformed")).toMatch(/^The data file is damaged: .*restore a backup of it/);
  expect(openFailureAdvice("file is not a database")).toMatch(/^The data file is damaged: .*Restore one of its backups below/);
  expect(openFailureAdvice("database is locked")).toBe("The data file is busy with other work: try again in a moment");
  expect(openFailureAdvice("Unsupported schema version 99")).toBeNull();
});
