// The preview of an import: each account of the file paired with an existing
// account (or one to create), rules applied, fingerprints given, and every row
// classed as new, duplicate, possible duplicate or the other side of a transfer
// in the same file. Read only. File amounts are rescaled to the target account's
// digits before they meet stored amounts, so a re-import into a JPY or KWD
// account still finds its duplicates.
import type { DbHandle } from "../core/db/db";
import { importKeys, listAccounts, type Account } from "../books/accounts";
import { rescaleMinor } from "../money/currency";
import { addDays, daysBetween } from "../money/dates";
import { assignFingerprints, fingerprintAssigner, invFingerprintKey, rememberedFingerprints, txnFingerprintKey } from "./fingerprint";
import {
  statementIdentity, type ImportPreview, type ImportPreviewRow, type ParsedAccount, type ParsedImport, type ParsedInvTxn, type ParsedTxn,
  type PreviewAccount,
} from "./model";
import { holdImportTexts } from "./importTexts";
import { applyRules, loadRules } from "./rules";
import { nearDays, sameFingerprintRow, sameInvRow, samePayee, type Candidate, type StoredInv } from "./sameRow";
import { TransferBook } from "./transfers";
import { turnEvery } from "./yielding";

export const largeModeRows = 20_000;
const blockSize = 500;

/**
 * The name of an account the commit will create: the file's, unless an existing account (or another new account
 * of the file) already has it; then with its currency, then numbered. A statement shown as going to a new account
 * goes to one, never into an existing account of its name whose rows it was not compared with.
 */
function newAccountName(wanted: string, a: ParsedAccount, existing: readonly Account[], given: Map<string, string>): string {
  const identity = statementIdentity(a);
  const free = (name: string) => {
    const key = name.toLowerCase();
    const other = given.get(key);
    if (other !== undefined) return other === identity;
    return existing.every((x) => x.name.toLowerCase() !== key);
  };
  let name = wanted;
  if (!free(name) && a.currency) name = `${wanted} (${a.currency})`;
  for (let n = 2; !free(name); n++) name = `${wanted} ${n}`;
  given.set(name.toLowerCase(), identity);
  return name;
}

interface Candidates {
  large: boolean;
  byAmount: Map<number, Candidate[]>;
  byFitid: Map<string, Candidate>;
  byFp: Map<string, Candidate>;
}

async function loadCandidates(
  db: DbHandle,
  targetId: number | null,
  rows: readonly ParsedTxn[],
  fps: readonly (string | null)[],
  ids: readonly (string | undefined)[],
): Promise<Candidates> {
  const c: Candidates = { large: false, byAmount: new Map(), byFitid: new Map(), byFp: new Map() };
  if (targetId === null) return c;
  const count = await db.get<{ c: number }>(
    "SELECT COUNT(*) AS c FROM transactions WHERE account_id = ? AND inv_id IS NULL",
    [targetId],
  );
  c.large = rows.length >= largeModeRows || Number(count?.c ?? 0) >= largeModeRows;
  if (!c.large) {
    const stored = await db.query<Candidate>(
      "SELECT t.id, t.date, t.amount, t.fitid, t.import_fp, p.name AS payee FROM transactions t LEFT JOIN payees p ON p.id = t.payee_id WHERE t.account_id = ? AND t.inv_id IS NULL",
      [targetId],
    );
    stored.sort((a, b) => (a.date < b.date ? -1 : a.date > b.date ? 1 : a.id - b.id));
    for (const s of stored) {
      const list = c.byAmount.get(s.amount);
      if (list) list.push(s);
      else c.byAmount.set(s.amount, [s]);
      if (s.fitid) c.byFitid.set(s.fitid, s);
      if (s.import_fp) c.byFp.set(s.import_fp, s);
    }
    return c;
  }
  for (let start = 0; start < rows.length; start += blockSize) {
    const block: string[] = [];
    let from = "";
    let to = "";
    for (let i = start; i < Math.min(start + blockSize, rows.length); i++) {
      const fp = fps[i];
      if (!fp) continue;
      block.push(fp);
      const d = rows[i]!.date;
      if (from === "" || d < from) from = d;
      if (to === "" || d > to) to = d;
    }
    if (block.length === 0) continue;
    // As wide as the near-match window, so a stored row whose date the user corrected by a few days is found
    // here as it is in the staged import.
    const found = await db.query<Candidate>(
      `SELECT import_fp, id, date, amount FROM transactions WHERE account_id = ? AND date BETWEEN ? AND ? AND import_fp IN (${block.map(() => "?").join(",")})`,
      [targetId, addDays(from, -nearDays), addDays(to, nearDays), ...block],
    );
    for (const s of found) c.byFp.set(s.import_fp!, s);
  }
  const fitids = ids.flatMap((id) => (id ? [id] : []));
  for (let start = 0; start < fitids.length; start += blockSize) {
    const block = fitids.slice(start, start + blockSize);
    const found = await db.query<Candidate>(
      `SELECT fitid, id FROM transactions WHERE account_id = ? AND fitid IN (${block.map(() => "?").join(",")})`,
      [targetId, ...block],
    );
    for (const s of found) c.byFitid.set(s.fitid!, s);
  }
  return c;
}

/**
 * The fingerprints of a long file's rows: those the worker that read them gave under this key, else made
 * here a block at a time so the page keeps answering.
 */
async function fingerprintsOf(key: string, rows: readonly ParsedTxn[]): Promise<readonly (string | null)[]> {
  const known = rememberedFingerprints(rows, key);
  if (known !== undefined) return known;
  const next = fingerprintAssigner(key, txnFingerprintKey);
  const out: (string | null)[] = [];
  for (const [i, row] of rows.entries()) {
    await turnEvery(i);
    out.push(next(row));
  }
  return out;
}

/** The bank transaction id each row of one statement is imported under, and the notes of ids it repeats. */
interface StatementIds {
  ids: (string | undefined)[];
  notes: Map<number, string>;
}

/**
 * Bank transaction ids of one statement. A card issuer may write a fee under its purchase's id; both rows are
 * real, so a later row with an id already used gets one of its own, made from the id and its place among the
 * rows that share it. The same file read again gives the same ids, so a re-import finds them; they are made
 * before stored rows are looked up by id, so a long statement finds them too. The ids of a long statement are
 * gathered a slice at a time, so the page keeps answering.
 */
async function statementIds(rows: readonly ParsedTxn[]): Promise<StatementIds> {
  const inFile = new Set<string>();
  for (const [i, r] of rows.entries()) {
    await turnEvery(i);
    if (r.fitid) inFile.add(r.fitid);
  }
  const taken = new Set<string>();
  const out: StatementIds = { ids: [], notes: new Map() };
  for (const [i, r] of rows.entries()) {
    await turnEvery(i);
    const id = r.fitid || undefined;
    if (id === undefined || !taken.has(id)) {
      if (id !== undefined) taken.add(id);
      out.ids.push(id);
      continue;
    }
    let own = id;
    for (let n = 2; taken.has(own) || inFile.has(own); n++) own = `${id}#${n}`;
    taken.add(own);
    out.ids.push(own);
    out.notes.set(i, `Bank transaction id ${id} is repeated on ${r.date}: this row is imported too, as ${own}`);
  }
  return out;
}

type Classified = Pick<ImportPreviewRow, "status" | "include" | "note">;

function classify(item: ParsedTxn, amount: number, c: Candidates, used: Set<number>): Classified {
  const fp = item.importFp ? c.byFp.get(item.importFp) : undefined;
  if (fp && sameFingerprintRow(fp, item.date, amount)) {
    used.add(fp.id);
    return { status: "duplicate", include: false, note: "Same import fingerprint" };
  }
  const fit = item.fitid ? c.byFitid.get(item.fitid) : undefined;
  if (fit) {
    used.add(fit.id);
    return { status: "duplicate", include: false, note: "Same bank transaction id" };
  }
  if (c.large) return { status: "new", include: true };
  const same = c.byAmount.get(amount) ?? [];
  const exact = same.find((s) => !used.has(s.id) && s.date === item.date && samePayee(s, item));
  if (exact) {
    used.add(exact.id);
    return { status: "duplicate", include: false, note: "Same date, amount and payee" };
  }
  const near = same.find((s) => !used.has(s.id) && Math.abs(daysBetween(s.date, item.date)) <= nearDays);
  if (near) {
    used.add(near.id);
    return { status: "possible", include: false, note: `Looks like ${near.date} ${near.payee ?? ""}`.trim() };
  }
  return { status: "new", include: true };
}

/**
 * `earlier`: the fingerprints and bank ids ("fp:…", "id:…") of the account's rows in earlier statements of the
 * file, to which this statement's are added: a row an earlier statement holds is that row again.
 */
async function previewInvestments(
  db: DbHandle,
  targetId: number | null,
  key: string,
  rows: readonly ParsedInvTxn[],
  earlier: Set<string>,
  toTarget: (amount: number) => number,
): Promise<ImportPreviewRow<ParsedInvTxn>[]> {
  const stored =
    targetId === null || rows.length === 0
      ? []
      : await db.query<StoredInv>(
          "SELECT i.date, i.action, i.qty, i.amount, i.fitid, i.import_fp, s.name, s.symbol FROM inv_txns i JOIN securities s ON s.id = i.security_id WHERE i.account_id = ?",
          [targetId],
        );
  const fps = new Set(stored.flatMap((s) => (s.import_fp ? [s.import_fp] : [])));
  const fitids = new Set(stored.flatMap((s) => (s.fitid ? [s.fitid] : [])));
  const given = assignFingerprints(key, rows, invFingerprintKey);
  const mine = [...given.flatMap((fp) => (fp ? [`fp:${fp}`] : [])), ...rows.flatMap((r) => (r.fitid ? [`id:${r.fitid}`] : []))];
  const out = rows.map((row, i): ImportPreviewRow<ParsedInvTxn> => {
    const item: ParsedInvTxn = { ...row };
    const fp = given[i];
    if (fp) item.importFp = fp;
    else delete item.importFp;
    const duplicate =
      (fp !== null && fp !== undefined && (fps.has(fp) || earlier.has(`fp:${fp}`))) ||
      (row.fitid !== undefined && (fitids.has(row.fitid) || earlier.has(`id:${row.fitid}`))) ||
      stored.some((s) => sameInvRow(s, row, toTarget(row.amount)));
    return duplicate ? { item, status: "duplicate", include: false } : { item, status: "new", include: true };
  });
  for (const m of mine) earlier.add(m);
  return out;
}

export async function previewImport(db: DbHandle, parsed: ParsedImport, targets: ReadonlyArray<number | null | undefined> = []): Promise<ImportPreview> {
  // Files were held to it as they were read; a Quicken database or a bank's download is held here.
  holdImportTexts(parsed);
  const accounts = await listAccounts(db);
  const rules = await loadRules(db);
  const keys = await importKeys(db);
  const byId = new Map(accounts.map((a) => [a.id, a]));
  const given = new Map<string, string>();
  const plan = parsed.accounts.map((source, i) => {
    const target = byId.get(targets[i] ?? -1);
    const name = target?.name ?? newAccountName(source.name ?? "Imported", source, accounts, given);
    const identity = target ? `id:${target.id}` : `new:${name.toLowerCase()}`;
    return { source, target, name, identity };
  });
  // A transfer names an account: one of the file's (by its name in the file or the
  // name it will carry), else an existing one, else one the commit will create.
  const byFileName = new Map<string, string>();
  for (const p of plan) byFileName.set(p.name.toLowerCase(), p.identity);
  for (const p of plan) if (p.source.name !== undefined) byFileName.set(p.source.name.toLowerCase(), p.identity);
  const byExisting = new Map(accounts.map((a) => [a.name.toLowerCase(), `id:${a.id}`]));
  const resolve = (name: string) => {
    const key = name.toLowerCase();
    return byFileName.get(key) ?? byExisting.get(key) ?? `new:${key}`;
  };
  const transfers = new TransferBook(resolve);
  const out: PreviewAccount[] = [];
  const notes: string[] = [];
  const idsOfAccount = new Map<string, Set<string>>();
  const invOfAccount = new Map<string, Set<string>>();
  for (const { source, target, name, identity } of plan) {
    // Fingerprinted as the account's earlier imports were, under the name it had then, whatever it is called now.
    const key = (target && keys.get(target.id)) || name.toLowerCase();
    const fileCurrency = source.currency ?? "USD";
    const targetCurrency = target?.currency ?? fileCurrency;
    const fps = await fingerprintsOf(key, source.txns);
    const ids = await statementIds(source.txns);
    const candidates = await loadCandidates(db, target?.id ?? null, source.txns, fps, ids.ids);
    const used = new Set<number>();
    const own = { identity, displayName: name };
    const txns: ImportPreviewRow<ParsedTxn>[] = [];
    // Statements of one account in one file (an overlapping download) repeat each other's rows under the same
    // bank ids: a row an earlier statement of the account already holds is that row again.
    const earlier = idsOfAccount.get(identity) ?? new Set<string>();
    idsOfAccount.set(identity, earlier);
    for (const [i, row] of source.txns.entries()) {
      await turnEvery(i);
      const ruled = rules.length > 0 ? applyRules(rules, row) : null;
      const item: ParsedTxn = { ...(ruled ?? row) };
      const fp = fps[i];
      if (fp) item.importFp = fp;
      else delete item.importFp;
      const id = ids.ids[i];
      if (id !== undefined) item.fitid = id;
      const repeated = ids.notes.get(i);
      const preview: ImportPreviewRow<ParsedTxn> = { item, status: "new", include: true };
      txns.push(preview);
      if (transfers.mirror(own, preview)) continue;
      if (id !== undefined && earlier.has(id))
        Object.assign(preview, { status: "duplicate", include: false, note: "Same bank transaction id as an earlier statement in this file" });
      else Object.assign(preview, classify(item, rescaleMinor(item.amount, fileCurrency, targetCurrency), candidates, used));
      if (repeated !== undefined && preview.note === undefined) {
        preview.note = repeated;
        notes.push(repeated);
      }
      if (ruled && preview.note === undefined) preview.note = "Categorised by a rule";
      transfers.register(own, preview);
    }
    for (const id of ids.ids) if (id !== undefined) earlier.add(id);
    const invEarlier = invOfAccount.get(identity) ?? new Set<string>();
    invOfAccount.set(identity, invEarlier);
    const inv = await previewInvestments(db, target?.id ?? null, key, source.inv, invEarlier, (amount) => rescaleMinor(amount, fileCurrency, targetCurrency));
    out.push({ source, targetId: target?.id ?? null, name, type: source.type ?? "checking", txns, inv });
  }
  transfers.noteUnpaired(new Set(plan.map((p) => p.identity)));
  const cards = oneCardPerAccount(out, plan.map((p) => p.identity));
  return notes.length > 0 ? { parsed, accounts: cards, notes } : { parsed, accounts: cards };
}

/** The target of each of the file's statements once the preview's account `index` is pointed at `target`. */
export function retargeted(preview: ImportPreview, index: number, target: number | null): Array<number | null> {
  const out: Array<number | null> = preview.parsed.accounts.map(() => null);
  preview.accounts.forEach((a, i) => {
    for (const s of a.statements ?? [i]) out[s] = i === index ? target : a.targetId;
  });
  return out;
}

/**
 * The statements of one account in a file (a bank's download of a month's statements, each its own) as one
 * account of the preview, as the commit writes them to one account: their rows in file order, each with the
 * status it was given beside the statements before it, and the latest statement's balance and holdings. Only
 * statements of one name gather, so a transfer naming either finds it.
 */
function oneCardPerAccount(out: PreviewAccount[], identities: readonly string[]): PreviewAccount[] {
  const groups = new Map<string, number[]>();
  out.forEach((a, i) => {
    const key = `${identities[i]}\u0000${(a.source.name ?? "").toLowerCase()}`;
    groups.set(key, [...(groups.get(key) ?? []), i]);
  });
  if (groups.size === out.length) return out;
  return [...groups.values()].map((statements) => {
    const all = statements.map((i) => out[i]!);
    const first = all[0]!;
    const dated = all.filter((a) => a.source.balance !== undefined);
    const latest = dated.reduce<PreviewAccount | undefined>((l, a) => (l === undefined || a.source.balance!.date >= l.source.balance!.date ? a : l), undefined);
    const held = all.filter((a) => a.source.holdings !== undefined);
    const source: ParsedAccount = {
      ...first.source,
      txns: all.flatMap((a) => a.source.txns),
      inv: all.flatMap((a) => a.source.inv),
      balance: latest?.source.balance,
      holdings: (held.length > 0 ? (latest?.source.holdings ?? held[held.length - 1]!.source.holdings) : undefined),
    };
    return { ...first, source, txns: all.flatMap((a) => a.txns), inv: all.flatMap((a) => a.inv), statements };
  });
}

/**
 * A preview read again as the books changed, with what the user chose by hand in the one shown: a row keeps
 * its tick while its status stands (one that became a duplicate, or new again, takes its status's default),
 * and an account still to be created keeps the name and type typed for it. `read` is the shown preview as it
 * was read, before any choice.
 */
export function keptChoices(next: ImportPreview, shown: ImportPreview, read: ImportPreview): ImportPreview {
  const rows = new Map<ParsedTxn | ParsedInvTxn, ImportPreviewRow>();
  for (const a of shown.accounts) {
    a.txns.forEach((r, j) => rows.set(a.source.txns[j]!, r));
    a.inv.forEach((r, j) => rows.set(a.source.inv[j]!, r));
  }
  const kept = <T extends ParsedTxn | ParsedInvTxn>(from: readonly T[], r: ImportPreviewRow<T>, j: number): ImportPreviewRow<T> => {
    const was = rows.get(from[j]!);
    return was !== undefined && was.status === r.status && was.include !== r.include ? { ...r, include: was.include } : r;
  };
  const first = (a: PreviewAccount, i: number) => (a.statements ?? [i])[0];
  const typed = (p: ImportPreview, s: number | undefined) => p.accounts.find((a, i) => first(a, i) === s && a.targetId === null);
  return {
    ...next,
    accounts: next.accounts.map((a, i) => {
      const out = { ...a, txns: a.txns.map((r, j) => kept(a.source.txns, r, j)), inv: a.inv.map((r, j) => kept(a.source.inv, r, j)) };
      const was = typed(shown, first(a, i));
      const base = typed(read, first(a, i));
      if (a.targetId === null && was && base) {
        if (was.name !== base.name) out.name = was.name;
        if (was.type !== base.type) out.type = was.type;
      }
      return out;
    }),
  };
}
