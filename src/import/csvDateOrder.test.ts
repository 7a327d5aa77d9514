// The date order of a CSV file whose every date reads both ways: what the file
// says of itself (its language, its bank's layout, its currency, how close its
// dates fall), and the account's earlier imports, shown on the CSV step; and a
// UK bank's short download early in a month beside the same account's next one.
import { afterEach, describe, expect, it } from "vitest";
import { listAccounts } from "../books/accounts";
import type { Db } from "../core/db/db";
import type { DateOrder } from "../money/dates";
import { closeAll, expectInvariants, openBooks } from "../testing/books";
import { driverKinds, type TestFile } from "../testing/drivers";
import { csvTargetOf } from "./accountMatch";
import { commitImport } from "./commit";
import { dateOrderNote } from "./csvDateOrder";
import { inEarlierImportsOrder } from "./csvEarlierOrder";
import { previewImport } from "./preview";
import { csvHeadOf, runReadJob } from "./read";

describe("the date order of dates that read both ways", () => {
  it.each<[string, string, DateOrder, string | undefined]>([
    // A UK bank's layout: its sort code.
    [
      "Transaction Date,Transaction Type,Sort Code,Account Number,Transaction Description,Debit Amount,Credit Amount,Balance",
      "09/04/2016,DEB,'30-00-00,12345678,SHOP,4.50,,995.50\n05/04/2016,DD,'30-00-00,12345678,TAX,120.00,,1000.00",
      "DMY",
      "its bank's layout",
    ],
    // A header in another language than English.
    ['"Fecha","Nombre","Neto"', '"02/01/2024","Tienda","-25,00"\n"05/01/2024","Ana","48,15"', "DMY", "its language"],
    ["Buchungstag;Text;Betrag", "02/01/2024;Rewe;-4,50\n05/01/2024;Lohn;100,00", "DMY", "its language"],
    // The currency the file names: the pound day first, the US dollar month first.
    ["Date,Description,Amount", "02/01/2024,Shop,-£4.50\n05/01/2024,Pay,£100.00", "DMY", "its currency (GBP)"],
    ["Date,Description,Amount,Currency", "02/01/2024,Shop,-4.50,USD\n05/01/2024,Pay,100.00,USD", "MDY", "its currency (USD)"],
    // How close the dates fall: a week one way, months the other.
    ["Date,Description,Amount", "01/04/2016,A,-1.00\n02/04/2016,B,-1.00\n05/04/2016,C,-1.00\n09/04/2016,D,-1.00", "DMY", "how close its dates fall"],
    ["Date,Description,Amount", "04/01/2016,A,-1.00\n04/02/2016,B,-1.00\n04/05/2016,C,-1.00\n04/09/2016,D,-1.00", "MDY", "how close its dates fall"],
    // Two dates tell nothing by how they fall: month first, and the step says so.
    ["Date,Description,Amount", "8/02/2016,A,-1.00\n6/02/2016,B,-1.00", "MDY", ""],
    // Dates that decide need no telling.
    ["Date,Description,Amount", "15/01/2024,A,-1.00\n05/01/2024,B,-1.00", "DMY", undefined],
  ])("%s", (header, rows, order, by) => {
    const head = csvHeadOf(`${header}\n${rows}\n`);
    expect(head.mapping.dateOrder).toBe(order);
    expect(head.dateOrderBy).toBe(by);
    expect(dateOrderNote({ orderFixed: false, dateOrderBy: by }) !== null).toBe(by !== undefined);
  });
});

const lloyds = (rows: string) =>
  `Transaction Date,Transaction Type,Sort Code,Account Number,Transaction Description,Debit Amount,Credit Amount,Balance\n${rows}`;
// Two downloads of one UK account: the first early in April (every day 12 or less), the next a week later.
const early = lloyds(
  "09/04/2016,DEB,'30-00-00,12345678,CORNER SHOP,4.50,,995.50\n05/04/2016,DD,'30-00-00,12345678,COUNCIL TAX,120.00,,1000.00\n" +
    "01/04/2016,FPI,'30-00-00,12345678,SALARY,,1120.00,1120.00\n",
);
const later = lloyds(
  "18/04/2016,DEB,'30-00-00,12345678,GROCER,23.10,,960.90\n12/04/2016,DEB,'30-00-00,12345678,CAFE,11.50,,984.00\n" +
    "09/04/2016,DEB,'30-00-00,12345678,CORNER SHOP,4.50,,995.50\n05/04/2016,DD,'30-00-00,12345678,COUNCIL TAX,120.00,,1000.00\n",
);

const files: TestFile[] = [];
afterEach(() => closeAll(files));

/** A CSV file read, proposed and previewed as the Import screen does. */
async function previewCsv(db: Db, text: string, name: string) {
  const head = await inEarlierImportsOrder(db, csvHeadOf(text), name);
  const parsed = runReadJob({ format: "csv", text, mapping: head.mapping });
  parsed.accounts[0]!.name = name;
  return { head, preview: await previewImport(db, parsed, [await csvTargetOf(db, parsed.accounts[0]!)]) };
}

describe.each(driverKinds)("downloads of one account on $name", (kind) => {
  it("reads a UK bank's short download day first, and its next download's overlap as duplicates", async () => {
    const { db } = await openBooks(kind, files);
    const first = await previewCsv(db, early, "Statement");
    expect(first.preview.accounts[0]!.txns.map((r) => r.item.date)).toEqual(["2016-04-09", "2016-04-05", "2016-04-01"]);
    await db.tx((t) => commitImport(t, first.preview), "Import");
    const next = await previewCsv(db, later, "Statement (1)");
    const account = next.preview.accounts[0]!;
    expect(account.targetId).toBe(first.preview.accounts[0]!.targetId ?? (await listAccounts(db))[0]!.id);
    expect(account.txns.map((r) => r.status)).toEqual(["new", "new", "duplicate", "duplicate"]);
    await expectInvariants(db);
  });

  it("reads a download whose file tells nothing in the order of the account's earlier imports", async () => {
    const { db } = await openBooks(kind, files);
    const earlier = await previewCsv(db, "Date,Description,Amount\n03/02/2024,Shop,-4.50\n05/02/2024,Cafe,-3.00\n15/02/2024,Rent,-500.00\n", "download");
    await db.tx((t) => commitImport(t, earlier.preview), "Import");
    const next = await previewCsv(db, "Date,Description,Amount\n03/02/2024,Shop,-4.50\n05/02/2024,Cafe,-3.00\n", "download (1)");
    expect(next.head.mapping.dateOrder).toBe("DMY");
    expect(dateOrderNote({ orderFixed: false, dateOrderBy: next.head.dateOrderBy })).toBe(
      "Every date reads both ways: the format follows this account's earlier imports",
    );
    expect(next.preview.accounts[0]!.txns.map((r) => [r.item.date, r.status])).toEqual([
      ["2024-02-03", "duplicate"],
      ["2024-02-05", "duplicate"],
    ]);
  });
});
