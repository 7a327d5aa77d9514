// Every text an import writes, held to what the page can read back: cut at a character's end with a
// warning naming the row, whichever reader made it, and read back through the real back end's limits.
import { afterEach, describe, expect, it, vi } from "vitest";
import type { Db } from "../core/db/db";
import { closeAll, openBooks } from "../testing/books";
import { driverKinds, type DriverKind, type TestFile } from "../testing/drivers";
import { commitImport } from "./commit";
import type { ParsedImport } from "./model";
import { matchImportAccounts } from "./accountMatch";
import { previewImport } from "./preview";
import { runReadJob } from "./read";
import { account, parsedOf, txn } from "./testing";

// These suites drive real databases and a real back end on a shared machine.
vi.setConfig({ testTimeout: 60_000 });

const files: TestFile[] = [];
afterEach(() => closeAll(files));

const long = "x".repeat(5 * 1024 * 1024); // longer than the page may read of one text
const limit = "to its first 65,536 bytes, the longest text an import writes";
const bytes = (s: string) => new TextEncoder().encode(s).length;

async function imported(kind: DriverKind, parsed: ParsedImport): Promise<{ db: Db; warnings: string[] }> {
  const { db } = await openBooks(kind, files);
  const preview = await previewImport(db, parsed, await matchImportAccounts(db, parsed));
  await db.tx((t) => commitImport(t, preview), "Import");
  return { db, warnings: preview.parsed.warnings };
}

describe.each(driverKinds)("import texts on $name", (kind) => {
  const cases: Array<{ name: string; parsed: () => ParsedImport; read: string; expected: unknown; warning: string }> = [
    {
      name: "a QIF memo of 5 MiB",
      parsed: () => runReadJob({ format: "qif", text: `!Type:Bank\nD01/05/2024\nT-12.50\nPCoffee\nM${long}\n^\n` }),
      read: "SELECT length(memo) AS v FROM transactions",
      expected: 65536,
      warning: `Cut the memo of row 1 (dated 2024-01-05) of account 1 of the file ${limit}`,
    },
    {
      name: "an OFX payee of 5 MiB",
      parsed: () =>
        runReadJob({
          format: "ofx",
          text: `OFXHEADER:100\n<OFX><BANKMSGSRSV1><STMTTRNRS><STMTRS><CURDEF>USD<BANKACCTFROM><ACCTID>1</BANKACCTFROM><BANKTRANLIST><STMTTRN><TRNTYPE>DEBIT<DTPOSTED>20240105<TRNAMT>-12.50<FITID>a1<NAME>${long}</STMTTRN></BANKTRANLIST></STMTRS></STMTTRNRS></BANKMSGSRSV1></OFX>`,
        }),
      read: "SELECT length(name) AS v FROM payees",
      expected: 65536,
      warning: `Cut the payee of row 1 (dated 2024-01-05) of the account "Account …1" ${limit}`,
    },
    {
      name: "a split memo and category, and a tag",
      parsed: () =>
        parsedOf([account("Checking", [txn({ date: "2024-01-05", tags: [long], splits: [{ category: long, memo: long, amount: -1234 }] })])]),
      read: "SELECT (SELECT length(memo) FROM splits) || ' ' || (SELECT MAX(length(name)) FROM categories) || ' ' || (SELECT length(name) FROM tags) AS v",
      expected: "65536 65536 65536",
      warning: `Cut the tags and split category and split memo of row 1 (dated 2024-01-05) of the account "Checking" ${limit}`,
    },
    {
      name: "a memo cut within a letter of two bytes, and one of four",
      parsed: () => parsedOf([account("Checking", [txn({ date: "2024-01-05", memo: "a" + "é".repeat(40_000), payee: "ab" + "😀".repeat(20_000) })])]),
      read: "SELECT length(CAST(memo AS BLOB)) || ' ' || substr(memo, -1) || ' ' || (SELECT length(CAST(name AS BLOB)) || substr(name, -1) FROM payees) AS v FROM transactions",
      expected: "65535 é 65534😀",
      warning: `Cut the payee and memo of row 1 (dated 2024-01-05) of the account "Checking" ${limit}`,
    },
    {
      name: "an account's name of 5 MiB",
      parsed: () => parsedOf([account(long, [txn({ date: "2024-01-05" })])]),
      read: "SELECT length(name) AS v FROM accounts",
      expected: 65536,
      warning: `Cut the name of account 1 of the file ${limit}`,
    },
  ];
  for (const c of cases)
    it(`holds ${c.name} to what the page reads`, async () => {
      const { db, warnings } = await imported(kind, c.parsed());
      expect(warnings, warnings.join("\n")).toContain(c.warning);
      expect((await db.get<{ v: unknown }>(c.read))?.v).toEqual(c.expected);
      // The register's whole rows, sorted by a text, read back too.
      await expect(db.query("SELECT * FROM transactions ORDER BY memo")).resolves.toHaveLength(1);
    });

  it("leaves a text at the limit as it is, without a word", async () => {
    const memo = "y".repeat(65_535) + "z";
    const { db, warnings } = await imported(kind, parsedOf([account("Checking", [txn({ memo })])]));
    expect(warnings).toEqual([]);
    expect(bytes((await db.get<{ memo: string }>("SELECT memo FROM transactions"))!.memo)).toBe(65536);
  });
});
