// The import row buffer on both drivers: how pushed statements are filed, ids
// across flushes, and flushes of rows and of extras.
import { afterEach, describe, expect, it, vi } from "vitest";
import { writeTransaction } from "../books/write";
import { BulkBuffer, NameCache } from "../core/db/bulk";
import type { DbHandle } from "../core/db/db";
import { closeAll, expectInvariants, openBooks } from "../testing/books";
import { driverKinds, type TestFile } from "../testing/drivers";
import { ImportBuffer, ImportStatementAdapter } from "./buffer";

// These suites drive real databases and a real back end on a shared machine.
vi.setConfig({ testTimeout: 60_000 });

const files: TestFile[] = [];
afterEach(() => closeAll(files));

describe.each(driverKinds)("import buffer on $name", (kind) => {
  it("files a transfer's two sides with NULL where the short forms have no value, and the batch id on both", async () => {
    const { db } = await openBooks(kind, files);
    await db.exec("INSERT INTO accounts (id, name, type) VALUES (1, 'A', 'checking'), (2, 'B', 'savings');");
    await db.tx(async (t) => {
      const buffer = new ImportBuffer(t, "batch-1");
      const adapter = new ImportStatementAdapter(buffer);
      await writeTransaction(adapter, { accountId: 1, date: "2024-01-01", num: "7", splits: [{ transferAccountId: 2, amount: -500 }] }, null);
      expect(buffer.payload.transactions).toEqual([
        { id: 1, account_id: 1, date: "2024-01-01", num: "7", payee_id: null, memo: null, amount: -500, status: "", fitid: null, inv_id: null, import_fp: null, import_batch: "batch-1" },
        { id: 2, account_id: 2, date: "2024-01-01", num: null, payee_id: null, memo: null, amount: 500, status: "", fitid: null, inv_id: null, import_fp: null, import_batch: "batch-1" },
      ]);
      expect(buffer.payload.splits.map((s) => [s.id, s.txn_id, s.category_id, s.transfer_account_id, s.link_split_id])).toEqual([
        [1, 1, null, 2, 2], [2, 2, null, 1, 1],
      ]);
      await buffer.flush();
    });
    await expectInvariants(db);
  });

  it("recognises statements by their collapsed text and sends others as extras after the rows", async () => {
    const { db } = await openBooks(kind, files);
    await db.tx(async (t) => {
      const buffer = new ImportBuffer(t, "b");
      const adapter = new ImportStatementAdapter(buffer);
      adapter.push("INSERT INTO\n    payees (id, name)\n  VALUES (?, ?)", [5, "Shop"]);
      adapter.push("INSERT INTO categories (name) VALUES (?)", ["Extra"]);
      expect(buffer.payload.payees).toEqual([{ id: 5, name: "Shop" }]);
      expect(buffer.size).toBe(2);
      await buffer.flush();
      expect(buffer.size).toBe(0);
      adapter.push("INSERT INTO categories (name) VALUES (?)", ["Only extra"]);
      await buffer.flush();
    });
    expect(await db.query("SELECT name FROM payees")).toEqual([{ name: "Shop" }]);
    expect(await db.query("SELECT name FROM categories ORDER BY id")).toEqual([{ name: "Extra" }, { name: "Only extra" }]);
  });

  it("continues ids after a flush without asking the database again", async () => {
    const { db, file } = await openBooks(kind, files);
    await db.exec("INSERT INTO payees (id, name) VALUES (41, 'Old');");
    await db.tx(async (t) => {
      const buffer = new ImportBuffer(t, "b");
      expect(await buffer.id("payees")).toBe(42);
      new ImportStatementAdapter(buffer).push("INSERT INTO payees (id, name) VALUES (?, ?)", [42, "New"]);
      await buffer.flush();
      const calls = file.calls();
      expect(await buffer.id("payees")).toBe(43);
      expect(file.calls()).toBe(calls);
    });
  });

  it("numbers no row past the largest id a page number holds exactly, in either buffer", async () => {
    const refusal = "The ids of payees in this data file are past 9,007,199,254,740,991, the largest id the program numbers new rows up to; nothing was written.";
    const cases = [
      { top: "9007199254740990", ids: [9007199254740991], failure: null },
      { top: "9007199254740991", ids: [], failure: refusal },
      { top: "9007199254740993", ids: [], failure: refusal },
      { top: "9223372036854775807", ids: [], failure: refusal },
    ];
    const buffers = [(t: DbHandle) => new BulkBuffer(t), (t: DbHandle) => new ImportStatementAdapter(new ImportBuffer(t, "b"))];
    for (const c of cases)
      for (const make of buffers) {
        const { db } = await openBooks(kind, files);
        await db.exec(`INSERT INTO payees (id, name) VALUES (${c.top}, 'Top')`);
        const named = db.tx(async (t) => [await new NameCache(make(t), "payees").get("New")]);
        if (c.failure) await expect(named, c.top).rejects.toThrow(c.failure);
        else await expect(named, c.top).resolves.toEqual(c.ids);
        expect(await db.get("SELECT COUNT(*) AS n FROM payees")).toEqual({ n: 1 });
      }
  });
});
