// Whether the rows an import wrote are still in the books. An import writes rows
// past the newest ids it found, and its undo takes them all (and cannot be
// redone), so the result of an undone import is told by none of them being left.
// An import that wrote nothing stands on the rows it found: an undo of the steps
// before it takes the newest of them, and its result with them.
import { useLayoutEffect, useRef } from "react";
import type { DbHandle } from "../../core/db/db";
import { useApp } from "../shell/context";
import { useAsync } from "../shell/useAsync";

const writtenTables = ["accounts", "transactions", "inv_txns", "securities", "categories", "payees"] as const;

/** The newest id of each table an import writes, read before it writes. */
export type ImportMark = Record<(typeof writtenTables)[number], number>;

export async function importMark(db: DbHandle): Promise<ImportMark> {
  const columns = writtenTables.map((t) => `(SELECT COALESCE(MAX(id), 0) FROM ${t}) AS ${t}`).join(", ");
  const row = await db.get<ImportMark>(`SELECT ${columns}`);
  return Object.fromEntries(writtenTables.map((t) => [t, Number(row?.[t] ?? 0)])) as ImportMark;
}

export async function wroteSince(db: DbHandle, mark: ImportMark): Promise<boolean> {
  const now = await importMark(db);
  return writtenTables.some((t) => now[t] > mark[t]);
}

/** True while the books still hold the newest row of each table that the mark found. */
const stillHolds = (now: ImportMark, mark: ImportMark) => writtenTables.every((t) => now[t] >= mark[t]);

export async function foundSince(db: DbHandle, mark: ImportMark): Promise<boolean> {
  return stillHolds(await importMark(db), mark);
}

// The tables whose rows decide where a staged file's rows go and which are duplicates.
const checkedTables = ["accounts", "transactions"] as const;

/**
 * The books a staged file was checked against: the newest ids, and how many accounts and transactions they
 * held. A row an undo brings back, or a deletion takes, moves a count even where the newest ids stand.
 */
export interface ImportSeen {
  mark: ImportMark;
  rows: Record<(typeof checkedTables)[number], number>;
}

async function checkedRows(db: DbHandle): Promise<ImportSeen["rows"]> {
  const row = await db.get<ImportSeen["rows"]>(`SELECT ${checkedTables.map((t) => `(SELECT COUNT(*) FROM ${t}) AS ${t}`).join(", ")}`);
  return Object.fromEntries(checkedTables.map((t) => [t, Number(row?.[t] ?? 0)])) as ImportSeen["rows"];
}

export async function importSeen(db: DbHandle): Promise<ImportSeen> {
  return { mark: await importMark(db), rows: await checkedRows(db) };
}

/** True while no row the file was checked against went, and no account or transaction came or came back. */
export async function seenSince(db: DbHandle, seen: ImportSeen): Promise<boolean> {
  const now = await importSeen(db);
  return (
    stillHolds(now.mark, seen.mark) &&
    checkedTables.every((t) => now.mark[t] === seen.mark[t] && now.rows[t] === seen.rows[t])
  );
}

/** The books before an import, and whether the import wrote anything past them. */
export interface ImportWritten {
  mark: ImportMark;
  wrote: boolean;
}

/**
 * Calls `onUndone` once the rows an import wrote are all gone again. Whether it wrote is told by the import
 * itself, as it ends: asked later, an undo that came first would make it look as if nothing was written, and
 * its result would stay. An import that wrote nothing has nothing to undo: its result stays until an undo
 * takes rows it found (the accounts it checks among them).
 */
export function useClearedWhenUndone(written: ImportWritten | null, onUndone: () => void): void {
  const { db, version } = useApp();
  const wrote = written?.wrote === true;
  const mark = written?.mark;
  const still = useAsync(
    async () => (mark === undefined ? undefined : wrote ? wroteSince(db, mark) : foundSince(db, mark)),
    [db, mark, wrote, version],
  );
  const tell = useRef(onUndone);
  tell.current = onUndone;
  useLayoutEffect(() => {
    if (mark !== undefined && still === false) tell.current();
  }, [mark, still]);
}

/** Shows a new result from its top, not at the place the long preview before it was scrolled to. */
export function useShownFromTop<T extends HTMLElement>() {
  const ref = useRef<T>(null);
  useLayoutEffect(() => {
    const body = ref.current?.closest<HTMLElement>(".scroll");
    if (body) body.scrollTop = 0;
  }, []);
  return ref;
}
