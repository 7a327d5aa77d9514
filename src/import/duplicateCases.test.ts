// The duplicate cases shared with the back end's suite
// (backend/tests/data/duplicate_cases.json): the page's preview must class
// every row of each file as the back end's staging does, except where a row
// names what the page gives instead.
import { afterEach, describe, expect, it } from "vitest";
import table from "../../backend/tests/data/duplicate_cases.json";
import { closeAll, openBooks } from "../testing/books";
import { sqljsKind, type TestFile } from "../testing/drivers";
import { matchImportAccounts, previewImport } from "./preview";
import { parseQif } from "./qif";

interface Existing {
  date: string;
  amount: number;
  payee?: string;
  fp?: string;
}
interface Row {
  status?: string;
  note?: string;
  page?: { status?: string; note?: string };
}

const files: TestFile[] = [];
afterEach(() => closeAll(files));

describe("shared duplicate cases", () => {
  it.each(table.cases.map((c) => [c.name, c] as const))("%s", async (_, c) => {
    const { db } = await openBooks(sqljsKind, files);
    await db.run("INSERT INTO accounts (id, name, type, currency) VALUES (1, 'Checking', 'checking', 'USD')");
    for (const e of c.existing as Existing[]) {
      let payeeId: number | null = null;
      if (e.payee !== undefined) {
        await db.run("INSERT OR IGNORE INTO payees (name) VALUES (?)", [e.payee]);
        payeeId = (await db.get<{ id: number }>("SELECT id FROM payees WHERE name = ?", [e.payee]))!.id;
      }
      await db.run("INSERT INTO transactions (account_id, date, amount, payee_id, import_fp) VALUES (1, ?, ?, ?, ?)", [
        e.date, e.amount, payeeId, e.fp ?? null,
      ]);
    }
    const parsed = parseQif(c.qif.join("\n") + "\n");
    const preview = await previewImport(db, parsed, await matchImportAccounts(db, parsed));
    const got = preview.accounts.flatMap((a) => a.txns.map((r) => ({ status: r.status, note: r.note ?? null })));
    const want = (c.rows as Row[]).map((r) => {
      const side = { ...r, ...r.page };
      return { status: side.status ?? "new", note: side.note ?? null };
    });
    expect(got).toEqual(want);
  });
});
