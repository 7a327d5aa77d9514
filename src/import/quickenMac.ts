// The Quicken for Mac reader: a Core Data store read into the import model of
// format "quicken-mac". It sees the file only through one query function, asks
// only for tables and columns the file has, and only reads. A record with a
// value it cannot read (a date out of range, a number that is text) is skipped
// and counted in a warning; only a file that is not Quicken's fails whole.
import type { Row } from "../core/db/driver";
import { toMinor } from "../money/currency";
import { compact, newParsedAccount, newParsedImport, type ParsedAccount, type ParsedImport, type ParsedInvTxn, type ParsedSplit, type ParsedTxn } from "./model";
import { readQuickenTags, QuickenSchema, type CategoryNode, type QuickenQuery, type QuickenTags } from "./quickenSchema";
import {
  UnreadableValue,
  coreDataDate,
  keyValue,
  numberValue,
  quickenAccountType,
  quickenInvestmentAction,
  reconcileStatus,
  roundTo6,
  skippedWarning,
  trimmedText,
  undatedWarning,
  unreadableWarning,
  unresolvedWarning,
} from "./quickenValues";

export type { QuickenQuery } from "./quickenSchema";

interface Account {
  parsed: ParsedAccount;
  name: string;
  currency: string | undefined;
}
interface Security {
  name: string;
  symbol: string | undefined;
}
interface Position {
  account: number | undefined;
  security: number | undefined;
}
interface Entry {
  row: Row;
  pk: number;
  quickenId: string | undefined;
  transfer: string | undefined;
}
interface Txn {
  row: Row;
  pk: number;
  account: number;
  entries: Entry[];
}
interface Reduction {
  opening: number;
  qty: number;
}

const digits = /^[0-9]+$/;

class Reader {
  readonly out = newParsedImport("quicken-mac");
  accounts = new Map<number, Account>();
  accountByLowerName = new Map<string, Account>();
  tags!: QuickenTags;
  payees = new Map<number, string>();
  securities = new Map<number, Security>();
  positions = new Map<number, Position>();
  entryByQuickenId = new Map<string, Entry>();
  /** The account (Z_PK) of the transaction that holds each entry, by the entry's ZQUICKENID. */
  accountOfEntry = new Map<string, number>();
  txns: Txn[] = [];
  txnByPk = new Map<number, Txn>();
  reductions = new Map<number, Reduction[]>();
  crossAmount = new Map<number, { amount: number; status: string }>();
  skip = new Set<number>();
  skipped = 0;
  unresolved = 0;
  undated = 0;
  unreadable = 0;

  constructor(readonly s: QuickenSchema) {}

  /** Runs `read` for one record; a value it cannot read skips the record. */
  record(read: () => void): void {
    try {
      read();
    } catch (e) {
      if (!(e instanceof UnreadableValue)) throw e;
      this.unreadable++;
    }
  }

  minor(value: Row[string] | undefined, currency: string | undefined): number {
    return toMinor(numberValue(value), currency ?? "USD");
  }

  async readAccounts(): Promise<void> {
    const s = this.s;
    const rows = await s.query(
      `SELECT a.Z_PK, a.ZNAME, ${s.refs("ZACCOUNT", "a", ["ZTYPENAME", "ZCURRENCY", "ZGUID"])} FROM ${s.from("ZACCOUNT", "a")} ` +
        `WHERE ${s.live("ZACCOUNT", "a")} ORDER BY a.ZNAME`,
    );
    for (const r of rows) {
      const pk = keyValue(r.Z_PK);
      if (pk === undefined) continue;
      const name = trimmedText(r.ZNAME) ?? `Account ${pk}`;
      const currency = trimmedText(r.ZCURRENCY)?.toUpperCase();
      const parsed = newParsedAccount(
        compact({ name, type: quickenAccountType(trimmedText(r.ZTYPENAME)), currency, externalId: `qm:${trimmedText(r.ZGUID) ?? pk}` }),
      );
      const account = { parsed, name, currency };
      this.accounts.set(pk, account);
      if (!this.accountByLowerName.has(name.toLowerCase())) this.accountByLowerName.set(name.toLowerCase(), account);
      this.out.accounts.push(parsed);
    }
  }

  async readSecuritiesAndPrices(): Promise<void> {
    const s = this.s;
    if (s.hasTable("ZUSERPAYEE"))
      for (const r of await s.query(`SELECT p.Z_PK, ${s.ref("ZUSERPAYEE", "p", "ZNAME")} FROM ${s.from("ZUSERPAYEE", "p")}`)) {
        const pk = keyValue(r.Z_PK);
        const name = trimmedText(r.ZNAME);
        if (pk !== undefined && name !== undefined) this.payees.set(pk, name);
      }
    if (s.hasTable("ZSECURITY"))
      for (const r of await s.query(
        `SELECT c.Z_PK, ${s.refs("ZSECURITY", "c", ["ZNAME", "ZTICKER"])} FROM ${s.from("ZSECURITY", "c")} WHERE ${s.live("ZSECURITY", "c")}`,
      )) {
        const pk = keyValue(r.Z_PK);
        if (pk === undefined) continue;
        const symbol = trimmedText(r.ZTICKER);
        const security = { name: trimmedText(r.ZNAME) ?? symbol ?? `Security ${pk}`, symbol };
        this.securities.set(pk, security);
        this.out.securities.push(compact({ ...security }));
      }
    if (s.has("ZPOSITION", "ZACCOUNT") && s.has("ZPOSITION", "ZSECURITY"))
      for (const r of await s.query(`SELECT o.Z_PK, o.ZACCOUNT, o.ZSECURITY FROM ${s.from("ZPOSITION", "o")}`)) {
        const pk = keyValue(r.Z_PK);
        if (pk !== undefined) this.positions.set(pk, { account: keyValue(r.ZACCOUNT), security: keyValue(r.ZSECURITY) });
      }
    if (["ZSECURITY", "ZQUOTEDATE", "ZCLOSINGPRICE"].every((c) => s.has("ZSECURITYQUOTE", c)))
      for (const r of await s.query(
        `SELECT q.ZSECURITY, q.ZQUOTEDATE, q.ZCLOSINGPRICE FROM ${s.from("ZSECURITYQUOTE", "q")} ` +
          `WHERE ${s.live("ZSECURITYQUOTE", "q")} AND q.ZCLOSINGPRICE > 0`,
      )) {
        const security = this.securities.get(keyValue(r.ZSECURITY) ?? NaN);
        if (!security || r.ZQUOTEDATE === null) continue;
        this.record(() => {
          this.out.prices.push({ security: security.name, date: coreDataDate(numberValue(r.ZQUOTEDATE)), price: numberValue(r.ZCLOSINGPRICE) });
        });
      }
  }

  async readEntriesAndTransactions(): Promise<void> {
    const s = this.s;
    const byParent = new Map<number, Entry[]>();
    if (s.hasTable("ZCASHFLOWTRANSACTIONENTRY")) {
      const t = "ZCASHFLOWTRANSACTIONENTRY";
      const order = s.has(t, "ZSEQUENCENUMBER") ? "e.ZPARENT, e.ZSEQUENCENUMBER, e.Z_PK" : "e.ZPARENT, e.Z_PK";
      for (const r of await s.query(
        `SELECT e.Z_PK, e.ZPARENT, e.ZAMOUNT, ${s.refs(t, "e", ["ZQUICKENID", "ZCATEGORYTAG", "ZNOTE", "ZTRANSFER"])} ` +
          `FROM ${s.from(t, "e")} WHERE ${s.live(t, "e")} ORDER BY ${order}`,
      )) {
        const pk = keyValue(r.Z_PK);
        const parent = keyValue(r.ZPARENT);
        if (pk === undefined || parent === undefined) continue;
        const entry: Entry = { row: r, pk, quickenId: trimmedText(r.ZQUICKENID), transfer: trimmedText(r.ZTRANSFER) };
        const list = byParent.get(parent);
        if (list) list.push(entry);
        else byParent.set(parent, [entry]);
      }
    }
    const t = "ZTRANSACTION";
    const dates = ["ZENTEREDDATE", "ZPOSTEDDATE"].filter((c) => s.has(t, c)).map((c) => `t.${c}`);
    const order = dates.length > 0 ? `COALESCE(${[...dates, "0"].join(", ")}), t.Z_PK` : "t.Z_PK";
    const columns = [
      "Z_ENT", "ZENTEREDDATE", "ZPOSTEDDATE", "ZCHECKNUMBER", "ZUSERPAYEE", "ZNOTE", "ZRECONCILESTATUS", "ZPOSITION", "ZUNITS",
      "ZAMOUNT", "ZCOMMISSION", "ZNUMERATOR", "ZDENOMINATOR", "ZTARGETACCOUNT", "ZSENDACCOUNT", "ZEXCLUDEFROMREPORTS",
    ];
    const rows = await s.query(
      `SELECT t.Z_PK, t.ZACCOUNT, ${s.refs(t, "t", columns)} FROM ${s.from(t, "t")} WHERE ${s.live(t, "t")} ` +
        `AND t.ZACCOUNT IS NOT NULL AND (${s.entityFilter(t, "CashFlowTransaction")} OR ${s.entityFilter(t, "InvestmentTransaction")}) ` +
        `ORDER BY ${order}`,
    );
    for (const r of rows) {
      const pk = keyValue(r.Z_PK);
      const account = keyValue(r.ZACCOUNT);
      if (pk === undefined || account === undefined) continue;
      const txn: Txn = { row: r, pk, account, entries: byParent.get(pk) ?? [] };
      this.txns.push(txn);
      this.txnByPk.set(pk, txn);
      for (const e of txn.entries) {
        if (e.quickenId === undefined) continue;
        this.accountOfEntry.set(e.quickenId, account);
        this.entryByQuickenId.set(e.quickenId, e);
      }
    }
  }

  async readLotReductions(): Promise<void> {
    const s = this.s;
    const t = "ZLOTMOD";
    if (!["ZLOT", "ZTRANSACTION", "ZBEFOREUNITS", "ZAFTERUNITS"].every((c) => s.has(t, c))) return;
    const order = s.has(t, "ZTRANSACTIONDATE") ? "m.ZLOT, m.ZTRANSACTIONDATE, m.Z_PK" : "m.ZLOT, m.Z_PK";
    const opening = new Map<number, number>();
    for (const r of await s.query(
      `SELECT m.Z_PK, m.ZLOT, m.ZTRANSACTION, m.ZBEFOREUNITS, m.ZAFTERUNITS FROM ${s.from(t, "m")} WHERE ${s.live(t, "m")} ORDER BY ${order}`,
    )) {
      const lot = keyValue(r.ZLOT);
      const txn = keyValue(r.ZTRANSACTION);
      if (lot === undefined || txn === undefined) continue;
      const first = opening.get(lot);
      if (first === undefined) {
        opening.set(lot, txn);
        continue;
      }
      this.record(() => {
        const reduced = numberValue(r.ZBEFOREUNITS) - numberValue(r.ZAFTERUNITS);
        if (reduced <= 1e-9 || txn === first) return;
        const list = this.reductions.get(txn);
        const reduction = { opening: first, qty: roundTo6(reduced) };
        if (list) list.push(reduction);
        else this.reductions.set(txn, [reduction]);
      });
    }
  }

  /** A transfer between accounts of two currencies is imported once, on the side with more entries. */
  pairCrossCurrency(): void {
    for (const txn of this.txns) {
      for (const entry of txn.entries) {
        if (!entry.transfer || !digits.test(entry.transfer)) continue;
        const other = this.entryByQuickenId.get(entry.transfer);
        if (!other || other === entry) continue;
        const otherTxn = this.txnByPk.get(keyValue(other.row.ZPARENT) ?? NaN);
        if (!otherTxn) continue;
        const mine = this.accounts.get(txn.account)?.currency;
        const theirs = this.accounts.get(otherTxn.account)?.currency;
        if (!mine || !theirs || mine === theirs) continue;
        const keepMine =
          txn.entries.length !== otherTxn.entries.length ? txn.entries.length > otherTxn.entries.length : txn.pk < otherTxn.pk;
        const [keeper, given, givenTxn] = keepMine ? [entry, other, otherTxn] : [other, entry, txn];
        this.record(() => {
          this.crossAmount.set(keeper.pk, {
            amount: this.minor(given.row.ZAMOUNT, this.accounts.get(givenTxn.account)?.currency),
            status: reconcileStatus(givenTxn.row.ZRECONCILESTATUS),
          });
          if (givenTxn.entries.length === 1) this.skip.add(givenTxn.pk);
        });
      }
    }
  }

  transferTarget(entry: Entry, txn: Txn, category: CategoryNode | undefined): string | undefined {
    const transfer = entry.transfer;
    if (transfer && digits.test(transfer) && this.accountOfEntry.has(transfer))
      return this.accounts.get(this.accountOfEntry.get(transfer)!)?.name;
    if (transfer && !digits.test(transfer)) {
      const named = this.accountByLowerName.get(transfer.toLowerCase());
      if (named) return named.name;
    }
    if (transfer || (txn.entries.length === 1 && (!category || category.system))) {
      for (const column of [txn.row.ZTARGETACCOUNT, txn.row.ZSENDACCOUNT]) {
        const id = keyValue(column);
        if (id === undefined || id === txn.account) continue;
        const account = this.accounts.get(id);
        if (account) return account.name;
      }
      if (transfer) this.unresolved++;
    }
    return undefined;
  }

  category(entry: Entry | undefined): CategoryNode | undefined {
    const id = entry ? keyValue(entry.row.ZCATEGORYTAG) : undefined;
    return id === undefined ? undefined : this.tags.categories.get(id);
  }

  rows(): void {
    const invEnt = this.s.has("ZTRANSACTION", "Z_ENT") ? this.s.entity("InvestmentTransaction") : undefined;
    for (const txn of this.txns) {
      const account = this.accounts.get(txn.account);
      if (!account) {
        this.skipped++;
        continue;
      }
      if (this.skip.has(txn.pk)) continue;
      // Counted only once the record is read whole, so a skipped one adds nothing.
      let undated = false;
      this.record(() => {
        const r = txn.row;
        const when = r.ZENTEREDDATE ?? r.ZPOSTEDDATE;
        undated = when === null || when === undefined;
        const date = coreDataDate(undated ? 0 : numberValue(when));
        const position = this.positions.get(keyValue(r.ZPOSITION) ?? NaN);
        const investment = position !== undefined || (invEnt !== undefined && keyValue(r.Z_ENT) === invEnt);
        const security = position ? this.securities.get(position.security ?? NaN) : undefined;
        if (investment && position && security) account.parsed.inv.push(this.invTxn(txn, account, date, security));
        else if (investment && !position && txn.entries.length === 0) {
          this.skipped++;
          undated = false;
        } else account.parsed.txns.push(this.cashTxn(txn, account, date));
      });
      if (undated) this.undated++;
    }
  }

  invTxn(txn: Txn, account: Account, date: string, security: Security): ParsedInvTxn {
    const r = txn.row;
    const currency = account.currency;
    const category = this.category(txn.entries[0]);
    let amount = 0;
    for (const e of txn.entries) amount += this.minor(e.row.ZAMOUNT, currency);
    if (txn.entries.length === 0) amount = this.minor(r.ZAMOUNT, currency);
    const numerator = numberValue(r.ZNUMERATOR);
    const denominator = numberValue(r.ZDENOMINATOR);
    const ratio = numerator !== 0 && denominator !== 0 ? numerator / denominator : 0;
    const units = numberValue(r.ZUNITS);
    const action = quickenInvestmentAction(category?.ownName, units, amount, ratio !== 0);
    const picks = action === "sell" || action === "shrsout" ? this.reductions.get(txn.pk) : undefined;
    return compact({
      date,
      action,
      security: security.name,
      symbol: security.symbol,
      qty: action === "split" ? ratio || 1 : action === "div" || action === "retcap" ? undefined : Math.abs(units),
      amount: Math.abs(amount),
      fee: Math.abs(this.minor(r.ZCOMMISSION, currency)),
      memo: trimmedText(r.ZNOTE),
      fitid: `qm:${txn.pk}`,
      incomeCategory: (action === "div" || action === "reinv") && category && !category.system ? category.path : undefined,
      lotPicks: picks?.map((p) => ({ lotFitid: `qm:${p.opening}`, qty: p.qty })),
    });
  }

  cashTxn(txn: Txn, account: Account, date: string): ParsedTxn {
    const r = txn.row;
    const splits: ParsedSplit[] = [];
    const tags: string[] = [];
    let counterStatus: string | undefined;
    for (const e of txn.entries) {
      const category = this.category(e);
      const transfer = this.transferTarget(e, txn, category);
      const cross = this.crossAmount.get(e.pk);
      if (cross && counterStatus === undefined) counterStatus = cross.status;
      splits.push(
        compact({
          amount: this.minor(e.row.ZAMOUNT, account.currency),
          memo: trimmedText(e.row.ZNOTE),
          transfer,
          category: transfer === undefined && category && !category.system ? category.path : undefined,
          transferAmount: cross?.amount,
        }),
      );
      for (const tag of this.tags.entryTags.get(e.pk) ?? []) if (!tags.includes(tag)) tags.push(tag);
    }
    if (numberValue(r.ZEXCLUDEFROMREPORTS) !== 0) tags.push("Excluded from reports");
    let amount = 0;
    for (const split of splits) amount += split.amount;
    if (splits.length === 0) amount = this.minor(r.ZAMOUNT, account.currency);
    const memo = trimmedText(r.ZNOTE);
    const only = splits.length === 1 ? splits[0] : undefined;
    return compact({
      date,
      amount,
      payee: this.payees.get(keyValue(r.ZUSERPAYEE) ?? NaN),
      memo: memo ?? only?.memo,
      num: trimmedText(r.ZCHECKNUMBER),
      status: reconcileStatus(r.ZRECONCILESTATUS),
      category: only?.category,
      transfer: only?.transfer,
      transferAmount: only?.transferAmount,
      splits: splits.length > 1 ? splits : undefined,
      tags: tags.length > 0 ? tags : undefined,
      fitid: `qm:${txn.pk}`,
      counterStatus,
    });
  }

  async readHoldings(): Promise<void> {
    const s = this.s;
    if (!s.has("ZLOT", "ZPOSITION") || !s.has("ZLOT", "ZLATESTUNITS")) return;
    for (const r of await s.query(`SELECT l.ZPOSITION, l.ZLATESTUNITS FROM ${s.from("ZLOT", "l")} WHERE ${s.live("ZLOT", "l")}`)) {
      const position = this.positions.get(keyValue(r.ZPOSITION) ?? NaN);
      const account = position ? this.accounts.get(position.account ?? NaN) : undefined;
      const security = position ? this.securities.get(position.security ?? NaN) : undefined;
      if (!account || !security) continue;
      this.record(() => {
        const units = numberValue(r.ZLATESTUNITS);
        const holdings = (account.parsed.holdings ??= []);
        let holding = holdings.find((h) => h.security === security.name);
        if (!holding) holdings.push((holding = compact({ security: security.name, symbol: security.symbol, qty: 0 })));
        holding.qty = roundTo6(holding.qty + units);
      });
    }
    for (const account of this.out.accounts) {
      if (!account.holdings) continue;
      account.holdings = account.holdings.filter((h) => Math.abs(h.qty) > 1e-9);
      if (account.holdings.length === 0) delete account.holdings;
    }
  }

  warnings(): void {
    const w = this.out.warnings;
    if (this.skipped) w.push(skippedWarning(this.skipped));
    if (this.unresolved) w.push(unresolvedWarning(this.unresolved));
    if (this.undated) w.push(undatedWarning(this.undated));
    if (this.unreadable) w.push(unreadableWarning(this.unreadable));
  }
}

/** Reads a Quicken for Mac database through `query`, each table name written after `prefix`. */
export async function readQuickenMac(query: QuickenQuery, prefix = ""): Promise<ParsedImport> {
  const reader = new Reader(await QuickenSchema.read(query, prefix));
  await reader.readAccounts();
  reader.tags = await readQuickenTags(reader.s);
  for (const node of reader.tags.ordered) if (!node.system) reader.out.categories.push({ path: node.path, income: node.income });
  await reader.readSecuritiesAndPrices();
  await reader.readEntriesAndTransactions();
  await reader.readLotReductions();
  reader.pairCrossCurrency();
  reader.rows();
  await reader.readHoldings();
  reader.warnings();
  return reader.out;
}
