// Bank CSV files read as the Import screen reads them (the proposed mapping),
// previewed into a new account and committed on both drivers: the account
// takes the currency the file's cells name, and the rows keep their sign.
import { readFileSync } from "node:fs";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { Db } from "../core/db/db";
import { installUndoJournal } from "../core/db/undo";
import { closeAll, expectInvariants, openBooks } from "../testing/books";
import { driverKinds, type TestFile } from "../testing/drivers";
import { commitImport } from "./commit";
import { previewImport } from "./preview";
import { csvHeadOf, runReadJob } from "./read";

vi.setConfig({ testTimeout: 60_000 });

const files: TestFile[] = [];
afterEach(() => closeAll(files));

const fixture = (name: string) => new Uint8Array(readFileSync(new URL(`./fixtures/banks/${name}`, import.meta.url)));

describe.each(driverKinds)("CSV files into a new account on $name", (kind) => {
  it.each<{ file: string; bytes: Uint8Array; currency: string; balance: number; amounts: number[] }>([
    { file: "pounds.csv", bytes: fixture("pounds.csv"), currency: "GBP", balance: 148020, amounts: [-780, 150000, -1200] },
    { file: "currency-column.csv", bytes: fixture("currency-column.csv"), currency: "EUR", balance: 208330, amounts: [-420, 210000, -1250] },
    {
      file: "yen.csv", bytes: new TextEncoder().encode('Date,Description,Amount\n2024-01-05,Shop,-500円\n2024-01-25,Pay,"250,000円"\n'),
      currency: "JPY", balance: 249500, amounts: [-500, 250000],
    },
    // Francs grouped with apostrophes in debit and credit columns: the salary comes in.
    { file: "swiss-debit-credit.csv", bytes: fixture("swiss-debit-credit.csv"), currency: "CHF", balance: 58050, amounts: [-450, 108500, -50000] },
    // Money in and money out without a header: the purchases leave the account.
    { file: "money-in-out-tab.csv", bytes: fixture("money-in-out-tab.csv"), currency: "USD", balance: 152435, amounts: [-2345, 245000, -1230, -85000, -3990] },
  ])("$file makes a $currency account", async ({ file, bytes, currency, balance, amounts }) => {
    const { db } = await openBooks(kind, files);
    await installUndoJournal(db);
    const { mapping } = csvHeadOf(bytes);
    const parsed = runReadJob({ format: "csv", text: bytes, mapping });
    parsed.accounts[0]!.name = file.replace(/\.csv$/, "");
    const preview = await previewImport(db, parsed, [null]);
    expect(await (db as Db).tx((t) => commitImport(t, preview), "Import")).toMatchObject({ accountsCreated: 1, transactions: amounts.length });
    expect(await db.query("SELECT name, currency, balance_cached AS b FROM accounts")).toEqual([
      { name: file.replace(/\.csv$/, ""), currency, b: balance },
    ]);
    expect((await db.query<{ amount: number }>("SELECT amount FROM transactions ORDER BY id")).map((r) => r.amount)).toEqual(amounts);
    await expectInvariants(db);
  });
});
