// A staged QIF import committed by the real back end (the command host) on a
// file whose undo journal the page installed: the commit leaves one "Import"
// step, the journal keeps logging afterwards, and the page's undo of that step
// puts every row and cached balance back as they were.
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterEach, describe, expect, it } from "vitest";
import type { CommandHostOptions } from "../../testing/commandHost";
import { startDesktopHost, type DesktopHost } from "../../testing/desktopHost";
import type { DbHandle } from "./db";
import { installUndoJournal, nextUndoLabel, undoStep, undoTables } from "./undo";

const cleanup: (() => Promise<void>)[] = [];
afterEach(async () => {
  for (const done of cleanup.splice(0)) await done();
});

async function open(options: CommandHostOptions = {}): Promise<DesktopHost> {
  const books = await startDesktopHost(options);
  cleanup.push(() => books.close());
  await installUndoJournal(books.db);
  return books;
}

async function content(db: DbHandle): Promise<string> {
  const out: Record<string, unknown> = {};
  for (const table of undoTables) {
    const order = table === "meta" ? "key" : "rowid";
    out[table] = await db.query(`SELECT * FROM ${table} ORDER BY ${order}`);
  }
  return JSON.stringify(out);
}

// Enough rows for a bulk commit, with categories, tags, payees and transfers
// to an account the file does not name yet.
function qif(rows: number): string {
  const lines = ["!Account", "NChecking", "TBank", "^", "!Type:Bank"];
  for (let i = 0; i < rows; i++) {
    const day = (i % 28) + 1;
    const month = (Math.floor(i / 28) % 12) + 1;
    lines.push(`D${month}/${day}/2023`, `T-${(i % 50) + 1}.10`, `PPayee ${i % 40}`);
    lines.push(i % 9 === 0 ? "L[Brokerage]" : `LFood:Item ${i % 7}/Tag${i % 3}`, "^");
  }
  return lines.join("\n") + "\n";
}

describe("bulk import on the command host", () => {
  it("leaves one Import step whose undo restores the file", async () => {
    const { db, host, dir } = await open();
    await db.tx(async (t) => {
      await t.run("INSERT INTO accounts (id, name, type) VALUES (1, 'Checking', 'checking')");
      await t.run("INSERT INTO payees (id, name) VALUES (1, 'Payee 3')");
      await t.run("INSERT INTO transactions (id, account_id, date, payee_id, amount) VALUES (1, 1, '2022-05-01', 1, 12345)");
    }, "Save");
    const before = await content(db);

    const path = join(dir, "big.qif");
    writeFileSync(path, qif(6000));
    const answer = await host.invoke<{ transactions: number; commit: { rebuilt_indexes: boolean } }>("import_qif_file", {
      path,
    });
    expect(answer.transactions).toBe(6000);
    expect(answer.commit.rebuilt_indexes).toBe(true);
    expect(await nextUndoLabel(db)).toBe("Import");
    expect((await db.get<{ n: number }>("SELECT COUNT(*) AS n FROM transactions"))?.n).toBeGreaterThan(6000);

    // The journal's triggers are back: a page step after the import is undone on its own.
    await db.tx(async (t) => {
      await t.run("UPDATE accounts SET name = 'Main' WHERE id = 1");
    }, "Rename");
    expect(await undoStep(db)).toBe("Rename");
    expect(await undoStep(db)).toBe("Import");
    expect(await content(db)).toBe(before);
    expect(await undoStep(db)).toBe("Save");
  });

  it("undoes an import whose row deletes outlast the page's statement budget, showing progress", async () => {
    const progress: number[] = [];
    const { db, host, dir } = await open({
      // Long enough for the test's own reads on a loaded machine, far too short for the row deletes.
      env: { VARNEL_SQL_TIMEOUT_MS: "200" },
      onEvent: (event, payload) => event === "undo-progress" && progress.push((payload as { frac: number }).frac),
    });
    const before = await content(db);
    const path = join(dir, "big.qif");
    writeFileSync(path, qif(80000));
    await host.invoke("import_qif_file", { path });
    const script = (await db.get<{ sql: string }>("SELECT sql FROM undolog WHERE sql IS NOT NULL"))!.sql;
    // As page statements the script's row deletes are stopped by the budget (and taken back), and so
    // they are when its text is not exactly the program's own.
    await expect(db.tx((t) => t.exec(script), null)).rejects.toMatch(/ran longer than/);
    await expect(db.tx((t) => t.call((d) => d.importUndo!(`${script} `)), null)).rejects.toMatch(/ran longer than/);
    expect((await db.get<{ n: number }>("SELECT COUNT(*) AS n FROM transactions"))?.n).toBeGreaterThan(80000);

    expect(await undoStep(db)).toBe("Import");
    expect(await content(db)).toBe(before);
    expect(await nextUndoLabel(db)).toBeNull();
    expect(progress.length).toBeGreaterThan(2);
    expect(progress.at(-1)).toBe(1);
  });

  it("holds an undo text other than the program's own to the page's rules", async () => {
    const { host } = await open();
    await expect(host.invoke("undo_import", { sql: "DELETE FROM balance_snapshots;DELETE FROM meta" })).rejects.toMatch(
      /^SQL rejected: /,
    );
  });
});
