// Which existing account each statement of a file lands in: by its account
// number, by its name where the account's rows do not say otherwise, else by
// the rows of it the books already hold (an earlier download of the same
// account), weighed against the rows the account holds on the same days that
// the statement lacks. The staged import follows the same rule
// (backend/src/fast_import/account_match.cpp). Read only; the preview then
// classes the rows against the account chosen here.
import type { DbHandle } from "../core/db/db";
import { importKeys, listAccounts, type Account } from "../books/accounts";
import { rescaleMinor } from "../money/currency";
import { addDays, daysBetween } from "../money/dates";
import { fingerprintNumber, normalizeFingerprintText, txnFingerprintsUnder } from "./fingerprint";
import type { ParsedAccount, ParsedImport, ParsedInvTxn, ParsedTxn } from "./model";
import { nearDays, namesSameMemo, namesSamePayee, sameFingerprintRow, sameInvRow, type Candidate, type StoredInv } from "./sameRow";
import { turnEvery } from "./yielding";

/** Where each statement of a file is proposed to go, with a note for each the rows could not place. */
export interface AccountProposal {
  targets: Array<number | null>;
  notes: string[];
}

export async function matchImportAccounts(db: DbHandle, parsed: ParsedImport): Promise<Array<number | null>> {
  return (await proposeImportAccounts(db, parsed)).targets;
}

export async function proposeImportAccounts(db: DbHandle, parsed: ParsedImport): Promise<AccountProposal> {
  const typesOfNumber = new Map<string, Set<string | undefined>>();
  for (const a of parsed.accounts) {
    if (!a.externalId) continue;
    const types = typesOfNumber.get(a.externalId) ?? new Set();
    typesOfNumber.set(a.externalId, types.add(a.type));
  }
  const accounts = await listAccounts(db);
  const out: AccountProposal = { targets: [], notes: [] };
  for (const a of parsed.accounts) {
    const byTypes = (typesOfNumber.get(a.externalId ?? "") ?? new Set()).size > 1;
    const named = accounts.find((x) => x.id === matchAccount(accounts, a, byTypes));
    // An account number the books hold tells the account on its own.
    if (named !== undefined && a.externalId && named.external_id === a.externalId) {
      out.targets.push(named.id);
      continue;
    }
    // A file that names its account (a QIF file's list of accounts, an OFX download's number) looks among the
    // accounts it may land in; one that names none, or only its broker, or whose name is its file's, among all.
    const namesItself = !namesNoAccount(a) && a.externalId !== "";
    const pool = namesItself ? accounts.filter((x) => mayLandIn(x, a)) : accounts;
    const chosen = await proposeAccount(db, a, pool, named, namesItself);
    out.targets.push(chosen.target);
    if (chosen.note !== undefined) out.notes.push(chosen.note);
  }
  return out;
}

/** A statement that names no account: a QIF file of one register without one, whose name, if any, is the file's. */
const namesNoAccount = (a: ParsedAccount) => a.externalId === undefined && (a.name === undefined || a.namedAfterFile === true);

/** How many rows from each end of a statement are looked for in the books: an overlap with the last download is at one end. */
const edgeRows = 500;

/**
 * What an account's rows say of a statement, on the days both cover: `found`, the statement's rows it holds (by
 * fingerprint, or by date and amount where their texts agree or neither has one); `against`, the statement's rows
 * it lacks on the days strictly inside those its imported rows span (rows posted after an earlier download fall on
 * its last day), and its own rows on the statement's days that the statement lacks (an earlier download of the same
 * account is part of the next on the days both cover; a sibling account has rows of its own there). A row of the
 * same amount a few days from a row of the other side, under another text (the preview's "possible"), counts
 * neither way: the bank may have posted it again.
 */
interface Evidence {
  found: number;
  against: number;
  /** Of `against`, the account's own rows on the statement's days that the statement lacks. */
  own: number;
}

const nothing: Evidence = { found: 0, against: 0, own: 0 };

/** Rows the account holds outweigh the rows that say it is another's. */
const holds = (e: Evidence) => e.found > e.against;

/**
 * The account's rows say the statement is another's. A file that names its account (a QIF file's list of accounts)
 * says whose it is, and the file's rows the account lacks may be rows the user deleted or never imported: the
 * account's own rows on its days that the file lacks (another bank's account of the name has rows of its own there)
 * must outweigh that name and the rows found. One row found is no evidence: where the account holds rows of its own
 * there, the file's rows it lacks count against it too (another bank's account of the name holding one of its rows
 * by chance, a cash withdrawal of the same day and amount).
 */
const saysOtherwise = (e: Evidence, namesIt = false) =>
  namesIt ? e.own > e.found + 1 || (e.found <= 1 && e.own > 0 && e.against > e.found + 1) : e.against > 0 && !holds(e);

const refusedNote = (name: string) => `${name} holds other rows on this file's days, so it goes to a new account: choose ${name} if it belongs there`;
const tieNote = (names: string[]) =>
  `${[...names].sort().join(" and ")} hold this file's rows alike, so it goes to a new account: choose one of them if it belongs there`;

/**
 * The account a statement goes to. A file that names its account goes to the account of that name unless that
 * account's rows say otherwise; else the rows decide: the one account whose rows hold the statement best. A tie,
 * a name alone or a single row against rows that say otherwise takes no account: the statement goes to a new
 * one, which the user sees and can re-point, and the note says why. Hiding a row as a duplicate in another's
 * account costs more than an extra account.
 */
async function proposeAccount(
  db: DbHandle,
  a: ParsedAccount,
  pool: readonly Account[],
  named: Account | undefined,
  namesItself: boolean,
): Promise<{ target: number | null; note?: string }> {
  if (a.txns.length === 0 && a.inv.length === 0) return { target: named?.id ?? null };
  const keys = await importKeys(db);
  const statement = statementOf(a);
  const own = named === undefined ? nothing : await evidenceIn(db, named, a, false, keys, statement);
  if (named !== undefined && namesItself && !saysOtherwise(own, true)) return { target: named.id };
  const investment = a.type === "investment";
  let best: { x: Account; margin: number; tied: Account[] } | null = null;
  for (const x of pool) {
    if ((x.type === "investment") !== investment || (a.currency && x.currency !== a.currency) || !mayHold(x, a)) continue;
    if (namesItself && x.id === named?.id) continue;
    const e = x.id === named?.id ? own : await evidenceIn(db, x, a, true, keys, statement);
    if (!holds(e)) continue;
    const margin = e.found - e.against;
    if (best === null || margin > best.margin) best = { x, margin, tied: [] };
    else if (margin === best.margin) best.tied.push(x);
  }
  if (best !== null && best.tied.length === 0) return { target: best.x.id };
  if (best !== null) return { target: null, note: tieNote([best.x.name, ...best.tied.map((x) => x.name)]) };
  if (named === undefined) return { target: null };
  return saysOtherwise(own, namesItself) ? { target: null, note: refusedNote(named.name) } : { target: named.id };
}

/**
 * Whether an account may be found by the rows of a statement naming its broker or bank but no number: only one such
 * a statement made, and not one whose name says it is another's ("Brokerage at Second Broker"); renamed by the
 * user, it is found by its rows.
 */
function mayHold(x: Account, a: ParsedAccount): boolean {
  if (a.externalId !== "") return true;
  const name = x.name.toLowerCase();
  return x.external_id === "" && (!saysWhose(name) || name.startsWith((a.name ?? "").toLowerCase()));
}

/**
 * What the account's rows say of the statement, looked at each end. `holderOnly`: none is told of an account whose
 * rows on the statement's days and amounts cannot make it the statement's (a file naming many accounts, none of them
 * the books', meets every account of the books).
 */
async function evidenceIn(
  db: DbHandle,
  x: Account,
  a: ParsedAccount,
  holderOnly = false,
  keys?: ReadonlyMap<number, string>,
  statement = statementOf(a),
): Promise<Evidence> {
  const currency = a.currency ?? "USD";
  const { ends } = statement;
  // Read once for the bound and the count that may follow it.
  const stored = await Promise.all(ends.map((end) => storedNear(db, x, end)));
  // The fingerprints are made under the name the account's imports made them under, which a rename keeps: what the
  // user tidied since (the account's name, payees, categories) does not hide the rows the bank sent.
  const key = (keys ?? (await importKeys(db))).get(x.id) ?? x.name.toLowerCase();
  const fps = statement.prints.map((under) => under(key));
  if (holderOnly && a.inv.length === 0) {
    const bounds = ends.map((end, i) => boundRows(x, end, stored[i]!, fps[i]!, currency));
    if (!holds({ found: bounds.reduce((n, b) => n + b.found, 0), against: bounds.reduce((n, b) => n + b.against, 0), own: 0 })) return nothing;
  }
  const held = [
    ...(await Promise.all(ends.map((end, i) => heldRows(x, end, stored[i]!, fps[i]!, currency, cutDays(ends))))),
    ...(await Promise.all(endsOf(a.inv).map((end, _, invEnds) => heldInvRows(db, x, end, currency, cutDays(invEnds))))),
  ];
  const sum = (of: (h: Evidence) => number) => held.reduce((n, h) => n + of(h), 0);
  return { found: sum((h) => h.found), against: sum((h) => h.against), own: sum((h) => h.own) };
}

// Each end is fingerprinted on its own, so a long file costs its ends per account: equal rows fall on one day. A
// long statement's ends are its first and last days, whatever order the file gives its rows in.
function endsOf<R extends { date: string }>(rows: readonly R[]): (readonly R[])[] {
  if (rows.length <= 2 * edgeRows) return [rows];
  const byDate = [...rows].sort((x, y) => (x.date < y.date ? -1 : x.date > y.date ? 1 : 0));
  return [byDate.slice(0, edgeRows), byDate.slice(-edgeRows)];
}

/** The days where a long statement's ends are cut from its middle: the account's rows there may be its middle's. */
const cutDays = (ends: readonly (readonly { date: string }[])[]): ReadonlySet<string> =>
  new Set(ends.length < 2 ? [] : [daysOf(ends[0]!).last, daysOf(ends[1]!).first]);

/** A statement's cash rows at each end, with their fingerprints under any account's key: made once for all accounts. */
interface Statement {
  ends: (readonly ParsedTxn[])[];
  prints: ((accountKey: string) => (number | null)[])[];
}

function statementOf(a: ParsedAccount): Statement {
  const ends = endsOf(a.txns);
  return { ends, prints: ends.map((end) => txnFingerprintsUnder(end)) };
}

interface Span {
  from: string;
  to: string;
}

/** How far around a statement's days the account's own days are looked for: a month, a statement's usual length. */
const spanDays = 31;

/**
 * The days an account's cash rows (or investment records) span around a statement's days: of its imported ones, or
 * of all when none was imported. Empty when it holds none there.
 */
async function spanNear(db: DbHandle, x: Account, table: "transactions" | "inv_txns", first: string, last: string): Promise<Span> {
  const cash = table === "transactions" ? " AND inv_id IS NULL" : "";
  const sql = `SELECT MIN(date) AS "from", MAX(date) AS "to" FROM ${table} WHERE account_id = ?${cash} AND date BETWEEN ? AND ?`;
  const args = [x.id, addDays(first, -spanDays), addDays(last, spanDays)];
  const imported = await db.get<{ from: string | null; to: string | null }>(`${sql} AND import_fp IS NOT NULL`, args);
  const span = imported?.from ? imported : await db.get<{ from: string | null; to: string | null }>(sql, args);
  return { from: span?.from ?? "", to: span?.to ?? "" };
}

/** The first and last day of a statement's rows. */
function daysOf(rows: readonly { date: string }[]): { first: string; last: string } {
  const days = rows.map((r) => r.date).sort();
  return { first: days[0]!, last: days[days.length - 1]! };
}

/** Weighs the rows left unmatched on both sides, once the matched and the "possible" ones are set aside. */
function weigh(
  out: Evidence,
  rows: readonly { date: string }[],
  matched: readonly boolean[],
  stored: readonly { id: number; date: string }[],
  used: ReadonlySet<number>,
  span: Span,
  cut: ReadonlySet<string>,
): Evidence {
  const { first, last } = daysOf(rows);
  for (const [i, row] of rows.entries()) if (!matched[i] && row.date > span.from && row.date < span.to) out.against++;
  for (const s of stored) if (!used.has(s.id) && s.date >= first && s.date <= last && !cut.has(s.date)) out.own++;
  out.against += out.own;
  return out;
}

/** What the account's records say of one end of a brokerage statement: its records name their security. */
async function heldInvRows(db: DbHandle, x: Account, rows: readonly ParsedInvTxn[], currency: string, cut: ReadonlySet<string>): Promise<Evidence> {
  if (rows.length === 0) return nothing;
  const { first, last } = daysOf(rows);
  const stored = await db.query<StoredInv & { id: number }>(
    "SELECT i.id, i.date, i.action, i.qty, i.amount, i.fitid, i.import_fp, s.name, s.symbol FROM inv_txns i JOIN securities s ON s.id = i.security_id WHERE i.account_id = ? AND i.date BETWEEN ? AND ? ORDER BY i.date, i.id",
    [x.id, addDays(first, -nearDays), addDays(last, nearDays)],
  );
  if (stored.length === 0) return nothing;
  const used = new Set<number>();
  const matched = rows.map((row) => {
    const amount = rescaleMinor(row.amount, currency, x.currency);
    const same = stored.find((s) => !used.has(s.id) && sameInvRow(s, row, amount));
    if (same !== undefined) used.add(same.id);
    return same !== undefined;
  });
  return weigh({ found: matched.filter(Boolean).length, against: 0, own: 0 }, rows, matched, stored, used, await spanNear(db, x, "inv_txns", first, last), cut);
}

/** A stored cash row as the account match reads it. */
type StoredCash = Candidate & { memo: string | null };

/**
 * The account's cash rows near one end of a statement, read once for both looks at them, with the days its imported
 * rows span (all its rows, when none was imported), and the rows by day and amount. Null when it holds none there.
 */
interface StoredEnd {
  rows: StoredCash[];
  span: Span;
  byDay: Map<string, StoredCash[]>;
  /** Its imported rows by fingerprint, which finds a row whatever the user has tidied in it since. */
  byFp: Map<number, StoredCash>;
}

async function storedNear(db: DbHandle, x: Account, rows: readonly ParsedTxn[]): Promise<StoredEnd | null> {
  if (rows.length === 0) return null;
  const { first, last } = daysOf(rows);
  const stored = await db.query<StoredCash>(
    "SELECT t.id, t.date, t.amount, t.import_fp, t.memo, p.name AS payee FROM transactions t LEFT JOIN payees p ON p.id = t.payee_id WHERE t.account_id = ? AND t.inv_id IS NULL AND t.date BETWEEN ? AND ? ORDER BY t.date, t.id",
    [x.id, addDays(first, -nearDays), addDays(last, nearDays)],
  );
  if (stored.length === 0) return null;
  const byDay = new Map<string, StoredCash[]>();
  for (const s of stored) {
    const key = `${s.date}|${s.amount}`;
    const list = byDay.get(key);
    if (list) list.push(s);
    else byDay.set(key, [s]);
  }
  const byFp = new Map<number, StoredCash>();
  for (const s of stored) {
    const fp = fingerprintNumber(s.import_fp);
    if (fp !== null) byFp.set(fp, s);
  }
  return { rows: stored, span: await spanNear(db, x, "transactions", first, last), byDay, byFp };
}

/**
 * Only the most the account may hold of one end of a statement (found) and the least that must count against it,
 * told before the rows are compared one by one: at most the rows of a stored row's day and amount are found, or of an
 * imported row's fingerprint (which finds it once the user has corrected its day or its amount); a row strictly
 * within the days with no stored row of its amount near it counts against, found or not.
 */
function boundRows(x: Account, rows: readonly ParsedTxn[], stored: StoredEnd | null, fps: readonly (number | null)[], currency: string): Evidence {
  const out: Evidence = { ...nothing };
  if (stored === null) return out;
  const amounts = new Set(stored.rows.map((s) => s.amount));
  for (const [i, row] of rows.entries()) {
    const amount = rescaleMinor(row.amount, currency, x.currency);
    const twin = fps[i] === null ? undefined : stored.byFp.get(fps[i]!);
    if (stored.byDay.has(`${row.date}|${amount}`) || (twin !== undefined && sameFingerprintRow(twin, row.date, amount))) out.found++;
    else if (!amounts.has(amount) && row.date > stored.span.from && row.date < stored.span.to) out.against++;
  }
  return out;
}

/** A stored row and a statement row of one day and amount are one row where their texts agree, or neither has any. */
function sameText(s: StoredCash, row: ParsedTxn): boolean {
  if (namesSamePayee(s, row) || namesSameMemo(s, row)) return true;
  const none = (payee: string | null | undefined, memo: string | null | undefined) =>
    normalizeFingerprintText(payee) === "" && normalizeFingerprintText(memo) === "";
  return none(s.payee, s.memo) && none(row.payee, row.memo);
}

/** What the account's rows say of one end of a statement. */
async function heldRows(
  x: Account,
  rows: readonly ParsedTxn[],
  stored: StoredEnd | null,
  fps: readonly (number | null)[],
  currency: string,
  cut: ReadonlySet<string>,
): Promise<Evidence> {
  if (stored === null) return nothing;
  const { byDay, byFp } = stored;
  const used = new Set<number>();
  const amounts = rows.map((row) => rescaleMinor(row.amount, currency, x.currency));
  const matched = rows.map(() => false);
  // By fingerprint first, then by day, amount and text, then the "possible" pairs: each stored row stands for one.
  for (const [i, row] of rows.entries()) {
    await turnEvery(i);
    const twin = fps[i] === null ? undefined : byFp.get(fps[i]!);
    if (twin === undefined || used.has(twin.id) || !sameFingerprintRow(twin, row.date, amounts[i]!)) continue;
    used.add(twin.id);
    matched[i] = true;
  }
  for (const [i, row] of rows.entries()) {
    if (matched[i]) continue;
    const same = byDay.get(`${row.date}|${amounts[i]}`)?.find((s) => !used.has(s.id) && sameText(s, row));
    if (same === undefined) continue;
    used.add(same.id);
    matched[i] = true;
  }
  const out: Evidence = { found: matched.filter(Boolean).length, against: 0, own: 0 };
  const possible = [...matched];
  for (const [i, row] of rows.entries()) {
    if (possible[i]) continue;
    const near = stored.rows.find((s) => !used.has(s.id) && s.amount === amounts[i] && Math.abs(daysBetween(s.date, row.date)) <= nearDays);
    if (near === undefined) continue;
    used.add(near.id);
    possible[i] = true;
  }
  return weigh(out, rows, possible, stored.rows, used, stored.span, cut);
}

/**
 * The account a CSV file is proposed into: the one holding its rows (an overlap with an earlier download, found by
 * the rows that would be marked duplicate there, where its own rows on the file's days do not say otherwise), else a
 * new one. A CSV names no account, and the first account of its kind or currency is no evidence: one bank's rows
 * filed in another's account are hidden wherever they meet that account's rows by chance.
 */
export async function csvTargetOf(db: DbHandle, a: ParsedAccount): Promise<number | null> {
  return (await csvProposal(db, a)).target;
}

/** The account a CSV file is proposed into, with the note that says why it goes to a new one where two hold it alike. */
export async function csvProposal(db: DbHandle, a: ParsedAccount): Promise<{ target: number | null; note?: string }> {
  return proposeAccount(db, a, await listAccounts(db), undefined, false);
}

/**
 * Whether a file account may land in an existing account: never in one that holds another account number, nor
 * in one of another currency that holds the same number (one statement per currency of a multi-currency account).
 * A statement that names no account number (the empty text) lands by its name only in an account that such a
 * statement made, of its type and currency, and only when the name says whose statement it is ("Brokerage at
 * Example Broker"): the same broker's next download finds its account, another broker's stays apart.
 */
export function mayLandIn(existing: Pick<Account, "external_id" | "currency" | "type">, a: ParsedAccount): boolean {
  if (a.externalId === "")
    return existing.external_id === "" && existing.type === a.type && (!a.currency || existing.currency === a.currency) && namesItsHolder(a);
  if (!a.externalId || !existing.external_id) return true;
  return existing.external_id === a.externalId && (!a.currency || existing.currency === a.currency);
}

/**
 * An account of the statement's number and type comes first: a checking and a savings account of one number are two
 * accounts, whichever of them a later file holds. `byType`: the file holds this number as accounts of several types,
 * so none lands in an account of another type.
 */
function matchAccount(accounts: readonly Account[], a: ParsedAccount, byType: boolean): number | null {
  if (a.externalId) {
    const numbered = accounts.filter((x) => x.external_id === a.externalId && mayLandIn(x, a));
    const byId = numbered.find((x) => x.type === a.type) ?? (byType ? undefined : numbered[0]);
    if (byId) return byId.id;
  }
  // A file that names no account is proposed as a new account, never into an unrelated one that another such
  // file made.
  if (a.name === undefined) return null;
  const name = a.name.toLowerCase();
  return accounts.find((x) => x.name.toLowerCase() === name && mayLandIn(x, a))?.id ?? null;
}

/** A name that says whose account it is: the kind, "at", and the bank or broker ("Brokerage at Second Broker"). */
const saysWhose = (name: string) => / at \S/.test(name);

/** A number-less statement's name that says whose it is. */
const namesItsHolder = (a: ParsedAccount) => a.name !== undefined && saysWhose(a.name);

/** The accounts of a file that names none (a QIF file of one register) take the file's name, less its extension. */
export function nameAfterFile(parsed: ParsedImport, fileName: string): void {
  const dot = fileName.lastIndexOf(".");
  const name = (dot > 0 ? fileName.slice(0, dot) : fileName).trim();
  if (name === "") return;
  for (const a of parsed.accounts) if (a.name === undefined) Object.assign(a, { name, namedAfterFile: true });
}
