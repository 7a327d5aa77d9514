// Which existing account each statement of a file lands in: by its account
// number, by its name, or, for a statement that names no account, by the rows
// of it the books already hold (an earlier download of the same account). Read
// only; the preview then classes the rows against the account chosen here.
import type { DbHandle } from "../core/db/db";
import { importKeys, listAccounts, type Account } from "../books/accounts";
import { getBaseCurrency } from "../books/fx";
import { rescaleMinor } from "../money/currency";
import { addDays } from "../money/dates";
import { fingerprintNumber, normalizeFingerprintText, txnFingerprintsUnder } from "./fingerprint";
import type { ParsedAccount, ParsedImport, ParsedInvTxn, ParsedTxn } from "./model";
import { nearDays, namesSameMemo, namesSamePayee, sameFingerprintRow, sameInvRow, samePayee, type Candidate, type StoredInv } from "./sameRow";
import { turnEvery } from "./yielding";

export async function matchImportAccounts(db: DbHandle, parsed: ParsedImport): Promise<Array<number | null>> {
  const typesOfNumber = new Map<string, Set<string | undefined>>();
  for (const a of parsed.accounts) {
    if (!a.externalId) continue;
    const types = typesOfNumber.get(a.externalId) ?? new Set();
    typesOfNumber.set(a.externalId, types.add(a.type));
  }
  const accounts = await listAccounts(db);
  const out: Array<number | null> = [];
  for (const a of parsed.accounts) {
    const byTypes = (typesOfNumber.get(a.externalId ?? "") ?? new Set()).size > 1;
    if (!namesNoAccount(a) && a.externalId !== "") {
      // An account a file names without a number (a QIF file's list of accounts), renamed by the user since, is
      // found by the rows it holds, as a statement naming none is; so is the account a bank's QIF downloads made
      // when its first OFX download, with the number, comes. Never one that holds another number.
      const byName = matchAccount(accounts, a, byTypes);
      const candidates = accounts.filter((x) => mayLandIn(x, a));
      if (byName === null) {
        out.push(await accountHoldingRows(db, a, candidates));
        continue;
      }
      // The account of its name, when a name found it, unless that is another account given this one's old name (the
      // user renamed the checking account, then the savings account "Checking"): it holds others of the file's days
      // and none of its rows, while the account the last download went to holds them.
      const named = accounts.find((x) => x.id === byName)!;
      const byNumber = a.externalId !== undefined && a.externalId !== "" && named.external_id === a.externalId;
      const holder =
        byNumber || !holdsOthers(await evidenceIn(db, named, a))
          ? null
          : await accountHoldingRows(db, a, candidates.filter((x) => x.id !== byName));
      out.push(holder ?? byName);
      continue;
    }
    // A statement that names no account, or its broker but no number, goes where an earlier download of it went,
    // whatever the file is called now. Its name alone is no proof: two accounts at one broker (a taxable account and
    // an IRA) are both named after it, and a browser saves every download under one name. The account of its name
    // takes it unless it holds other records on the file's days and not the file's own.
    const holder = await accountHoldingRows(db, a, accounts);
    if (holder !== null) {
      out.push(holder);
      continue;
    }
    const named = accounts.find((x) => x.id === matchAccount(accounts, a, byTypes));
    out.push(named === undefined || holdsOthers(await evidenceIn(db, named, a)) ? null : named.id);
  }
  return out;
}

/** A statement that names no account: a QIF file of one register without one, whose name, if any, is the file's. */
const namesNoAccount = (a: ParsedAccount) => a.externalId === undefined && (a.name === undefined || a.namedAfterFile === true);

/** How many rows from each end of a statement are looked for in the books: an overlap with the last download is at one end. */
const edgeRows = 500;

/**
 * What an account holds of a statement: `found`, the rows that would be marked duplicate there; `named`, those of
 * them found by more than a date and an amount (the same payee, a fingerprint of a row that says what it was, an
 * investment record of its security); `within`, the file's rows within the days the account's imported rows span
 * there; `covered`, those of them an earlier download of the account would hold: all but the rows it does not hold on
 * the first and last of those days, where rows posted after that download fall.
 */
interface Evidence {
  found: number;
  named: number;
  within: number;
  covered: number;
}

/** Counts a row of the statement on `date` into the evidence, found there or not, against the account's days. */
function tally(e: Evidence, date: string, span: { from: string; to: string }, found: boolean): void {
  if (date < span.from || date > span.to) return;
  e.within++;
  if (found || (date !== span.from && date !== span.to)) e.covered++;
}

/**
 * Whether the account is the statement's by what it holds of it. An earlier download's rows cover the overlap, so
 * they are most of the file's rows an earlier download would hold: an account that holds only some of them among
 * days it holds others of (a fee of the same amount at another bank, a café of one day on another card) is not the
 * file's. A row or two found by date and amount alone (a bank that writes no payee; a cash withdrawal of the same
 * day and amount from another account) is chance: one named row, or more than two rows, tell an account.
 */
const holdsStatement = (e: Evidence) => 2 * e.found > e.covered && (e.named > 0 || e.found > 2);

/** An account that holds records on the statement's days, and none of the statement's own but by chance. */
const holdsOthers = (e: Evidence) => e.within > 0 && e.named === 0 && !holdsStatement(e);

/**
 * The account that already holds rows of a statement naming no account: the one an earlier download of the same
 * account went to, found by the rows that would be marked duplicate there (by fingerprint, rows the user edited since
 * included, or by date, amount and payee, as after the user renamed the account). Of several, the one holding the
 * most; null when none of its type and currency holds them.
 */
export async function accountHoldingRows(db: DbHandle, a: ParsedAccount, accounts: readonly Account[]): Promise<number | null> {
  if (a.txns.length === 0 && a.inv.length === 0) return null;
  const investment = a.type === "investment";
  let best: { id: number; found: number } | null = null;
  const keys = await importKeys(db);
  const statement = statementOf(a);
  for (const x of accounts) {
    if ((x.type === "investment") !== investment || (a.currency && x.currency !== a.currency) || !mayHold(x, a)) continue;
    const e = await evidenceIn(db, x, a, true, keys, statement);
    if (holdsStatement(e) && (best === null || e.found > best.found)) best = { id: x.id, found: e.found };
  }
  return best?.id ?? null;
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
 * What the account holds of the statement, looked for at each end. `holderOnly`: none is told of an account whose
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
    const most = bounds.reduce((n, b) => n + b.found, 0);
    if (2 * most <= bounds.reduce((n, b) => n + b.covered, 0)) return nothing;
  }
  const held = [
    ...(await Promise.all(ends.map((end, i) => heldRows(x, end, stored[i]!, fps[i]!, currency)))),
    ...(await Promise.all(endsOf(a.inv).map((end) => heldInvRows(db, x, end, currency)))),
  ];
  const out: Evidence = { ...nothing };
  for (const h of held) {
    out.found += h.found;
    out.named += h.named;
    out.within += h.within;
    out.covered += h.covered;
  }
  return out;
}

// Each end is fingerprinted on its own, so a long file costs its ends per account: equal rows fall on one day.
const endsOf = <R>(rows: readonly R[]) => (rows.length <= 2 * edgeRows ? [rows] : [rows.slice(0, edgeRows), rows.slice(-edgeRows)]);

/** A statement's cash rows at each end, with their fingerprints under any account's key: made once for all accounts. */
interface Statement {
  ends: (readonly ParsedTxn[])[];
  prints: ((accountKey: string) => (number | null)[])[];
}

function statementOf(a: ParsedAccount): Statement {
  const ends = endsOf(a.txns);
  return { ends, prints: ends.map((end) => txnFingerprintsUnder(end)) };
}

/** A row whose payee or memo says what it was, beyond its date and amount. */
const saysWhat = (row: ParsedTxn) => normalizeFingerprintText(row.payee) !== "" || normalizeFingerprintText(row.memo) !== "";

/** The days a stored part of an account spans: of its imported rows, or of all when none was imported. */
function spanOf(stored: readonly { date: string; import_fp?: string | null }[]): { from: string; to: string } {
  const imported = stored.filter((s) => s.import_fp);
  const days = (imported.length > 0 ? imported : stored).map((s) => s.date).sort();
  return { from: days[0]!, to: days[days.length - 1]! };
}

const nothing: Evidence = { found: 0, named: 0, within: 0, covered: 0 };

/** What the account holds of one end of a brokerage statement: its records name their security. */
async function heldInvRows(db: DbHandle, x: Account, rows: readonly ParsedInvTxn[], currency: string): Promise<Evidence> {
  if (rows.length === 0) return nothing;
  const days = rows.map((r) => r.date).sort();
  const stored = await db.query<StoredInv & { id: number }>(
    "SELECT i.id, i.date, i.action, i.qty, i.amount, i.fitid, i.import_fp, s.name, s.symbol FROM inv_txns i JOIN securities s ON s.id = i.security_id WHERE i.account_id = ? AND i.date BETWEEN ? AND ?",
    [x.id, addDays(days[0]!, -nearDays), addDays(days[days.length - 1]!, nearDays)],
  );
  if (stored.length === 0) return nothing;
  const span = spanOf(stored);
  const used = new Set<number>();
  const out: Evidence = { ...nothing };
  for (const row of rows) {
    const amount = rescaleMinor(row.amount, currency, x.currency);
    const same = stored.find((s) => !used.has(s.id) && sameInvRow(s, row, amount));
    tally(out, row.date, span, same !== undefined);
    if (same === undefined) continue;
    used.add(same.id);
    out.found++;
    out.named++;
  }
  return out;
}

/** A stored cash row as the account match reads it. */
type StoredCash = Candidate & { memo: string | null };

/**
 * The account's cash rows near one end of a statement, read once for both looks at them: the days its imported rows
 * there span (all its rows, when none was imported), and the rows by day and amount. Null when it holds none there.
 */
interface StoredEnd {
  rows: StoredCash[];
  span: { from: string; to: string };
  byDay: Map<string, StoredCash[]>;
  /** Its imported rows by fingerprint, which finds a row whatever the user has tidied in it since. */
  byFp: Map<number, StoredCash>;
}

async function storedNear(db: DbHandle, x: Account, rows: readonly ParsedTxn[]): Promise<StoredEnd | null> {
  if (rows.length === 0) return null;
  const days = rows.map((r) => r.date).sort();
  const stored = await db.query<StoredCash>(
    "SELECT t.id, t.date, t.amount, t.import_fp, t.memo, p.name AS payee FROM transactions t LEFT JOIN payees p ON p.id = t.payee_id WHERE t.account_id = ? AND t.inv_id IS NULL AND t.date BETWEEN ? AND ?",
    [x.id, addDays(days[0]!, -nearDays), addDays(days[days.length - 1]!, nearDays)],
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
  return { rows: stored, span: spanOf(stored), byDay, byFp };
}

/**
 * Only the most the account may hold of one end of a statement (found) and the least it must (covered), told
 * before the rows are compared one by one: at most the rows of a stored row's day and amount are found, or of an
 * imported row's fingerprint (which finds it once the user has corrected its day or its amount), and the file's rows
 * strictly within the days are covered found or not. Its fingerprints, not any row of an imported row's day or
 * amount, so an account that shares everyday days and amounts with the statement costs no more than this look.
 */
function boundRows(x: Account, rows: readonly ParsedTxn[], stored: StoredEnd | null, fps: readonly (number | null)[], currency: string): Evidence {
  const out: Evidence = { ...nothing };
  if (stored === null) return out;
  for (const [i, row] of rows.entries()) {
    const amount = rescaleMinor(row.amount, currency, x.currency);
    const twin = fps[i] === null ? undefined : stored.byFp.get(fps[i]!);
    if (stored.byDay.has(`${row.date}|${amount}`) || (twin !== undefined && sameFingerprintRow(twin, row.date, amount))) out.found++;
    if (row.date > stored.span.from && row.date < stored.span.to) out.covered++;
  }
  return out;
}

/** What the account holds of one end of a statement, against the days its imported rows there span. */
async function heldRows(
  x: Account,
  rows: readonly ParsedTxn[],
  stored: StoredEnd | null,
  fps: readonly (number | null)[],
  currency: string,
): Promise<Evidence> {
  if (stored === null) return nothing;
  const { span, byDay, byFp } = stored;
  const out: Evidence = { ...nothing };
  const used = new Set<number>();
  for (const [i, row] of rows.entries()) {
    await turnEvery(i);
    const fp = fps[i]!;
    const amount = rescaleMinor(row.amount, currency, x.currency);
    const twin = fp === null ? undefined : byFp.get(fp);
    const byFingerprint = twin !== undefined && !used.has(twin.id) && sameFingerprintRow(twin, row.date, amount);
    const same = byFingerprint ? twin : byDay.get(`${row.date}|${amount}`)?.find((s) => !used.has(s.id) && samePayee(s, row));
    tally(out, row.date, span, same !== undefined);
    if (same === undefined) continue;
    used.add(same.id);
    out.found++;
    // The fingerprint holds the row's payee and memo as this account's import wrote them; once the account is
    // renamed, a bank that writes only a memo is found by it.
    if (byFingerprint ? saysWhat(row) : namesSamePayee(same, row) || namesSameMemo(same, row)) out.named++;
  }
  return out;
}

/**
 * The account a CSV file is proposed into: the one holding its rows (an overlap with an earlier download), else
 * `fallback` (the account the mapping card names) when it is of the file's currency, else an open account of that
 * currency, a checking one first, or a new one. A file that names no currency is in the books' base currency: an
 * OFX download that made an account in another currency draws no bank's CSV into it.
 */
export async function csvTargetOf(db: DbHandle, a: ParsedAccount, fallback: number | null): Promise<number | null> {
  const accounts = await listAccounts(db);
  const holder = await accountHoldingRows(db, a, accounts);
  if (holder !== null) return holder;
  const currency = a.currency ?? (await getBaseCurrency(db));
  const byDefault = accounts.find((x) => x.id === fallback);
  return byDefault !== undefined && byDefault.currency === currency ? fallback : csvAccountOf(accounts, currency);
}

/** The account a CSV of the currency is proposed into before its rows are compared: an open one of it, checking first. */
export function csvAccountOf(accounts: readonly Account[], currency: string): number | null {
  const open = accounts.filter((x) => !x.closed && x.type !== "investment" && x.currency === currency);
  return (open.find((x) => x.type === "checking") ?? open[0])?.id ?? null;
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
