// The register's rows: the newest page of the account while the filter is
// empty; while typing, the loaded rows filtered at once, then (after a short
// pause) the search over the whole account. Also the cleared balance and count.
// The screen's first page comes in two steps: the newest screenful, then (once
// that is painted) the rest of the page, so the first paint does not wait for
// 2,500 rows. The page's size is known from the start, so the list keeps room
// for the rows still to come and nothing in view moves when they arrive. Nothing
// the first screen needs waits behind the cleared sum, which reads every row of
// the account. An edit saved from the register reads, inside its own transaction, the rows it changed,
// and the screen shows them in the same frame that closes the editor.
import { useEffect, useMemo, useRef, useState } from "react";
import type { DbHandle } from "../../core/db/db";
import { clearedBalance, countTransactions, countTransactionsUpTo } from "../../books/reconcile";
import { registerPage, registerRowsFrom, startRegisterSearch, type RegisterRow, type RegisterSearchHints } from "../../books/register";
import { formatAmount } from "../../money/format";
import { useApp } from "../shell/context";
import { useAsync } from "../shell/useAsync";
import type { EditWatch } from "./useEditorKeys";
import { categoryCellText, type SplitLabel } from "./labels";
import { overscan, rowHeight } from "./useRowWindow";

export const pageSize = 2500;
export const searchDelayMs = 150;

/**
 * The newest rows that fill the tallest window the screen allows, with the overscan twice over.
 * An even number, so that the rows' alternate shading stays put when the rest of the page arrives.
 */
export function firstScreenRows(): number {
  const tallest = Math.max(window.innerHeight || 0, window.screen?.height || 0, 600);
  return 2 * (Math.ceil(tallest / rowHeight) + overscan);
}

// The rest of the page is asked for right after the first screen's frame is painted (a frame
// callback runs before its paint, a task queued there after it), so it comes ahead of the
// work the boot leaves until after the first paint; a window that paints no frames (hidden)
// does not hold it for long.
const painted = () => new Promise<void>((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
const paintedOrSoon = () => Promise.race([painted(), new Promise<void>((r) => setTimeout(r, 250))]);

/** The texts of a row that the client-side filter looks in, lower-cased. */
function rowTexts(row: RegisterRow, label: SplitLabel, currency: string): string[] {
  const fields = [row.payee, row.memo, row.tags, row.num, categoryCellText(row, label), formatAmount(Math.abs(row.amount), currency)];
  return fields.filter((f) => f !== null).map((f) => f.toLowerCase());
}

function sameFields(a: object, b: object): boolean {
  const x = a as Record<string, unknown>, y = b as Record<string, unknown>;
  const keys = Object.keys(x);
  return keys.length === Object.keys(y).length && keys.every((k) => k === "splits" || Object.is(x[k], y[k]));
}

function sameRow(a: RegisterRow, b: RegisterRow): boolean {
  return sameFields(a, b) && a.splits.length === b.splits.length && a.splits.every((s, i) => sameFields(s, b.splits[i]!));
}

/**
 * The new rows, where a row equals the one of the same id before, that earlier object: the
 * memoised rows on screen then render again only where a change reached them.
 */
export function keepUnchanged(before: readonly RegisterRow[], after: RegisterRow[]): RegisterRow[] {
  if (before.length === 0) return after;
  // After an edit the rows before the edited one are the very objects shown before: only the rest
  // is compared (none of its ids can be among those, as ids are unique).
  let same = 0;
  while (same < after.length && same < before.length && after[same] === before[same]) same++;
  if (same === after.length) return after;
  const byId = new Map(before.slice(same).map((r) => [r.id, r]));
  return after.map((r, i) => {
    if (i < same) return r;
    const old = byId.get(r.id);
    return old !== undefined && sameRow(old, r) ? old : r;
  });
}

/** How an edit of one row moves the account's cleared sum. */
function clearedChange(edited: { before: RegisterRow; after: RegisterRow }): number {
  const part = (r: RegisterRow) => (r.status !== "" ? r.amount : 0);
  return part(edited.after) - part(edited.before);
}

/**
 * The sum for `found`'s version: the one already asked for that version; carried over an edit from the
 * version before, once that one is in (an edit saved while the account is still being summed waits for
 * that sum rather than starting another); else read.
 */
function sumFor(
  known: { current: Sum | null },
  found: Found | undefined,
  accountId: number,
  read: () => Promise<number>,
  change: (edited: { before: RegisterRow; after: RegisterRow }) => number,
): Promise<number> | undefined {
  if (found === undefined) return undefined;
  const last = known.current;
  if (last?.accountId === accountId && last.version === found.version) return last.value;
  const carried = found.edited && last?.accountId === accountId && last.version === found.version - 1;
  const value = carried ? last.value.then((v) => v + change(found.edited!)) : read();
  const sum = { accountId, version: found.version, value };
  known.current = sum;
  // A failed read is not carried on: the next version reads again.
  value.catch(() => {
    if (known.current === sum) known.current = null;
  });
  return value;
}

export interface RegisterResult {
  query: string;
  rows: RegisterRow[];
  /** How many match in all; undefined while a full page's matches are still being counted. */
  total: number | undefined;
}

interface Found extends RegisterResult {
  /** The count of all matches when the rows' query did not give it, already asked for. */
  counting?: Promise<number>;
  /** Only the newest screenful of the account's page: this many older rows of it are still to load. */
  pending?: number;
  /** The data version the rows were read at. */
  version: number;
  /** Set when only an edit of one row came since the rows before: that row before and after it. */
  edited?: { before: RegisterRow; after: RegisterRow };
}

/** A sum over the whole account as asked for (read, or carried over an edit) for the rows of one version. */
interface Sum {
  accountId: number;
  version: number;
  value: Promise<number>;
}

/** Register order: by date, then by id. */
function before(row: { date: string; id: number }, at: { date: string; id: number }): boolean {
  return row.date < at.date || (row.date === at.date && row.id < at.id);
}

export interface RegisterRows {
  /** The filter as matched: trimmed, lower case; "" for no filter. */
  query: string;
  /** The last page or search that arrived; undefined until the first one does. */
  result: RegisterResult | undefined;
  /** True when the result is the search for the query as it stands. */
  current: boolean;
  shown: RegisterRow[];
  /** False while only the newest screenful of the first page is loaded. */
  complete: boolean;
  /** Rows of the page still to load, above the loaded ones: the list keeps their room. */
  pendingAbove: number;
  /**
   * How many rows this result added above the ones of the result before beyond the room kept for them
   * (negative: fewer came); only the rest of the first page sets it.
   */
  olderArrived: number;
  /** Each undefined until its query answers. */
  stats: { cleared: number | undefined; count: number | undefined };
  /**
   * What an edit of this row saved from its editor tells the register: the rows from the edited one on
   * are then read inside the edit's transaction, and shown as soon as it has committed.
   */
  watchEdit: (row: { id: number; date: string }) => EditWatch;
}

export function useRegisterRows(accountId: number, filter: string, label: SplitLabel, currency: string): RegisterRows {
  const { db, version, accounts, cats } = useApp();
  const query = filter.trim().toLowerCase();
  const [debounced, setDebounced] = useState(query);

  useEffect(() => {
    if (query === "") {
      setDebounced("");
      return;
    }
    const timer = setTimeout(() => setDebounced(query), searchDelayMs);
    return () => clearTimeout(timer);
  }, [query]);

  // An edit of one row changes, of this account's rows, only that row and the running balances of the
  // rows after it (at its old date or its new one): when the page on screen was read just before the
  // edit's change, the reload after it reads those rows only and keeps the ones before. Any other
  // change, or one that came between, reloads the whole page.
  const versionNow = useRef(version);
  versionNow.current = version;
  const edit = useRef<{ version: number; from: { date: string; id: number } } | null>(null);
  const page = useRef<{ version: number; rows: RegisterRow[] } | null>(null);

  /**
   * The rows of version `at` when the one change since the page on screen is a noted edit: the page's
   * rows before the edited row's earlier position, and from there on the rows read through `h`.
   * Undefined when a whole reload is needed.
   */
  const afterEdit = (h: DbHandle, at: number): Promise<Found> | undefined => {
    const edited = edit.current;
    const shown = page.current;
    if (edited === null || shown === null || edited.version !== at - 1 || shown.version !== edited.version) return undefined;
    const oldest = shown.rows[0];
    if (oldest === undefined || before(edited.from, oldest)) return undefined;
    return registerRowsFrom(h, accountId, edited.from, pageSize).then((tail) => {
      const kept = shown.rows.filter((r) => before(r, edited.from) && r.id !== edited.from.id);
      const was = shown.rows.find((r) => r.id === edited.from.id);
      const is = tail.find((r) => r.id === edited.from.id);
      const rows = [...kept, ...tail].slice(-pageSize);
      return { query: "", rows, total: 0, pending: 0, version: at, ...(was && is && { edited: { before: was, after: is } }) };
    });
  };

  // The rows an edit read inside its transaction: while it runs, then (once it has committed) for the
  // version its change brings, which the screen then shows without waiting for a load.
  const readInEdit = useRef<Found | undefined>(undefined);
  const [saved, setSaved] = useState<Found | undefined>(undefined);
  const watchEdit = (row: { id: number; date: string }): EditWatch => ({
    writing: (date) => {
      edit.current = { version: versionNow.current, from: { date: date < row.date ? date : row.date, id: row.id } };
      readInEdit.current = undefined;
    },
    written: async (t) => {
      if (debounced === "") readInEdit.current = await afterEdit(t, versionNow.current + 1);
    },
    ended: (ok) => {
      if (!ok) edit.current = null;
      else if (readInEdit.current !== undefined) setSaved(readInEdit.current);
      readInEdit.current = undefined;
    },
  });

  // The newest matches show first; a count the search did not give with them is asked for at
  // once, so it runs while they are drawn.
  const firstLoad = useRef(true);
  const savedNow = debounced === "" && saved?.version === version ? saved : undefined;
  const loaded = useAsync<Found>(async () => {
    if (savedNow !== undefined) return savedNow;
    const tail = debounced === "" ? afterEdit(db, version) : undefined;
    if (tail !== undefined) return tail;
    if (debounced === "") {
      // Only the screen's first load comes in two steps: a reload (after a change) keeps
      // the whole page on screen and replaces it at once.
      const limit = firstLoad.current ? Math.min(firstScreenRows(), pageSize) : pageSize;
      firstLoad.current = false;
      const rows = await registerPage(db, accountId, { limit });
      const pageRows = rows.length < limit ? rows.length : await countTransactionsUpTo(db, accountId, pageSize);
      return { query: "", rows, total: 0, pending: pageRows - rows.length, version };
    }
    const hints: RegisterSearchHints = {
      catIds: cats.filter((c) => c.path.toLowerCase().includes(debounced)).map((c) => c.id),
      acctIds: accounts.filter((a) => `[${a.name}]`.toLowerCase().includes(debounced)).map((a) => a.id),
      splitWord: "— split —".includes(debounced),
      investmentWord: "investment".includes(debounced),
    };
    const search = await startRegisterSearch(db, accountId, debounced, hints, pageSize);
    if (search.total !== undefined) return { query: debounced, rows: search.rows, total: search.total, version };
    const counting = search.count();
    // A search overtaken by the next one is never shown, and nor is its count's failure.
    counting.catch(() => undefined);
    return { query: debounced, rows: search.rows, total: undefined, counting, version };
  }, [db, accountId, version, debounced]);
  const found = savedNow ?? loaded;
  const counted = useAsync(async () => {
    if (found?.counting === undefined) return undefined;
    return { found, total: await found.counting };
  }, [found]);
  const rest = useAsync(async () => {
    if (!found?.pending) return undefined;
    await paintedOrSoon();
    return { found, rows: await registerPage(db, accountId, { limit: pageSize }) };
  }, [found]);
  const restIn = found !== undefined && rest?.found === found;
  const lastRows = useRef<RegisterRow[]>([]);
  const rows = useMemo(() => {
    if (found === undefined) return undefined;
    lastRows.current = keepUnchanged(lastRows.current, restIn ? rest!.rows : found.rows);
    const whole = found.query === "" && (!found.pending || restIn);
    page.current = whole ? { version: found.version, rows: lastRows.current } : null;
    return lastRows.current;
  }, [found, rest, restIn]);
  const result = useMemo<RegisterResult | undefined>(
    () =>
      found && {
        query: found.query,
        rows: rows!,
        total: found.total ?? (counted?.found === found ? counted.total : undefined),
      },
    [found, counted, rows],
  );
  const complete = found !== undefined && (!found.pending || restIn);
  const pendingAbove = found?.pending && !restIn ? found.pending : 0;
  const olderArrived = restIn ? rest!.rows.length - found.rows.length - found.pending! : 0;
  // On the one connection, in this order: the first rows, the count (the head shows it),
  // the rest of the page, and last the cleared sum, which reads every row of the account.
  // Both are read again for the rows of each new version. An edit of one row leaves the count as it
  // was and moves the cleared sum by that row alone: both are carried over, as the sum scans the
  // whole account and the next change would wait behind it.
  const countSum = useRef<Sum | null>(null);
  const clearedSum = useRef<Sum | null>(null);
  const count = useAsync(
    () => sumFor(countSum, found, accountId, () => countTransactions(db, accountId), () => 0),
    [db, accountId, found],
  );
  const cleared = useAsync(
    () => (complete ? sumFor(clearedSum, found, accountId, () => clearedBalance(db, accountId), clearedChange) : undefined),
    [db, accountId, found, complete],
  );
  const stats = useMemo(() => ({ cleared, count }), [cleared, count]);

  const current = result !== undefined && result.query === query;
  // The client-side filter while the search catches up with the typing: each row's texts
  // are read once per result, not again on every key stroke.
  const filtering = result !== undefined && query !== "" && !current;
  const texts = useMemo(
    () => (filtering ? result.rows.map((r) => rowTexts(r, label, currency)) : undefined),
    [filtering, result, label, currency],
  );
  const shown = useMemo<RegisterRow[]>(() => {
    if (result === undefined) return [];
    if (texts === undefined) return result.rows;
    return result.rows.filter((_, i) => texts[i]!.some((f) => f.includes(query)));
  }, [result, texts, query]);
  return { query, result, current, shown, complete, pendingAbove, olderArrived, stats, watchEdit };
}
