// Refusing a change that would make a sale sell shares never held. The
// security's whole history in the account is replayed with the change in place,
// so a new sale dated before an existing one, a buy made smaller, dated later or
// deleted, a split taken away, or a sale made larger or earlier is caught
// wherever the shortfall lands. Sales that were already short before the change
// (an import keeps such rows, and the replay warns of them) stay allowed as long
// as the change does not make them shorter still. Only the account's own rows
// count, as its replay counts them: no record of another account changes its
// shares, but another account's side of a move tells which lots its split
// leaves alone (new shares moved in before its record).
import type { DbHandle } from "../core/db/db";
import { shareEpsilon, type Security } from "./actions";
import { shortSales, type LotRow, type ShortSale } from "./lots";
import { SplitRatios, splitRowsSql, type SplitRow } from "./splitRatios";

/** One row of an account's history as the check sees it. */
export type HistoryRow = LotRow & { account_id: number };

export interface HistoryChange {
  /** The row as it stands now: deleted, or about to be replaced. */
  before?: HistoryRow | undefined;
  /** The row as it will be; a new row carries an id after every existing one. */
  after?: HistoryRow | undefined;
}

const rowColumns = "id, account_id, date, action, security_id, qty, amount";

const addsOnly: ReadonlySet<string> = new Set(["buy", "reinv", "shrsin", "div", "retcap"]);

export function readHistoryRow(t: DbHandle, id: number): Promise<HistoryRow | undefined> {
  return t.get<HistoryRow>(`SELECT ${rowColumns} FROM inv_txns WHERE id = ?`, [id]);
}

/** The id the next inserted row will get, for placing a new row in the replay. */
export async function nextRowId(t: DbHandle): Promise<number> {
  return ((await t.get<{ m: number | null }>("SELECT MAX(id) AS m FROM inv_txns"))?.m ?? 0) + 1;
}

function shares(n: number): string {
  return `${String(n)} share${n === 1 ? "" : "s"}`;
}

function refusal(s: ShortSale, own: boolean, security: Pick<Security, "name" | "symbol"> | undefined): string {
  const name = security?.symbol || security?.name || "this security";
  if (own) {
    const what = s.action === "sell" ? "sell" : "remove";
    return `Cannot ${what} ${String(s.qty)} shares of ${name}: ${String(s.held)} ${s.held === 1 ? "is" : "are"} held on ${s.date}`;
  }
  const what = s.action === "sell" ? "sale" : "removal";
  return `This would leave ${s.held === 0 ? "no shares" : `only ${shares(s.held)}`} of ${name} for the ${what} of ${String(s.qty)} on ${s.date}`;
}

/**
 * The refusal text when the change leaves some sale or shares-out shorter than it is now,
 * naming the first such row in the replay, or null.
 */
export async function shortSaleProblem(t: DbHandle, change: HistoryChange): Promise<string | null> {
  // A new row that only adds shares (or none) cannot leave any sale short; a reverse split can.
  const a = change.after;
  if (!change.before && a && addsOnly.has(a.action) && a.qty >= 0) return null;
  const histories = new Map<string, { account: number; security: number }>();
  for (const r of [change.before, change.after])
    if (r) histories.set(`${r.account_id}:${r.security_id}`, { account: r.account_id, security: r.security_id });
  const replaced = new Set([change.before?.id, change.after?.id]);
  // Other accounts' rows matter only to a history that holds both a split and a shares-in (unsplitLots), so the
  // whole book's split and move rows are read only then.
  let ratios: Promise<{ before: SplitRatios; after: SplitRatios }> | undefined;
  const bookRatios = () =>
    (ratios ??= t.query<SplitRow>(splitRowsSql).then((rows) => ({
      before: new SplitRatios(rows),
      after: new SplitRatios([...rows.filter((r) => !replaced.has(r.id)), ...(a ? [a] : [])]),
    })));
  const unsplit = async (rows: readonly HistoryRow[], account: number, side: "before" | "after") =>
    rows.some((r) => r.action === "split") && rows.some((r) => r.action === "shrsin")
      ? (await bookRatios())[side].unsplitLots(account)
      : undefined;
  for (const { account, security } of histories.values()) {
    const rows = await t.query<HistoryRow>(
      `SELECT ${rowColumns} FROM inv_txns WHERE account_id = ? AND security_id = ?`,
      [account, security],
    );
    const changed = rows.filter((r) => !replaced.has(r.id));
    if (a && a.account_id === account && a.security_id === security) changed.push(a);
    const was = new Map(shortSales(rows, await unsplit(rows, account, "before")).map((s) => [s.id, s.short]));
    for (const s of shortSales(changed, await unsplit(changed, account, "after"))) {
      if (s.short - (was.get(s.id) ?? 0) <= shareEpsilon) continue;
      const sec = await t.get<Security>("SELECT * FROM securities WHERE id = ?", [security]);
      return refusal(s, s.id === a?.id, sec);
    }
  }
  return null;
}

export async function refuseShortSales(t: DbHandle, change: HistoryChange): Promise<void> {
  const problem = await shortSaleProblem(t, change);
  if (problem) throw new Error(problem);
}
