// A data file the quick check fails, for the suites of the recovery paths.
import { writeFileSync } from "node:fs";
import { sqljsDriver } from "../core/db/sqljsDriver";
import { openDb } from "../core/schema/open";
import { nodeSqlJs } from "./drivers";

/** Writes books of 3,000 transactions whose last pages (the transactions' rows and indexes) are scribbled over. */
export async function writeDamagedBooks(path: string): Promise<void> {
  const raw = new (await nodeSqlJs()).Database();
  const books = await openDb(sqljsDriver(raw));
  await books.exec(`INSERT INTO accounts (id, name, type) VALUES (1, 'Checking', 'checking');
    WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000)
    INSERT INTO transactions (account_id, date, amount, memo) SELECT 1, '2024-01-01', i, printf('memo %08d', i) FROM n;`);
  const bytes = Buffer.from(raw.export());
  bytes.fill(0x5a, bytes.length - 3000, bytes.length - 1000);
  writeFileSync(path, bytes);
}
