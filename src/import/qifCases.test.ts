// The shared QIF cases (backend/tests/data/qif_cases, read by the back end's
// suite too): the page's amount reader on the table's amounts, every case file
// staged, previewed and committed by the real back end through the command
// host, as the large-import screen drives it, and read by the page's own reader.
import { readFileSync, rmSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { afterEach, describe, expect, it } from "vitest";
import table from "../../backend/tests/data/qif_cases/cases.json";
import type { StagedPreviewRow, StageSummary } from "../core/bridge";
import type { Db } from "../core/db/db";
import { makeDesktopDriver } from "../core/db/desktopDriver";
import { openDb } from "../core/schema/open";
import { parseAmount } from "../money/parse";
import { startCommandHost, tempDir, type CommandHost } from "../testing/commandHost";
import { parseQif } from "./qif";
import { decodeImportBytes } from "./text";

interface CaseSplit {
  amount: number;
  category?: string;
  transfer?: string;
  memo?: string;
}
interface CaseRow {
  account: string;
  date: string;
  amount: number;
  payee?: string;
  memo?: string;
  category?: string;
  transfer?: string;
  splits?: CaseSplit[];
  status?: string;
  note?: string;
}
interface QifCase {
  name: string;
  file: string;
  dateOrder?: string;
  error?: string;
  dateOrderUsed?: string;
  accounts?: { name: string; rows: number }[];
  rows?: CaseRow[];
  warnings?: string[];
  warningCount?: number;
  commit?: { excludeAll?: boolean; transactions: number; balances: Record<string, number>; categories?: number };
}
const folder = resolve(dirname(fileURLToPath(import.meta.url)), "../../backend/tests/data/qif_cases");
const cases = table.cases as QifCase[];

const cleanup: (() => Promise<void>)[] = [];
afterEach(async () => {
  for (const done of cleanup.splice(0)) await done();
});

// A command host on a fresh data file that holds the schema.
async function freshHost(): Promise<{ host: CommandHost; db: Db }> {
  const dir = tempDir();
  const host = startCommandHost(join(dir, "books.sqlite3"));
  cleanup.push(async () => {
    await host.close();
    rmSync(dir, { recursive: true, force: true });
  });
  const db = await openDb(makeDesktopDriver(host.invoke.bind(host)));
  return { host, db };
}

// A preview row in the table's form.
function asCaseRow(r: StagedPreviewRow): Record<string, unknown> {
  const row: Record<string, unknown> = { account: r.account, date: r.date, amount: r.amount };
  for (const key of ["payee", "memo", "category", "transfer"] as const) if (r[key] !== null) row[key] = r[key];
  row.split_count = r.split_count;
  row.status = r.status;
  row.note = r.note;
  return row;
}

function expectedRow(r: CaseRow, file: string): Record<string, unknown> {
  const { splits, status, note, ...rest } = r;
  return { ...rest, account: stagedName(r.account, file), split_count: splits?.length ?? 0, status: status ?? "new", note: note ?? null };
}

// The account a file does not name ("Imported" as read) takes the file's name, less its extension, once staged.
const stagedName = (name: string, file: string) => (name === "Imported" ? file.replace(/\.qif$/, "") : name);

describe("shared QIF cases", () => {
  it("amounts read as the back end reads them", () => {
    for (const a of table.amounts) expect(parseAmount(a.text, "USD"), a.text).toBe(a.minor ?? undefined);
  });

  it.each(cases.map((c) => [c.name, c] as const))("%s: staged and committed by the back end", async (_, c) => {
    const { host, db } = await freshHost();
    const args: Record<string, unknown> = { path: join(folder, c.file) };
    if (c.dateOrder) args.dateOrder = c.dateOrder;
    if (c.error) {
      await expect(host.invoke("import_stage_file", args)).rejects.toBe(c.error);
      await expect(host.invoke("import_qif_file", args)).rejects.toBe(c.error);
      return;
    }
    const summary = await host.invoke<StageSummary>("import_stage_file", args);
    expect(summary.date_order).toBe(c.dateOrderUsed);
    expect(summary.warnings).toEqual(c.warnings);
    expect(summary.warning_count).toBe(c.warningCount);
    expect(summary.accounts.map(({ name, rows }) => ({ name, rows }))).toEqual(
      c.accounts?.map((a) => ({ ...a, name: stagedName(a.name, c.file) })),
    );
    const preview = await host.invoke<StagedPreviewRow[]>("import_preview_page", { offset: 0, limit: 5000 });
    expect(preview.map(asCaseRow)).toEqual((c.rows ?? []).map((r) => expectedRow(r, c.file)));
    if (!c.commit) return;

    if (c.commit.excludeAll)
      await host.invoke("import_set_include", { seqs: preview.map((r) => r.seq), include: false });
    await host.invoke("import_commit", { today: "2026-12-14" });
    expect((await db.get<{ n: number }>("SELECT COUNT(*) AS n FROM transactions"))?.n).toBe(c.commit.transactions);
    const balances = await db.query<{ name: string; balance_cached: number }>(
      "SELECT name, balance_cached FROM accounts ORDER BY id",
    );
    expect(Object.fromEntries(balances.map((b) => [b.name, b.balance_cached]))).toEqual(
      Object.fromEntries(Object.entries(c.commit.balances).map(([name, v]) => [stagedName(name, c.file), v])),
    );
    if (c.commit.categories !== undefined) {
      expect((await db.get<{ n: number }>("SELECT COUNT(*) AS n FROM categories"))?.n).toBe(c.commit.categories);
    }
  });

  it("the one-step import reports the detected order and the first warnings", async () => {
    const day = cases.find((c) => c.file === "date-order-day-first.qif" && !c.dateOrder)!;
    const many = cases.find((c) => c.file === "many-warnings.qif")!;
    for (const c of [day, many]) {
      const { host } = await freshHost();
      const answer = await host.invoke<{ transactions: number; date_order: string; warnings: string[]; warning_count: number }>(
        "import_qif_file",
        { path: join(folder, c.file) },
      );
      expect(answer.transactions).toBe(c.rows?.length);
      expect(answer.date_order).toBe(c.dateOrderUsed);
      expect(answer.warnings).toEqual(c.warnings);
      expect(answer.warning_count).toBe(c.warningCount);
    }
  });
});

// The page's own QIF reader on the same files and rules: an account the file
// does not name is "Imported" in the table, as the preview names it.
describe("shared QIF cases through the page's reader", () => {
  it.each(cases.map((c) => [c.name, c] as const))("%s", (_, c) => {
    const text = decodeImportBytes(new Uint8Array(readFileSync(join(folder, c.file))));
    if (c.error) {
      expect(() => parseQif(text, c.dateOrder)).toThrow(c.error);
      return;
    }
    const parsed = parseQif(text, c.dateOrder);
    expect(parsed.dateOrder).toBe(c.dateOrderUsed);
    expect(parsed.warnings.slice(0, 100)).toEqual(c.warnings);
    expect(parsed.warnings.length).toBe(c.warningCount);
    const named = parsed.accounts.map((a) => ({ name: a.name ?? "Imported", rows: a.txns.length }));
    expect(named).toEqual(c.accounts);
    const rows = parsed.accounts.flatMap((a) =>
      a.txns.map((t) => {
        const row: Record<string, unknown> = { account: a.name ?? "Imported", date: t.date, amount: t.amount };
        for (const key of ["payee", "memo", "category", "transfer", "splits"] as const) if (t[key] !== undefined) row[key] = t[key];
        return row;
      }),
    );
    // The table lists rows in file order across accounts; the page keeps them account by account.
    const expected = (c.rows ?? []).map(({ status: _s, note: _n, ...rest }) => rest);
    const byAccount = (list: Record<string, unknown>[]) => named.map((a) => list.filter((r) => r.account === a.name));
    expect(byAccount(rows)).toEqual(byAccount(expected));
  });
});
