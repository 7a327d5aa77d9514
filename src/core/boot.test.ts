import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { mkdirSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { installDesktop, removeDesktop } from "../testing/fakeDesktop";
import { nodeSqlJs } from "../testing/drivers";
import { writeDamagedBooks } from "../testing/damagedBooks";
import type { Db } from "./db/db";
import { sqljsDriver } from "./db/sqljsDriver";
import { undoStep } from "./db/undo";
import { openDb } from "./schema/open";
import { schemaVersion } from "./schema/migrations";
import { todayIso } from "../money/dates";
import { startCommandHost, tempDir, type CommandHost } from "../testing/commandHost";

const hosts: CommandHost[] = [];
const dirs: string[] = [];

// The mode is fixed when the desktop module loads: every test loads the boot afresh.
beforeEach(() => vi.resetModules());

afterEach(async () => {
  removeDesktop();
  for (const h of hosts.splice(0)) await h.close();
  for (const d of dirs.splice(0)) rmSync(d, { recursive: true, force: true });
});

// The window's bridge over the real back end's command host, recording each call; its events reach the page.
function desktopOver(path: string, env: Record<string, string | undefined> = {}) {
  let desktop: ReturnType<typeof installDesktop> | null = null;
  const host = startCommandHost(path, { env, onEvent: (event, payload) => desktop?.emit(event, payload) });
  hosts.push(host);
  const names = ["open_failure", "passed_over", "db_path", "db_query", "db_run", "db_exec", "db_batch", "db_migrate", "meta_set",
    "meta_del", "ensure_daily_backup", "list_backups", "bench_input", "soak_count"];
  // The marks are read from the calls; the host's own PERF lines are no JSON answers.
  const handlers = Object.fromEntries(names.map((n) => [n, (args: Record<string, unknown>) => host.invoke(n, args)]));
  desktop = installDesktop({ ...handlers, perf_log: () => null });
  return desktop;
}

function marksSent(calls: Array<{ cmd: string; args: Record<string, unknown> }>) {
  return calls
    .filter((c) => c.cmd === "perf_log")
    .map((c) => JSON.parse(c.args.line as string) as { label?: string; marks?: Array<{ name: string }> })
    // The soak hook logs its own lines (a skip); the boot's marks come in labelled flushes.
    .filter((line) => line.marks !== undefined);
}

describe("desktop boot on the real back end", () => {
  it("opens and migrates the data file, makes the daily backup, installs undo and keeps its marks for the first paint", async () => {
    const dir = tempDir();
    dirs.push(dir);
    const path = join(dir, "books.sqlite3");
    const desktop = desktopOver(path);
    const { bootApp } = await import("./boot");
    const { db, path: shownPath } = await bootApp();
    expect(shownPath).toBe(path);
    expect(db.undo).toBe(true);
    const version = await db.get<{ user_version: number }>("PRAGMA user_version");
    expect(version?.user_version).toBe(schemaVersion);
    expect(desktop.calls.map((c) => c.cmd)).toContain("ensure_daily_backup");
    // The back end checked the file when it opened it; the page does not read it all again.
    expect(desktop.calls.filter((c) => String(c.args.sql).includes("quick_check"))).toEqual([]);
    expect(marksSent(desktop.calls)).toEqual([]);
    const { flushPerfLog } = await import("./perf");
    await flushPerfLog("boot");
    expect(marksSent(desktop.calls)[0]?.marks?.map((m) => m.name)).toEqual(["boot_start", "db_open", "undo_ready"]);
  });

  it("ends on the check's failure with the damaged file's path, and nothing more is written", async () => {
    const dir = tempDir();
    dirs.push(dir);
    const path = join(dir, "books.sqlite3");
    await writeDamagedBooks(path);
    desktopOver(path);
    const { bootApp, reportBootFailure } = await import("./boot");
    // The check runs beside the boot: it fails the boot, or reports after it.
    let db: Db | null = null;
    const outcome = await bootApp().then((booted) => {
      db = booted.db;
      return booted.checkFailure!;
    }, (e: unknown) => e);
    const failure = reportBootFailure(outcome);
    expect(failure.dbPathHint).toBe(path);
    expect(failure.error).toMatch(/^This data file failed SQLite quick_check \(.+\)\. Restore from the newest file/s);
    if (db) await expect((db as Db).tx((t) => t.run("INSERT INTO payees (name) VALUES ('x')"))).rejects.toBeDefined();
  });

  it("answers the back end's reason when today's backup cannot be made", async () => {
    const dir = tempDir();
    dirs.push(dir);
    const path = join(dir, "books.sqlite3");
    // A file where the backups folder belongs, as an earlier version let one be made there.
    writeFileSync(`${path}.backups`, "not a folder");
    desktopOver(path);
    const { bootApp, backupFailureText } = await import("./boot");
    const { bootNotice } = await bootApp();
    expect(await bootNotice).toBe(
      backupFailureText(`Could not create the backups folder ${path}.backups: Not a directory`),
    );
  });

  it("says which recent file start-up passed over, and why, where it was only logged", async () => {
    const dir = tempDir();
    dirs.push(dir);
    const books = join(dir, "books.sqlite3");
    const kept = join(dir, "books.sqlite3.backups", "kept.sqlite3");
    const sqlJs = await nodeSqlJs();
    const made = new sqlJs.Database();
    made.run("CREATE TABLE t (x)");
    mkdirSync(join(dir, "books.sqlite3.backups"));
    writeFileSync(books, made.export());
    writeFileSync(kept, made.export());
    made.close();
    // The recent list names the kept copy first; start-up opens the file after it.
    const dataHome = join(dir, "xdg");
    mkdirSync(join(dataHome, "com.brackwin.app"), { recursive: true });
    writeFileSync(join(dataHome, "com.brackwin.app", "recent.json"), JSON.stringify([kept, books]));
    desktopOver(books, { VARNEL_DB: undefined, XDG_DATA_HOME: dataHome });
    const { bootApp, passedOverText } = await import("./boot");
    const { path, bootNotice } = await bootApp();
    expect(path).toBe(books);
    expect(await bootNotice).toBe(
      passedOverText(
        kept,
        `That file is in the backups folder of ${books}, where a data file must not go. Choose another folder.`,
      ),
    );
  });

  it("hears a failure of the check that comes after the boot", async () => {
    const dir = tempDir();
    dirs.push(dir);
    const desktop = desktopOver(join(dir, "books.sqlite3"));
    const { bootApp, BootError } = await import("./boot");
    const { checkFailure } = await bootApp();
    desktop.emit("open-failed", ["/data/books.varnel", "This data file failed SQLite quick_check (x)."]);
    const failure = await checkFailure!;
    expect(failure).toBeInstanceOf(BootError);
    expect([failure.message, failure.dbPathHint]).toEqual(["This data file failed SQLite quick_check (x).", "/data/books.varnel"]);
  });

  it("fails with the back end's recorded open failure and the failed path", async () => {
    const desktop = installDesktop({
      open_failure: () => ["/data/broken.varnel", "file is not a database"],
      perf_log: () => null,
    });
    const { bootApp, reportBootFailure, BootError } = await import("./boot");
    const failure = await bootApp().then(() => null, (e: unknown) => e);
    expect(failure).toBeInstanceOf(BootError);
    expect(reportBootFailure(failure)).toEqual({ error: "file is not a database", dbPathHint: "/data/broken.varnel" });
    await vi.waitFor(() => expect(marksSent(desktop.calls)[0]?.label).toBe("boot_failed"));
    expect(desktop.calls.map((c) => c.cmd)).not.toContain("db_query");
  });

  it("names the current data file when it opened but cannot be used", async () => {
    const dir = tempDir();
    dirs.push(dir);
    const path = join(dir, "books.sqlite3");
    // A real SQLite file that says it is at version 5 but holds none of its tables: migrating it fails.
    const sqlJs = await nodeSqlJs();
    const foreign = new sqlJs.Database();
    foreign.run("CREATE TABLE notes (x); PRAGMA user_version = 5");
    writeFileSync(path, foreign.export());
    foreign.close();
    const desktop = desktopOver(path);
    const { bootApp, reportBootFailure } = await import("./boot");
    const failure = await bootApp().then(() => null, (e: unknown) => e);
    expect(reportBootFailure(failure)).toEqual({ error: expect.stringContaining("no such table"), dbPathHint: path });
    await vi.waitFor(() => expect(marksSent(desktop.calls)[0]?.label).toBe("boot_failed"));
  });
});

describe("browser boot's database", () => {
  async function prepared(search: string) {
    const { prepareBrowserDb } = await import("./boot");
    const { seedDemoData } = await import("../demo/seed");
    const sqlJs = await nodeSqlJs();
    const db = await openDb(sqljsDriver(new sqlJs.Database()));
    await prepareBrowserDb(db, search, seedDemoData);
    return db;
  }
  const newest = async (db: Db, sql: string) => (await db.get<{ d: string | null }>(sql))?.d;

  it.each(["?empty", "?empty=&today=2025-06-15", "?today=2025-06-15&empty=0"])(
    "%s gives an empty, migrated file with the undo journal",
    async (search) => {
      const db = await prepared(search);
      expect(db.undo).toBe(true);
      expect(await db.query("SELECT id FROM accounts")).toEqual([]);
    },
  );

  it.each([
    ["?today=2025-06-15", "2025-06-15"],
    ["", todayIso()],
  ])("%s gives demo data as of %s that no undo removes", async (search, day) => {
    const db = await prepared(search);
    expect(await newest(db, "SELECT MAX(date) AS d FROM prices")).toBe(day);
    expect((await newest(db, "SELECT MAX(date) AS d FROM transactions"))! <= day).toBe(true);
    expect(await undoStep(db)).toBeNull();
  });

  it("refuses a day that is no date, naming it", async () => {
    await expect(prepared("?today=15.06.2025")).rejects.toThrow('Demo data needs a date written YYYY-MM-DD, not "15.06.2025"');
  });
});

describe("formatFileSize", () => {
  it.each([
    [0, "0 B"], [1023, "1023 B"], [1024, "1.0 KB"], [1536, "1.5 KB"], [1048575, "1024.0 KB"], [1048576, "1.0 MB"],
    [5 * 1024 * 1024 * 1024, "5120.0 MB"],
  ])("%d bytes read %s", async (bytes, text) => {
    const { formatFileSize } = await import("./boot");
    expect(formatFileSize(bytes)).toBe(text);
  });
});
