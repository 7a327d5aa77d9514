// Pairing the two sides of a transfer that both appear in one file, so the
// money moves once. Sides are keyed by the accounts they will be written to
// (the chosen targets), not by the file's account names, so a file account
// mapped to an existing account of another name still pairs. A split row's
// lines to one account pair as a group by their sum (a netted transfer: several
// lines on one side, one row of their sum on the other), else line by line.
import type { ImportPreviewRow, ParsedTxn } from "./model";

type Row = ImportPreviewRow<ParsedTxn>;

interface Waiting {
  row: Row;
  split: boolean;
  /** The display name of the account the waiting row belongs to. */
  accountName: string;
  /**
   * A group holds the claims of all its lines and each line its own, so pairing
   * the group spends every line, and pairing one line spends the group only.
   */
  claims: Array<{ taken: boolean }>;
  /** For a split group: the indexes of its lines in the row's splits. */
  lines?: number[];
  toIdentity: string;
}

function spent(w: Waiting): boolean {
  return w.claims.some((c) => c.taken);
}

export interface TransferAccount {
  identity: string;
  displayName: string;
}

/** Resolves a transfer's account name to the identity of the account it will be written to. */
export type Resolve = (name: string) => string;

export class TransferBook {
  private waiting = new Map<string, Waiting[]>();

  constructor(private readonly resolve: Resolve) {}

  private take(key: string, split?: boolean): Waiting | undefined {
    const list = this.waiting.get(key);
    if (!list) return undefined;
    const i = list.findIndex((w) => !spent(w) && (split === undefined || w.split === split));
    if (i < 0) return undefined;
    const [w] = list.splice(i, 1);
    for (const c of w!.claims) c.taken = true;
    return w;
  }

  private put(key: string, w: Waiting): void {
    const list = this.waiting.get(key);
    if (list) list.push(w);
    else this.waiting.set(key, [w]);
  }

  /** The one transfer of an unsplit row, or undefined. */
  private plainTransfer(item: ParsedTxn): string | undefined {
    if (item.splits && item.splits.length > 0) return undefined;
    return item.transfer ? item.transfer : undefined;
  }

  /** Step 1 of classifying: an unsplit transfer row whose other side waits is the counterpart. */
  mirror(own: TransferAccount, row: Row): boolean {
    const name = this.plainTransfer(row.item);
    if (name === undefined) return false;
    const to = this.resolve(name);
    if (to === own.identity) return false;
    const w = this.take(`${own.identity}|${to}|${row.item.date}|${row.item.amount}`);
    if (!w) return false;
    w.row.counterStatus = row.item.status ?? "";
    row.status = "counterpart";
    row.include = false;
    row.note = `Other side of transfer from ${name}`;
    return true;
  }

  /** After classifying a row that is not a counterpart: offers its transfers to the rows still to come. */
  register(own: TransferAccount, row: Row): void {
    const item = row.item;
    const plain = this.plainTransfer(item);
    if (plain !== undefined) {
      const to = this.resolve(plain);
      if (to === own.identity) return;
      this.put(`${to}|${own.identity}|${item.date}|${-item.amount}`, {
        row, split: false, accountName: own.displayName, claims: [{ taken: false }], toIdentity: to,
      });
      return;
    }
    const groups = new Map<string, { lines: number[]; sum: number }>();
    (item.splits ?? []).forEach((s, i) => {
      if (!s.transfer) return;
      const to = this.resolve(s.transfer);
      if (to === own.identity) return;
      const g = groups.get(to);
      if (g) {
        g.lines.push(i);
        g.sum += s.amount;
      } else groups.set(to, { lines: [i], sum: s.amount });
    });
    for (const [to, g] of groups) this.registerGroup(own, row, to, g.lines, g.sum);
  }

  private registerGroup(own: TransferAccount, row: Row, to: string, lines: number[], sum: number): void {
    const splits = row.item.splits!;
    const date = row.item.date;
    // 1. The whole group against one waiting row of its sum.
    const plain = this.take(`${own.identity}|${to}|${date}|${sum}`, false);
    if (plain) {
      this.pairWithPlain(own, row, plain);
      return;
    }
    // 2. Both sides split: the other side's group already writes these lines' mirrors.
    const group = this.take(`${own.identity}|${to}|${date}|${sum}`, true);
    if (group) {
      this.dropLines(row, lines, group.accountName);
      return;
    }
    // 3. Line by line against waiting rows of each line's amount.
    const rest: number[] = [];
    for (const i of lines) {
      const w = lines.length > 1 ? this.take(`${own.identity}|${to}|${date}|${splits[i]!.amount}`, false) : undefined;
      if (w) this.pairWithPlain(own, row, w);
      else rest.push(i);
    }
    if (rest.length === 0) return;
    const claims = rest.map(() => ({ taken: false }));
    const restSum = rest.reduce((a, i) => a + splits[i]!.amount, 0);
    this.put(`${to}|${own.identity}|${date}|${-restSum}`, {
      row, split: true, accountName: own.displayName, claims, lines: rest, toIdentity: to,
    });
    if (rest.length > 1)
      rest.forEach((i, k) =>
        this.put(`${to}|${own.identity}|${date}|${-splits[i]!.amount}`, {
          row, split: true, accountName: own.displayName, claims: [claims[k]!], lines: [i], toIdentity: to,
        }),
      );
  }

  private pairWithPlain(own: TransferAccount, row: Row, other: Waiting): void {
    other.row.status = "counterpart";
    other.row.include = false;
    other.row.note = `Other side of a split transfer in ${own.displayName}`;
    row.counterStatus = other.row.item.status ?? "";
  }

  private dropLines(row: Row, lines: number[], otherName: string): void {
    const item = { ...row.item };
    const dropped = new Set(lines);
    const kept = item.splits!.filter((_, i) => !dropped.has(i));
    item.amount -= item.splits!.filter((_, i) => dropped.has(i)).reduce((a, s) => a + s.amount, 0);
    row.item = item;
    if (kept.length === 0) {
      // Nothing of the row is left that the other side does not already write.
      row.status = "counterpart";
      row.include = false;
      row.note = `Other side of a split transfer in ${otherName}`;
      return;
    }
    item.splits = kept;
    row.note ??= `Its transfer lines are the other side of a split transfer in ${otherName}`;
  }

  /** Notes rows whose transfer goes to another account of the file that holds no matching side. */
  noteUnpaired(fileAccounts: ReadonlySet<string>): void {
    for (const list of this.waiting.values())
      for (const w of list)
        if (!spent(w) && fileAccounts.has(w.toIdentity))
          w.row.note ??= "The other side of this transfer was not found in the file";
  }
}
