// The duplicate cases shared with the back end's suite
// (backend/tests/data/duplicate_cases.json): the page's preview must class
// every row of each file as the back end's staging does, except where a row
// names what the page gives instead. Then one file through both paths on one
// data file: imported by the page, corrected by hand, and found again by the
// page and by the back end's staged import.
import { rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterEach, describe, expect, it } from "vitest";
import table from "../../backend/tests/data/duplicate_cases.json";
import type { StagedPreviewRow } from "../core/bridge";
import { makeDesktopDriver } from "../core/db/desktopDriver";
import { openDb } from "../core/schema/open";
import { closeAll, openBooks } from "../testing/books";
import { startCommandHost, tempDir } from "../testing/commandHost";
import { sqljsKind, type TestFile } from "../testing/drivers";
import { commitImport } from "./commit";
import { matchImportAccounts } from "./accountMatch";
import { previewImport } from "./preview";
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

it("finds rows corrected by hand after a page import again in the page's preview and in the staged import", async () => {
  const dir = tempDir();
  const host = startCommandHost(join(dir, "books.sqlite3"));
  try {
    const db = await openDb(makeDesktopDriver(host.invoke.bind(host)));
    const qif = "!Account\nNChecking\nTBank\n^\n!Type:Bank\nD2024-02-01\nT132.49\nPPayroll\n^\nD2024-02-03\nT-50.00\nPGrocer\n^\n";
    writeFileSync(join(dir, "statement.qif"), qif);
    const parsed = parseQif(qif);
    await db.tx(async (t) => commitImport(t, await previewImport(t, parsed, await matchImportAccounts(t, parsed))), "Import");
    // The deposit's amount and the purchase's date corrected by hand.
    await db.exec(`UPDATE splits SET amount = 14249 WHERE txn_id IN (SELECT id FROM transactions WHERE amount = 13249);
      UPDATE transactions SET amount = 14249 WHERE amount = 13249;
      UPDATE transactions SET date = '2024-02-05' WHERE amount = -5000;`);
    const want = [{ status: "duplicate", note: "Same import fingerprint" }, { status: "duplicate", note: "Same import fingerprint" }];
    const again = await previewImport(db, parsed, await matchImportAccounts(db, parsed));
    expect(again.accounts[0]!.txns.map((r) => ({ status: r.status, note: r.note }))).toEqual(want);
    await host.invoke("import_stage_file", { path: join(dir, "statement.qif") });
    const staged = await host.invoke<StagedPreviewRow[]>("import_preview_page", { offset: 0, limit: 10 });
    expect(staged.map((r) => ({ status: r.status, note: r.note }))).toEqual(want);
  } finally {
    await host.close();
    rmSync(dir, { recursive: true, force: true });
  }
}, 60_000);
