// The undo and redo journal. Temporary tables of the connection hold the log and
// temporary triggers on the watched tables write, for every row change, the
// statement that reverts it. A step is a marker row (sql NULL, the label) and the
// rows after it. Undo replays a step newest first inside one transaction; what
// the replay logs becomes the redo step. An import leaves one script instead,
// and undoing it is final.
//
// The meta table is logged by key, in the two forms below, so that on the
// desktop its entries replay through the typed meta_set / meta_del commands
// (the SQL guard refuses page SQL that writes meta). Keys beginning "secret:"
// are never logged.
import { Db, ownWorkDone, type DbHandle } from "./db";
import { recomputeBalancesSql } from "../schema/integrity";

/** The watched tables, in installation order; balance_snapshots is derived data and is not watched. */
export const undoTables: readonly string[] = [
  "accounts", "categories", "payees", "transactions", "splits", "securities", "prices", "inv_txns", "lot_picks",
  "recurring", "tags", "txn_tags", "meta", "fx_rates", "rules", "budgets", "loans",
];

/** Steps kept besides the newest: the journal holds undoStepsKept + 1 steps. */
export const undoStepsKept = 100;

const installSql = `PRAGMA recursive_triggers = ON;
CREATE TEMP TABLE IF NOT EXISTS undolog (seq INTEGER PRIMARY KEY, sql TEXT, label TEXT);
CREATE TEMP TABLE IF NOT EXISTS redolog (seq INTEGER PRIMARY KEY, sql TEXT, label TEXT, tip INTEGER);
CREATE TEMP TABLE IF NOT EXISTS undo_state (active INTEGER NOT NULL);
INSERT INTO undo_state SELECT 1 WHERE NOT EXISTS (SELECT 1 FROM undo_state);`;

const active = "WHEN (SELECT active FROM undo_state)";

function rowTriggers(table: string, columns: string[]): string {
  const setList = columns.map((c) => `'${c}='||quote(old.${c})`).join("||','||");
  const valueList = columns.map((c) => `quote(old.${c})`).join("||','||");
  return [
    `CREATE TEMP TRIGGER undo_${table}_i AFTER INSERT ON main.${table} ${active} BEGIN ` +
      `INSERT INTO undolog(sql) VALUES ('DELETE FROM ${table} WHERE rowid='||new.rowid); END;`,
    // new.rowid: an update that changes an INTEGER PRIMARY KEY moves the row.
    `CREATE TEMP TRIGGER undo_${table}_u AFTER UPDATE ON main.${table} ${active} BEGIN ` +
      `INSERT INTO undolog(sql) VALUES ('UPDATE ${table} SET '||${setList}||' WHERE rowid='||new.rowid); END;`,
    `CREATE TEMP TRIGGER undo_${table}_d AFTER DELETE ON main.${table} ${active} BEGIN ` +
      `INSERT INTO undolog(sql) VALUES ('INSERT INTO ${table}(rowid,${columns.join(",")}) VALUES('||old.rowid||','||${valueList}||')'); END;`,
  ].join("\n");
}

// The two logged forms of meta, one per typed command.
const metaSetPrefix = "INSERT OR REPLACE INTO meta(key,value) VALUES(";
const metaDelPrefix = "DELETE FROM meta WHERE key=";
const restoreOld = `'${metaSetPrefix}'||quote(old.key)||','||quote(old.value)||')'`;

function metaTriggers(): string {
  const notSecret = (row: string) => `${row}.key NOT LIKE 'secret:%'`;
  return [
    `CREATE TEMP TRIGGER undo_meta_i AFTER INSERT ON main.meta ${active} AND ${notSecret("new")} BEGIN ` +
      `INSERT INTO undolog(sql) VALUES ('${metaDelPrefix}'||quote(new.key)); END;`,
    // Reverting an update: drop the new key, then restore the old row (the log runs newest first).
    `CREATE TEMP TRIGGER undo_meta_u AFTER UPDATE ON main.meta ${active} AND ${notSecret("old")} AND ${notSecret("new")} BEGIN ` +
      `INSERT INTO undolog(sql) VALUES (${restoreOld}); ` +
      `INSERT INTO undolog(sql) VALUES ('${metaDelPrefix}'||quote(new.key)); END;`,
    `CREATE TEMP TRIGGER undo_meta_d AFTER DELETE ON main.meta ${active} AND ${notSecret("old")} BEGIN ` +
      `INSERT INTO undolog(sql) VALUES (${restoreOld}); END;`,
  ].join("\n");
}

/** Creates what is missing of the journal and marks the Db as journalled. Idempotent. */
export async function installUndoJournal(db: Db): Promise<void> {
  await db.exec(installSql);
  const existing = new Set(
    (await db.query<{ name: string }>("SELECT name FROM temp.sqlite_master WHERE type = 'trigger'")).map((r) => r.name),
  );
  const parts: string[] = [];
  for (const table of undoTables) {
    if (existing.has(`undo_${table}_d`)) continue;
    const columns = (await db.query<{ name: string }>(`PRAGMA main.table_info(${table})`)).map((r) => r.name);
    if (columns.length === 0) continue;
    parts.push(table === "meta" ? metaTriggers() : rowTriggers(table, columns));
  }
  if (parts.length > 0) await db.exec(parts.join("\n"));
  db.trim = trimUndoLog;
  db.undo = true;
}

/** Drops the redo log after a step that changed something, drops an empty step's marker, keeps 101 steps. */
export async function trimUndoLog(db: DbHandle): Promise<void> {
  await db.exec(`DELETE FROM redolog WHERE (SELECT sql FROM undolog WHERE seq = (SELECT MAX(seq) FROM undolog)) IS NOT NULL;
DELETE FROM undolog WHERE seq = (SELECT MAX(seq) FROM undolog) AND sql IS NULL;
DELETE FROM undolog WHERE seq < (SELECT seq FROM undolog WHERE sql IS NULL ORDER BY seq DESC LIMIT 1 OFFSET ${undoStepsKept});`);
}

export async function undoLogTip(db: DbHandle): Promise<number> {
  const row = await db.get<{ m: number }>("SELECT COALESCE(MAX(seq), 0) AS m FROM undolog");
  return Number(row?.m ?? 0);
}

/** True for the first statement of an import's undo script. */
export function isImportUndoStatement(sql: string | null | undefined): boolean {
  return !!sql && sql.startsWith("DELETE FROM balance_snapshots");
}

export async function nextUndoLabel(db: DbHandle): Promise<string | null> {
  if (!db.undo) return null;
  const row = await db.get<{ label: string | null }>(
    "SELECT label FROM undolog WHERE sql IS NULL ORDER BY seq DESC LIMIT 1",
  );
  return row ? row.label : null;
}

export async function nextRedoLabel(db: DbHandle): Promise<string | null> {
  if (!db.undo) return null;
  const row = await db.get<{ label: string | null; tip: number }>(
    "SELECT label, tip FROM redolog WHERE sql IS NULL ORDER BY seq DESC LIMIT 1",
  );
  if (!row || Number(row.tip) !== (await undoLogTip(db))) return null;
  return row.label;
}

// A text literal as quote() writes it, or undefined for any other literal.
function readTextLiteral(s: string): { text: string; rest: string } | undefined {
  if (!s.startsWith("'")) return undefined;
  let out = "";
  let i = 1;
  while (i < s.length) {
    const c = s[i]!;
    if (c === "'") {
      if (s[i + 1] === "'") {
        out += "'";
        i += 2;
        continue;
      }
      return { text: out, rest: s.slice(i + 1) };
    }
    out += c;
    i++;
  }
  return undefined;
}

type MetaOp = { kind: "set"; key: string; value: string } | { kind: "del"; key: string };

/** A logged meta statement as a typed operation; undefined for any other text. */
export function parseMetaStatement(sql: string): MetaOp | undefined {
  if (sql.startsWith(metaDelPrefix)) {
    const key = readTextLiteral(sql.slice(metaDelPrefix.length));
    if (key && key.rest === "") return { kind: "del", key: key.text };
    return undefined;
  }
  if (sql.startsWith(metaSetPrefix)) {
    const key = readTextLiteral(sql.slice(metaSetPrefix.length));
    if (!key || !key.rest.startsWith(",")) return undefined;
    const value = readTextLiteral(key.rest.slice(1));
    if (value && value.rest === ")") return { kind: "set", key: key.text, value: value.text };
  }
  return undefined;
}

/** Runs logged statements in the given order, then recomputes every cached balance. */
export async function replayStatements(db: DbHandle, rows: Array<{ sql: string | null }>): Promise<void> {
  for (const { sql } of rows) {
    if (!sql) continue;
    const meta = parseMetaStatement(sql);
    if (meta) {
      const sent = await db.call(async (d) => {
        if (meta.kind === "set" && d.metaSet) await d.metaSet(meta.key, meta.value);
        else if (meta.kind === "del" && d.metaDel) await d.metaDel(meta.key);
        else return false;
        return true;
      });
      if (sent) continue;
    }
    // An import's script may remove millions of rows: on the desktop it runs as the back end's own
    // long work, like the import did, so no page statement budget stops it half way.
    if (isImportUndoStatement(sql)) {
      const ran = await db.call(async (d) => {
        if (!d.importUndo) return false;
        await d.importUndo(sql);
        ownWorkDone(d);
        return true;
      });
      if (ran) continue;
    }
    if (sql.includes(";")) await db.exec(sql);
    else await db.batch([{ sql, params: [] }]);
  }
  await db.exec(recomputeBalancesSql);
}

/** Undoes the newest step; answers its label, or null when there is none. */
export async function undoStep(db: DbHandle): Promise<string | null> {
  if (!db.undo) return null;
  return db.tx(async (t) => {
    const marker = await t.get<{ seq: number; label: string | null }>(
      "SELECT seq, label FROM undolog WHERE sql IS NULL ORDER BY seq DESC LIMIT 1",
    );
    if (!marker) return null;
    const stmts = await t.query<{ sql: string }>("SELECT sql FROM undolog WHERE seq > ? ORDER BY seq DESC", [
      marker.seq,
    ]);
    const isImport = stmts.some((s) => isImportUndoStatement(s.sql));
    const tipBefore = await undoLogTip(t);
    await t.exec(`${isImport ? "UPDATE undo_state SET active = 0; " : ""}PRAGMA defer_foreign_keys = ON;`);
    if (isImport) {
      try {
        await replayStatements(t, stmts);
      } finally {
        await t.exec("UPDATE undo_state SET active = 1");
      }
      await t.exec("DELETE FROM redolog");
      await t.run("DELETE FROM undolog WHERE seq >= ?", [marker.seq]);
      return marker.label;
    }
    await replayStatements(t, stmts);
    const redo = await t.query<{ sql: string }>("SELECT sql FROM undolog WHERE seq > ? ORDER BY seq", [tipBefore]);
    await t.run("DELETE FROM undolog WHERE seq >= ?", [marker.seq]);
    await t.run("INSERT INTO redolog(sql, label, tip) VALUES (NULL, ?, ?)", [marker.label, await undoLogTip(t)]);
    if (redo.length > 0) await t.batch(redo.map((r) => ({ sql: "INSERT INTO redolog(sql) VALUES (?)", params: [r.sql] })));
    return marker.label;
  }, null);
}

/** Re-applies the newest undone step; answers its label, or null when no redo step is valid. */
export async function redoStep(db: DbHandle): Promise<string | null> {
  if (!db.undo) return null;
  return db.tx(async (t) => {
    const marker = await t.get<{ seq: number; label: string | null; tip: number }>(
      "SELECT seq, label, tip FROM redolog WHERE sql IS NULL ORDER BY seq DESC LIMIT 1",
    );
    if (!marker) return null;
    if (Number(marker.tip) !== (await undoLogTip(t))) {
      await t.exec("DELETE FROM redolog");
      return null;
    }
    const stmts = await t.query<{ sql: string }>("SELECT sql FROM redolog WHERE seq > ? ORDER BY seq DESC", [
      marker.seq,
    ]);
    await t.run("INSERT INTO undolog(sql, label) VALUES (NULL, ?)", [marker.label]);
    await t.exec("PRAGMA defer_foreign_keys = ON;");
    await replayStatements(t, stmts);
    await t.run("DELETE FROM redolog WHERE seq >= ?", [marker.seq]);
    await t.run("UPDATE redolog SET tip = ? WHERE seq = (SELECT MAX(seq) FROM redolog WHERE sql IS NULL)", [
      await undoLogTip(t),
    ]);
    return marker.label;
  }, null);
}
