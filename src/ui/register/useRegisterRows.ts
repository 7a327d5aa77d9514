// The register's rows: the newest page of the account while the filter is
// empty; while typing, the loaded rows filtered at once, then (after a short
// pause) the search over the whole account. Also the cleared balance and count.
import { useEffect, useMemo, useState } from "react";
import { clearedBalance, countTransactions } from "../../books/reconcile";
import {
  countRegisterMatches, registerPage, searchRegisterRows, type RegisterRow, type RegisterSearchHints,
} from "../../books/register";
import { formatAmount } from "../../money/format";
import { useApp } from "../shell/context";
import { useAsync } from "../shell/useAsync";
import { categoryCellText, type SplitLabel } from "./labels";

export const pageSize = 2500;
export const searchDelayMs = 150;

/** The texts of a row that the client-side filter looks in, lower-cased. */
function rowTexts(row: RegisterRow, label: SplitLabel, currency: string): string[] {
  const fields = [row.payee, row.memo, row.tags, row.num, categoryCellText(row, label), formatAmount(Math.abs(row.amount), currency)];
  return fields.filter((f) => f !== null).map((f) => f.toLowerCase());
}

export interface RegisterResult {
  query: string;
  rows: RegisterRow[];
  /** How many match in all; undefined while a full page's matches are still being counted. */
  total: number | undefined;
}

interface Found extends RegisterResult {
  hints: RegisterSearchHints;
}

export interface RegisterRows {
  /** The filter as matched: trimmed, lower case; "" for no filter. */
  query: string;
  /** The last page or search that arrived; undefined until the first one does. */
  result: RegisterResult | undefined;
  /** True when the result is the search for the query as it stands. */
  current: boolean;
  shown: RegisterRow[];
  stats: { cleared: number; count: number } | undefined;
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

  // The newest matches show first; only a full page needs counting the rest, which runs after.
  const found = useAsync<Found>(async () => {
    const noHints = { catIds: [], acctIds: [], splitWord: false, investmentWord: false };
    if (debounced === "") return { query: "", rows: await registerPage(db, accountId, { limit: pageSize }), total: 0, hints: noHints };
    const hints = {
      catIds: cats.filter((c) => c.path.toLowerCase().includes(debounced)).map((c) => c.id),
      acctIds: accounts.filter((a) => `[${a.name}]`.toLowerCase().includes(debounced)).map((a) => a.id),
      splitWord: "— split —".includes(debounced),
      investmentWord: "investment".includes(debounced),
    };
    const rows = await searchRegisterRows(db, accountId, debounced, hints, pageSize);
    return { query: debounced, rows, total: rows.length < pageSize ? rows.length : undefined, hints };
  }, [db, accountId, version, debounced]);
  const counted = useAsync(async () => {
    if (found === undefined || found.total !== undefined) return undefined;
    return { found, total: await countRegisterMatches(db, accountId, found.query, found.hints) };
  }, [found]);
  const result = useMemo<RegisterResult | undefined>(
    () => found && { query: found.query, rows: found.rows, total: found.total ?? (counted?.found === found ? counted.total : undefined) },
    [found, counted],
  );
  // The cleared sum reads every row of the account: it waits for the first rows, so that
  // on a large account it is not queued on the one connection ahead of them.
  const rowsArrived = found !== undefined;
  const stats = useAsync(
    async () =>
      rowsArrived ? { cleared: await clearedBalance(db, accountId), count: await countTransactions(db, accountId) } : undefined,
    [db, accountId, version, rowsArrived],
  );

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
  return { query, result, current, shown, stats };
}
