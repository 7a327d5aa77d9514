// The OFX/QFX reader: SGML (version 1) and XML (version 2) downloads into the
// import model. It does not validate: a tolerant tree of elements is built
// (missing closing tags, XML closing tags on leaves and unknown elements are all
// accepted) and the statement aggregates it knows are picked out. A transaction
// whose date or amount cannot be read is skipped with a warning naming it.
// No React, no database.
import { parseDate } from "../money/dates";
import { parseAmount, parseNumber } from "../money/parse";
import {
  compact, newParsedAccount, newParsedImport, statementIdentity, type ParsedAccount, type ParsedImport, type ParsedInvTxn, type ParsedSecurity,
  type ParsedTxn,
} from "./model";

export const notOfxText = "Not an OFX/QFX file";
export const noStatementText = "This OFX file holds no bank, card or brokerage statement";

export interface OfxNode {
  tag: string;
  children: OfxNode[];
  text?: string;
}

export function decodeOfxEntities(text: string): string {
  if (!text.includes("&")) return text;
  return text
    .replaceAll("&lt;", "<")
    .replaceAll("&gt;", ">")
    .replaceAll("&quot;", '"')
    .replaceAll("&apos;", "'")
    .replaceAll("&amp;", "&");
}

/** A-Z, a-z, 0-9 and ".": the characters of an element's name. */
function isNameChar(c: number): boolean {
  return (c >= 65 && c <= 90) || (c >= 97 && c <= 122) || (c >= 48 && c <= 57) || c === 46;
}

export function parseOfxTree(text: string): OfxNode {
  const root: OfxNode = { tag: "ROOT", children: [] };
  const stack: OfxNode[] = [root];
  // A scan by hand, not a regular expression: a statement of 100,000 rows has a million tags. A tag is "<",
  // an optional "/", a name, anything up to the next ">", and its text runs to the next "<"; a "<" without a
  // name after it is plain text.
  const n = text.length;
  let at = Math.max(text.search(/<OFX>/i), 0);
  for (;;) {
    const open = text.indexOf("<", at);
    if (open < 0) break;
    let p = open + 1;
    const closing = text.charCodeAt(p) === 47;
    if (closing) p++;
    const nameStart = p;
    while (p < n && isNameChar(text.charCodeAt(p))) p++;
    if (p === nameStart) {
      at = open + 1;
      continue;
    }
    const close = text.indexOf(">", p);
    if (close < 0) break;
    let end = text.indexOf("<", close + 1);
    if (end < 0) end = n;
    at = end;
    const name = text.slice(nameStart, p).toUpperCase();
    if (closing) {
      let i = stack.length - 1;
      while (i > 0 && stack[i]!.tag !== name) i--;
      if (i > 0) stack.length = i;
      continue;
    }
    const node: OfxNode = { tag: name, children: [] };
    stack[stack.length - 1]!.children.push(node);
    const body = text.slice(close + 1, end).trim();
    if (body !== "") node.text = decodeOfxEntities(body);
    else stack.push(node);
  }
  return root;
}

/** Every descendant with the tag: a node's own matching children first, then the matches inside each child. */
export function findOfxTags(node: OfxNode | undefined, tag: string): OfxNode[] {
  const out: OfxNode[] = [];
  const walk = (n: OfxNode) => {
    for (const c of n.children) if (c.tag === tag) out.push(c);
    for (const c of n.children) walk(c);
  };
  if (node) walk(node);
  return out;
}

export function firstOfxTag(node: OfxNode | undefined, tag: string): OfxNode | undefined {
  if (!node) return undefined;
  // Depth-first search in the same order as findOfxTags, stopping at the first match.
  for (const c of node.children) if (c.tag === tag) return c;
  for (const c of node.children) {
    const found = firstOfxTag(c, tag);
    if (found) return found;
  }
  return undefined;
}

export function ofxTagText(node: OfxNode | undefined, tag: string): string | undefined {
  return firstOfxTag(node, tag)?.text;
}

export function ofxDate(node: OfxNode | undefined, tag: string): string {
  const date = parseDate(ofxTagText(node, tag) ?? "", "YMD");
  if (date === undefined) throw new Error(`Bad ${tag}`);
  return date;
}

/** An amount element in the currency's digits; a missing element is `missing`, an unreadable one fails. */
function ofxAmount(node: OfxNode | undefined, tag: string, currency: string | undefined, missing?: number): number {
  const text = ofxTagText(node, tag);
  if (text === undefined && missing !== undefined) return missing;
  const value = parseAmount(text, currency);
  if (value === undefined || !Number.isSafeInteger(value)) throw new Error(`Bad ${tag}`);
  return value;
}

/**
 * A statement's account name: the kind and the last four characters of its number; without a number, the kind
 * and whom the file names as its bank or broker, so that no name looks like a number it does not have.
 */
function statementName(prefix: string, id: string, holder: string | undefined): string {
  if (id !== "") return `${prefix} \u2026${id.slice(-4)}`;
  return holder ? `${prefix} at ${holder}` : prefix;
}

/** A statement's account with what its name was made of, so names that clash can be made again. */
interface NamedStatement {
  account: ParsedAccount;
  prefix: string;
  id: string;
}

/** What tells clashing statements apart once their numbers are shown whole, in the order names show it. */
const tellApart: ReadonlyArray<(a: ParsedAccount) => string | undefined> = [(a) => a.currency, (a) => a.type, (a) => a.bankId];

/**
 * Statements of different accounts whose names clash (numbers that end alike, such as a product code at the
 * end) show more of their numbers until the names differ, then what else differs: their currencies, types
 * and banks. Statements of one account keep one name: they are one account.
 */
function distinctNames(named: readonly NamedStatement[]): void {
  const clashing = () => {
    const groups = new Map<string, NamedStatement[]>();
    for (const n of named) {
      const key = n.account.name!.toLowerCase();
      const group = groups.get(key);
      if (group) group.push(n);
      else groups.set(key, [n]);
    }
    return [...groups.values()].filter((g) => new Set(g.map((n) => statementIdentity(n.account))).size > 1);
  };
  const longest = Math.max(0, ...named.map((n) => n.id.length));
  for (let shown = 5; shown <= longest; shown++) {
    const groups = clashing();
    if (groups.length === 0) return;
    for (const n of groups.flat()) if (n.id !== "") n.account.name = `${n.prefix} \u2026${n.id.slice(-shown)}`;
  }
  for (const part of tellApart) {
    for (const group of clashing()) {
      if (new Set(group.map((n) => part(n.account) ?? "")).size < 2) continue;
      for (const n of group) {
        const shown = part(n.account);
        if (shown) n.account.name += ` (${shown})`;
      }
    }
  }
}

function cashRow(trn: OfxNode | undefined, currency: string | undefined, withNum: boolean): ParsedTxn {
  return compact({
    date: ofxDate(trn, "DTPOSTED"),
    amount: ofxAmount(trn, "TRNAMT", currency),
    fitid: ofxTagText(trn, "FITID"),
    payee: ofxTagText(trn, "NAME"),
    memo: ofxTagText(trn, "MEMO"),
    num: withNum ? ofxTagText(trn, "CHECKNUM") : undefined,
  });
}

function currencyOf(stmt: OfxNode): string | undefined {
  return ofxTagText(stmt, "CURDEF")?.toUpperCase();
}

function readBankStatement(stmt: OfxNode, card: boolean, institution: string | undefined, out: ParsedImport): NamedStatement {
  const from = firstOfxTag(stmt, "BANKACCTFROM") ?? firstOfxTag(stmt, "CCACCTFROM");
  const id = ofxTagText(from, "ACCTID") ?? "";
  const bankId = ofxTagText(from, "BANKID");
  const currency = currencyOf(stmt);
  const type = card ? "credit" : ofxTagText(from, "ACCTTYPE")?.toUpperCase() === "SAVINGS" ? "savings" : "checking";
  // Without a number, a savings statement says so in its name: the same bank's checking one, named "Account at"
  // the bank, is another account, and each month's download must find its own by name.
  const prefix = card ? "Card" : type === "savings" && id === "" ? "Savings" : "Account";
  const name = statementName(prefix, id, institution ?? bankId);
  const account = newParsedAccount(compact({ name, type, externalId: id, bankId, currency }));
  for (const trn of findOfxTags(stmt, "STMTTRN")) {
    try {
      account.txns.push(cashRow(trn, currency, true));
    } catch (e) {
      out.warnings.push(`Skipped transaction: ${(e as Error).message}`);
    }
  }
  const ledger = firstOfxTag(stmt, "LEDGERBAL");
  const balance = parseAmount(ofxTagText(ledger, "BALAMT"), currency);
  const asOf = parseDate(ofxTagText(ledger, "DTASOF") ?? "", "YMD");
  if (balance !== undefined && Number.isSafeInteger(balance) && asOf !== undefined)
    account.balance = { amount: balance, date: asOf };
  out.accounts.push(account);
  return { account, prefix, id };
}

const incomeTypes: Readonly<Record<string, string>> = {
  DIV: "Income:Dividends",
  INTEREST: "Income:Interest",
  CGLONG: "Income:Capital Gains Distrib",
  CGSHORT: "Income:Capital Gains Distrib",
};

function readInvestment(node: OfxNode, currency: string | undefined, secs: Map<string, ParsedSecurity>): ParsedInvTxn | string {
  const name = node.tag;
  const uid = ofxTagText(node, "UNIQUEID");
  const sec = uid === undefined ? undefined : secs.get(uid);
  const units = parseNumber(ofxTagText(node, "UNITS"));
  const fee = ofxAmount(node, "COMMISSION", currency, 0) + ofxAmount(node, "FEES", currency, 0);
  const base: ParsedInvTxn = compact({
    date: ofxDate(node, "DTTRADE"),
    action: "",
    security: sec?.name ?? uid ?? "",
    symbol: sec?.symbol,
    fitid: ofxTagText(node, "FITID"),
    memo: ofxTagText(node, "MEMO"),
    qty: Math.abs(units ?? 0) + 0,
    price: parseNumber(ofxTagText(node, "UNITPRICE")),
    amount: Math.abs(ofxAmount(node, "TOTAL", currency, 0)) + 0,
    fee: fee === 0 ? undefined : fee,
  });
  const income = incomeTypes[ofxTagText(node, "INCOMETYPE") ?? ""] ?? "Income:Dividends";
  if (name.startsWith("BUY")) return { ...base, action: "buy" };
  if (name.startsWith("SELL")) return { ...base, action: "sell" };
  if (name === "INCOME") {
    const { qty: _q, ...rest } = base;
    return { ...rest, action: "div", incomeCategory: income };
  }
  if (name === "REINVEST") return { ...base, action: "reinv", incomeCategory: income };
  if (name === "RETOFCAP") {
    const { qty: _q, ...rest } = base;
    return { ...rest, action: "retcap" };
  }
  if (name === "SPLIT") {
    const n = parseNumber(ofxTagText(node, "NUMERATOR")) ?? 1;
    const d = parseNumber(ofxTagText(node, "DENOMINATOR")) ?? 1;
    return { ...base, action: "split", qty: n / d, amount: 0 };
  }
  if (name === "TRANSFER") return { ...base, action: ofxTagText(node, "TFERACTION") === "OUT" ? "shrsout" : "shrsin" };
  return `Unsupported investment transaction ${name}`;
}

function readInvestmentStatement(
  stmt: OfxNode,
  secs: Map<string, ParsedSecurity>,
  institution: string | undefined,
  out: ParsedImport,
): NamedStatement {
  const from = firstOfxTag(stmt, "INVACCTFROM");
  const id = ofxTagText(from, "ACCTID") ?? "";
  const bankId = ofxTagText(from, "BROKERID");
  const currency = currencyOf(stmt);
  const name = statementName("Brokerage", id, institution ?? bankId);
  const account: ParsedAccount = newParsedAccount(compact({ name, type: "investment", externalId: id, bankId, currency }));
  for (const node of firstOfxTag(stmt, "INVTRANLIST")?.children ?? []) {
    if (node.text !== undefined) continue;
    try {
      if (node.tag === "INVBANKTRAN") {
        account.txns.push(cashRow(firstOfxTag(node, "STMTTRN"), currency, false));
        continue;
      }
      if (node.tag === "INVEXPENSE") {
        account.txns.push(expenseRow(node, currency, secs));
        continue;
      }
      const row = readInvestment(node, currency, secs);
      if (typeof row === "string") out.warnings.push(row);
      else account.inv.push(row);
    } catch (e) {
      out.warnings.push(`Skipped ${node.tag}: ${(e as Error).message}`);
    }
  }
  const positions = firstOfxTag(stmt, "INVPOSLIST");
  if (positions) {
    account.holdings = positions.children
      .filter((p) => p.text === undefined)
      .map((p) => {
        const uid = ofxTagText(p, "UNIQUEID");
        const sec = uid === undefined ? undefined : secs.get(uid);
        const qty = parseNumber(ofxTagText(p, "UNITS")) ?? 0;
        return compact({
          security: sec?.name ?? uid ?? "?",
          symbol: sec?.symbol,
          qty: ofxTagText(p, "POSTYPE") === "SHORT" ? -qty : qty,
        });
      });
  }
  out.accounts.push(account);
  return { account, prefix: "Brokerage", id };
}

/** A fee of the brokerage account (INVEXPENSE): cash that leaves the account, as the QIF reader books MiscExp. */
function expenseRow(node: OfxNode, currency: string | undefined, secs: Map<string, ParsedSecurity>): ParsedTxn {
  const uid = ofxTagText(node, "UNIQUEID");
  const total = ofxAmount(node, "TOTAL", currency);
  return compact({
    date: ofxDate(node, "DTTRADE"),
    amount: 0 - Math.abs(total),
    fitid: ofxTagText(node, "FITID"),
    payee: uid === undefined ? undefined : secs.get(uid)?.name,
    memo: ofxTagText(node, "MEMO"),
    category: "Investment Expense",
  });
}

export function parseOfx(text: string): ParsedImport {
  const tree = parseOfxTree(text);
  if (!firstOfxTag(tree, "OFX")) throw new Error(notOfxText);
  const out = newParsedImport("ofx");
  const secs = new Map<string, ParsedSecurity>();
  for (const info of findOfxTags(tree, "SECINFO")) {
    const key = ofxTagText(info, "UNIQUEID") ?? "";
    const ticker = ofxTagText(info, "TICKER");
    const sec: ParsedSecurity = compact({ name: ofxTagText(info, "SECNAME") ?? ticker ?? key, symbol: ticker });
    out.securities.push(sec);
    secs.set(key, sec);
    const price = parseNumber(ofxTagText(info, "UNITPRICE"));
    const asOf = parseDate(ofxTagText(info, "DTASOF") ?? "", "YMD");
    if (price !== undefined && price !== 0 && asOf !== undefined) out.prices.push({ security: sec.name, date: asOf, price });
  }
  // The institution the sign-on names, for statements that carry no account number.
  const institution = ofxTagText(firstOfxTag(tree, "FI"), "ORG");
  const named: NamedStatement[] = [];
  for (const stmt of findOfxTags(tree, "STMTRS")) named.push(readBankStatement(stmt, false, institution, out));
  for (const stmt of findOfxTags(tree, "CCSTMTRS")) named.push(readBankStatement(stmt, true, institution, out));
  for (const stmt of findOfxTags(tree, "INVSTMTRS")) named.push(readInvestmentStatement(stmt, secs, institution, out));
  if (named.length === 0) throw new Error(noStatementText);
  distinctNames(named);
  return out;
}
