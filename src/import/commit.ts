// Writing a reviewed preview into the data file as one undoable step: the
// accounts, categories, securities and prices the import needs, then every
// included row through the import row buffer with its batch id, and one undo
// text that removes the batch again. Runs inside the caller's transaction (the
// Import screen labels it "Import"), so a failure leaves nothing behind.
import type { DbHandle } from "../core/db/db";
import { NameCache, nextRowId } from "../core/db/bulk";
import { createAccount, listAccounts, type AccountType } from "../books/accounts";
import { ensureCategoryPath } from "../books/categories";
import { loadFx } from "../books/fx";
import type { TxnStatus } from "../books/splits";
import type { SplitInput } from "../books/types";
import { writeTransaction } from "../books/write";
import { rescaleMinor } from "../money/currency";
import { ImportBuffer, ImportStatementAdapter } from "./buffer";
import { statementIdentity, type ImportPreview, type ImportResult, type ParsedAccount, type ParsedBalance, type ParsedSplit, type ParsedTxn } from "./model";
import { turnEvery } from "./yielding";
import { ensureSecurity, rebuildBalanceSnapshots, writeInvestmentTxn, type InvestmentAction, type SecurityRow } from "./neighbours";

// Rows per `import_rows` call: the call's JSON text is made on the page's thread in one piece, so a
// flush is kept small enough to stay a short block of the window. Each send goes on its way while the
// next rows are made (the buffer's `sendBehind`), so small sends cost little.
const flushAbove = 2000;

/** The largest ids of the name tables before an import: rows above them are the import's own. */
export interface CreatedAbove {
  tags: number;
  payees: number;
  categories: number;
  securities: number;
  accounts: number;
}

const createdAboveSql =
  "SELECT (SELECT COALESCE(MAX(id), 0) FROM tags) AS tags, (SELECT COALESCE(MAX(id), 0) FROM payees) AS payees, " +
  "(SELECT COALESCE(MAX(id), 0) FROM categories) AS categories, (SELECT COALESCE(MAX(id), 0) FROM securities) AS securities, " +
  "(SELECT COALESCE(MAX(id), 0) FROM accounts) AS accounts";

/**
 * The undo text of an import batch, the same script the back end's bulk commit stores: the batch's rows,
 * then the tags, payees, categories and securities it created that nothing uses once those rows are gone
 * (a category also stays while anything below it stays; a security's prices go with it), then its accounts.
 */
export function importUndoSql(batch: string, base: number, above: CreatedAbove): string {
  const b = batch.replaceAll("'", "''");
  const w = `id > ${Math.max(0, Math.floor(base))} AND import_batch='${b}'`;
  const c = above.categories;
  return [
    "DELETE FROM balance_snapshots",
    `DELETE FROM txn_tags WHERE txn_id IN (SELECT id FROM transactions WHERE ${w})`,
    `DELETE FROM splits WHERE txn_id IN (SELECT id FROM transactions WHERE ${w})`,
    `DELETE FROM transactions WHERE ${w}`,
    `DELETE FROM lot_picks WHERE sell_id IN (SELECT id FROM inv_txns WHERE import_batch='${b}') OR lot_id IN (SELECT id FROM inv_txns WHERE import_batch='${b}')`,
    `DELETE FROM inv_txns WHERE import_batch='${b}'`,
    "UPDATE accounts SET balance_cached = COALESCE((SELECT SUM(amount) FROM transactions t WHERE t.account_id = accounts.id), 0)",
    `DELETE FROM tags WHERE id > ${above.tags} AND id NOT IN (SELECT tag_id FROM txn_tags)`,
    `DELETE FROM payees WHERE id > ${above.payees} AND id NOT IN (SELECT payee_id FROM transactions WHERE payee_id IS NOT NULL)`,
    `DELETE FROM categories WHERE id > ${c} AND id NOT IN (WITH RECURSIVE used(id) AS (SELECT category_id FROM splits ` +
      "UNION SELECT category_id FROM transactions UNION SELECT category_id FROM inv_txns UNION SELECT category_id FROM " +
      "recurring UNION SELECT category_id FROM rules UNION SELECT category_id FROM budgets UNION SELECT id FROM " +
      `categories WHERE id <= ${c} UNION SELECT k.parent_id FROM categories k JOIN used u ON k.id = u.id) SELECT id ` +
      "FROM used WHERE id IS NOT NULL)",
    `DELETE FROM securities WHERE id > ${above.securities} AND id NOT IN (SELECT security_id FROM inv_txns)`,
    `DELETE FROM accounts WHERE id > ${above.accounts}`,
  ].join(";");
}

/** A statement's closing balance in the digits of the account it was imported into, as its rows were written. */
export function statementIn(source: ParsedAccount, currency: string): ParsedBalance {
  const balance = source.balance!;
  return { date: balance.date, amount: rescaleMinor(balance.amount, source.currency ?? "USD", currency) };
}

async function ignoringFailure(work: () => Promise<unknown>): Promise<void> {
  try {
    await work();
  } catch {
    // No undo journal on this database: nothing to switch or record.
  }
}

function utcToday(): string {
  return new Date().toISOString().slice(0, 10);
}

export function commitImport(db: DbHandle, preview: ImportPreview): Promise<ImportResult> {
  return db.tx((t) => commitInside(t, preview));
}

async function commitInside(t: DbHandle, preview: ImportPreview): Promise<ImportResult> {
  const parsed = preview.parsed;
  // 8, early, for the buffer: everything but the buffer itself goes through `db`, which lets rows sent
  // ahead reach the data file before any other statement.
  const batch = crypto.randomUUID();
  const buffer = new ImportBuffer(t, batch);
  const db = buffer.rowsFirst();
  const result: ImportResult = { accountsCreated: 0, transactions: 0, investments: 0, skipped: 0, accountIds: [] };
  // 1-2. The base id of the undo text; snapshots of a large import are rebuilt once at the end.
  const base = Number((await db.get<{ m: number }>("SELECT COALESCE(MAX(id), 0) AS m FROM transactions"))?.m ?? 0);
  const maxima = await db.get<Record<keyof CreatedAbove, number>>(createdAboveSql);
  const above: CreatedAbove = {
    tags: Number(maxima?.tags ?? 0),
    payees: Number(maxima?.payees ?? 0),
    categories: Number(maxima?.categories ?? 0),
    securities: Number(maxima?.securities ?? 0),
    accounts: Number(maxima?.accounts ?? 0),
  };
  // Past 2^53 a page number rounds: the undo would take a name of the user's with the import's, and an id
  // read back would name another row. Refused before anything is written, as the numbered tables are.
  for (const [table, last] of Object.entries(above)) nextRowId(table, last);
  const rows = preview.accounts.reduce((n, a) => n + a.txns.length + a.inv.length, 0);
  if (rows > 200) await db.run("DELETE FROM balance_snapshots");
  // 3-5. Categories, securities and prices of the file.
  for (const c of parsed.categories) await ensureCategoryPath(db, c.path, c.income);
  const securityIds = new Map<string, number>();
  const securityId = async (name: string, symbol?: string) => {
    const key = name.toLowerCase();
    let id = securityIds.get(key);
    if (id === undefined) securityIds.set(key, (id = await ensureSecurity(db, { name, symbol: symbol ?? null })));
    return id;
  };
  for (const s of parsed.securities) {
    const id = await ensureSecurity(db, { name: s.name, symbol: s.symbol ?? null, type: s.type ?? null });
    securityIds.set(s.name.toLowerCase(), id);
  }
  for (const p of parsed.prices)
    await db.run("INSERT OR REPLACE INTO prices (security_id, date, price) VALUES (?,?,?)", [
      await securityId(p.security), p.date, p.price,
    ]);
  // 6. Target accounts. A new account of the file takes in the file's later statements of the same account
  // (an overlapping download), never those of another number, bank or type.
  const created = new Map<string, { id: number; identity: string }>();
  for (const a of preview.accounts) {
    let id = a.targetId;
    const identity = statementIdentity(a.source);
    const mine = id === null ? created.get(a.name.trim().toLowerCase()) : undefined;
    if (mine) {
      if (mine.identity !== identity) throw new Error(`Two accounts of the file are both named ${a.name.trim()}: rename one of them`);
      id = mine.id;
    } else if (id === null) {
      // Its rows were previewed against no stored rows: landing them in an account of the same name would store
      // again what that account already holds.
      const same = await db.get<{ id: number }>("SELECT id FROM accounts WHERE name = ?", [a.name.trim()]);
      if (same) throw new Error(`An account named ${a.name.trim()} already exists: choose it under Import into, or give the new account another name`);
    }
    if (id === null) {
      id = await createAccount(db, {
        name: a.name,
        type: a.type as AccountType,
        currency: a.source.currency ?? "USD",
        externalId: a.source.externalId ?? null,
      });
      result.accountsCreated++;
      created.set(a.name.trim().toLowerCase(), { id, identity });
    }
    result.accountIds.push(id);
  }
  // 7. Lookups for the rest of the commit. A transfer names one of the file's
  // accounts first (by its name in the file or the name it was given), so a
  // file account mapped to an account of another name is not created again.
  const accounts = await listAccounts(db);
  const byName = new Map(accounts.map((a) => [a.name.toLowerCase(), a.id]));
  const fileAccounts = new Map<string, number>();
  preview.accounts.forEach((a, i) => {
    fileAccounts.set(a.name.toLowerCase(), result.accountIds[i]!);
    if (a.source.name !== undefined) fileAccounts.set(a.source.name.toLowerCase(), result.accountIds[i]!);
  });
  const currencies = new Map(accounts.map((a) => [a.id, a.currency]));
  const categories = new Map<string, number>();
  const categoryId = async (path: string, income?: boolean) => {
    const key = path.toLowerCase();
    let id = categories.get(key);
    if (id === undefined) categories.set(key, (id = await ensureCategoryPath(db, path, income)));
    return id;
  };
  const securities = new Map<number, SecurityRow>();
  const securityRow = async (id: number) => {
    let row = securities.get(id);
    if (!row) {
      row = (await db.get<SecurityRow>("SELECT * FROM securities WHERE id = ?", [id]))!;
      securities.set(id, row);
    }
    return row;
  };
  await categoryId("Income:Dividends", true);
  const fx = await loadFx(db);
  // 9-10. The journal's row triggers off, the buffer's adapter and name caches.
  await ignoringFailure(() => db.run("UPDATE undo_state SET active = 0"));
  const adapter = new ImportStatementAdapter(buffer);
  const payees = new NameCache(adapter, "payees");
  const tags = new NameCache(adapter, "tags");
  const flushIfFull = async () => {
    if (adapter.size > flushAbove) await buffer.sendBehind();
  };

  const transferAccount = async (name: string, row: ParsedTxn, own: number) => {
    if (row.payee?.toLowerCase() === "opening balance") return own;
    const key = name.toLowerCase();
    const known = fileAccounts.get(key) ?? byName.get(key);
    if (known !== undefined) return known;
    const id = await createAccount(db, { name, type: "checking", currency: "USD" });
    result.accountsCreated++;
    byName.set(key, id);
    currencies.set(id, "USD");
    return id;
  };

  // 11. The rows, account by account.
  for (const [i, a] of preview.accounts.entries()) {
    const target = result.accountIds[i]!;
    const from = a.source.currency ?? "USD";
    const to = currencies.get(target) ?? "USD";
    for (const [k, p] of a.txns.entries()) {
      await turnEvery(k);
      if (!p.include) {
        result.skipped++;
        continue;
      }
      const row = p.item;
      const lines: ParsedSplit[] =
        row.splits && row.splits.length > 0
          ? row.splits
          : [{ category: row.category, transfer: row.transfer, amount: row.amount, transferAmount: row.transferAmount }];
      const splits: SplitInput[] = [];
      for (const s of lines) {
        const amount = rescaleMinor(s.amount, from, to);
        const split: SplitInput = { amount, memo: s.memo ?? null };
        if (s.transfer) {
          const other = await transferAccount(s.transfer, row, target);
          split.transferAccountId = other;
          const otherCurrency = currencies.get(other) ?? "USD";
          if (s.transferAmount !== undefined) split.transferAmount = s.transferAmount;
          else if (other !== target && otherCurrency !== to)
            split.transferAmount = 0 - fx.convert(amount, to, otherCurrency, row.date) + 0;
          split.transferStatus = (p.counterStatus ?? row.counterStatus ?? null) as TxnStatus | null;
        } else if (s.category) split.categoryId = await categoryId(s.category);
        splits.push(split);
      }
      await writeTransaction(
        adapter,
        {
          accountId: target,
          date: row.date,
          memo: row.memo ?? null,
          num: row.num ?? null,
          status: (row.status ?? "") as TxnStatus,
          fitid: row.fitid ?? null,
          importFp: p.status === "duplicate" ? null : row.importFp ?? null,
          importBatch: batch,
          splits,
        },
        await payees.get(row.payee),
        await tags.all(row.tags ?? []),
      );
      result.transactions++;
      await flushIfFull();
    }
    const lots = new Map(
      (await db.query<{ id: number; fitid: string }>(
        "SELECT id, fitid FROM inv_txns WHERE account_id = ? AND fitid IS NOT NULL",
        [target],
      )).map((r) => [r.fitid, r.id]),
    );
    for (const p of a.inv) {
      if (!p.include) {
        result.skipped++;
        continue;
      }
      const row = p.item;
      const picks = (row.lotPicks ?? []).flatMap((l) => {
        const lotId = lots.get(l.lotFitid);
        return lotId === undefined ? [] : [{ lotId, qty: l.qty }];
      });
      const security = await securityRow(await securityId(row.security, row.symbol));
      const income =
        row.action === "div" || row.action === "reinv" ? await categoryId(row.incomeCategory ?? "Income:Dividends", true) : null;
      const id = await writeInvestmentTxn(
        adapter,
        {
          accountId: target,
          date: row.date,
          action: row.action as InvestmentAction,
          securityId: security.id,
          qty: row.qty ?? null,
          price: row.price ?? null,
          amount: rescaleMinor(row.amount ?? 0, from, to),
          fee: row.fee === undefined ? null : rescaleMinor(row.fee, from, to),
          memo: row.memo ?? null,
          fitid: row.fitid ?? null,
          importFp: p.status === "duplicate" ? null : row.importFp ?? null,
          importBatch: batch,
          lots: picks,
        },
        security,
        income,
        await payees.get(security.name),
        to,
      );
      if (row.fitid) lots.set(row.fitid, id);
      result.investments++;
      await flushIfFull();
    }
  }
  // 12-14. The last rows, the snapshots, and the one undo text of the batch.
  await buffer.flush();
  await rebuildBalanceSnapshots(db, utcToday());
  await ignoringFailure(async () => {
    await db.run("INSERT INTO undolog(sql) VALUES (?)", [importUndoSql(batch, base, above)]);
    await db.run("UPDATE undo_state SET active = 1");
  });
  return result;
}
