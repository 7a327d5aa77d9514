// Builds Quicken for Mac data files for tests, benchmarks and the end-to-end
// runs: SQLite files in the Core Data shape the reader expects ("Z" tables,
// Z_PK keys, entity numbers in Z_PRIMARYKEY, a many-to-many tag table), made
// here from a plain description. Nothing is copied from any real Quicken file.
import type { SqlJsStatic } from "sql.js";

export const entities = { CashFlowTransaction: 40, InvestmentTransaction: 41, CategoryTag: 50, UserTag: 51 } as const;
type EntityName = keyof typeof entities;

/** Seconds since 2001-01-01 UTC of a "YYYY-MM-DD" date. */
export function coreSeconds(date: string): number {
  return Date.parse(`${date}T12:00:00Z`) / 1000 - 978307200;
}

export interface QmAccount {
  pk: number;
  name?: string | null | undefined;
  type?: string | undefined;
  currency?: string | null | undefined;
  guid?: string | undefined;
  deleted?: boolean | undefined;
}
export interface QmTag {
  pk: number;
  ent: "CategoryTag" | "UserTag";
  name: string | null;
  parent?: number | undefined;
  type?: number | undefined;
}
export interface QmTxn {
  pk: number;
  account: number | null;
  ent?: EntityName | undefined;
  entered?: number | string | null | undefined;
  posted?: number | null | undefined;
  num?: string | undefined;
  payee?: number | undefined;
  note?: string | undefined;
  reconcile?: number | undefined;
  position?: number | undefined;
  units?: number | undefined;
  amount?: number | string | undefined;
  commission?: number | undefined;
  numerator?: number | undefined;
  denominator?: number | undefined;
  target?: number | undefined;
  send?: number | undefined;
  exclude?: boolean | undefined;
  deleted?: boolean | undefined;
}
export interface QmEntry {
  pk: number;
  parent: number;
  amount: number | string;
  quickenId?: string | undefined;
  category?: number | undefined;
  note?: string | undefined;
  transfer?: string | undefined;
  seq?: number | undefined;
  tags?: number[] | undefined;
}
export interface QmSpec {
  accounts: QmAccount[];
  tags?: QmTag[] | undefined;
  payees?: Array<{ pk: number | undefined; name: string }>;
  securities?: Array<{ pk: number | undefined; name?: string; ticker?: string }>;
  positions?: Array<{ pk: number | undefined; account: number; security: number }>;
  quotes?: Array<{ security: number | undefined; date: number; price: number }>;
  txns: QmTxn[];
  entries?: QmEntry[] | undefined;
  lotMods?: Array<{ pk: number | undefined; lot: number; txn: number; before: number; after: number; date?: number }>;
  lots?: Array<{ pk: number | undefined; position: number; latest: number }>;
  /** Tags without ZTYPE, so the reader tells system and income categories by name. */
  untypedTags?: boolean | undefined;
  /** Extra SQL run last (hostile objects, say). */
  extraSql?: string | undefined;
}

const schema = (untyped: boolean) => `
CREATE TABLE Z_PRIMARYKEY (Z_ENT INTEGER PRIMARY KEY, Z_NAME VARCHAR, Z_SUPER INTEGER, Z_MAX INTEGER);
CREATE TABLE Z_METADATA (Z_VERSION INTEGER PRIMARY KEY, Z_UUID VARCHAR(255), Z_PLIST BLOB);
CREATE TABLE ZACCOUNT (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, ZNAME VARCHAR, ZTYPENAME VARCHAR,
  ZCURRENCY VARCHAR, ZGUID VARCHAR, ZDELETIONCOUNT INTEGER);
CREATE TABLE ZTAG (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER,${untyped ? "" : " ZTYPE INTEGER,"}
  ZPARENTCATEGORY INTEGER, ZNAME VARCHAR, ZDELETIONCOUNT INTEGER);
CREATE TABLE Z_12USERTAGS (Z_12CASHFLOWTRANSACTIONENTRIES INTEGER, Z_51USERTAGS INTEGER,
  PRIMARY KEY (Z_12CASHFLOWTRANSACTIONENTRIES, Z_51USERTAGS));
CREATE TABLE ZUSERPAYEE (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, ZNAME VARCHAR);
CREATE TABLE ZSECURITY (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, ZNAME VARCHAR, ZTICKER VARCHAR,
  ZDELETIONCOUNT INTEGER);
CREATE TABLE ZPOSITION (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, ZACCOUNT INTEGER, ZSECURITY INTEGER);
CREATE TABLE ZSECURITYQUOTE (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, ZSECURITY INTEGER,
  ZQUOTEDATE TIMESTAMP, ZCLOSINGPRICE DECIMAL, ZDELETIONCOUNT INTEGER);
CREATE TABLE ZCASHFLOWTRANSACTIONENTRY (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, ZPARENT INTEGER,
  ZSEQUENCENUMBER INTEGER, ZQUICKENID VARCHAR, ZCATEGORYTAG INTEGER, ZAMOUNT DECIMAL, ZNOTE VARCHAR, ZTRANSFER VARCHAR,
  ZDELETIONCOUNT INTEGER);
CREATE TABLE ZTRANSACTION (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, ZACCOUNT INTEGER,
  ZENTEREDDATE TIMESTAMP, ZPOSTEDDATE TIMESTAMP, ZCHECKNUMBER VARCHAR, ZUSERPAYEE INTEGER, ZNOTE VARCHAR,
  ZRECONCILESTATUS INTEGER, ZPOSITION INTEGER, ZUNITS DECIMAL, ZAMOUNT DECIMAL, ZCOMMISSION DECIMAL,
  ZNUMERATOR DECIMAL, ZDENOMINATOR DECIMAL, ZTARGETACCOUNT INTEGER, ZSENDACCOUNT INTEGER,
  ZEXCLUDEFROMREPORTS INTEGER, ZDELETIONCOUNT INTEGER);
CREATE TABLE ZLOTMOD (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, ZLOT INTEGER, ZTRANSACTION INTEGER,
  ZBEFOREUNITS DECIMAL, ZAFTERUNITS DECIMAL, ZTRANSACTIONDATE TIMESTAMP, ZDELETIONCOUNT INTEGER);
CREATE TABLE ZLOT (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, ZPOSITION INTEGER, ZLATESTUNITS DECIMAL,
  ZDELETIONCOUNT INTEGER);
`;

type Value = number | string | null | undefined;

/** The file's bytes. */
export function buildQuickenFile(SQL: SqlJsStatic, spec: QmSpec): Uint8Array {
  const db = new SQL.Database();
  try {
    db.exec(schema(spec.untypedTags ?? false));
    db.exec("BEGIN");
    const insert = (sql: string, rows: Value[][]) => {
      const stmt = db.prepare(sql);
      for (const row of rows) stmt.run(row.map((v) => v ?? null));
      stmt.free();
    };
    insert(
      "INSERT INTO Z_PRIMARYKEY (Z_ENT, Z_NAME) VALUES (?, ?)",
      Object.entries(entities).map(([name, ent]) => [ent, name]),
    );
    insert(
      "INSERT INTO ZACCOUNT (Z_PK, ZNAME, ZTYPENAME, ZCURRENCY, ZGUID, ZDELETIONCOUNT) VALUES (?, ?, ?, ?, ?, ?)",
      spec.accounts.map((a) => [a.pk, a.name === undefined ? `Account ${a.pk}` : a.name, a.type ?? "Checking",
        a.currency === undefined ? "USD" : a.currency, a.guid ?? null, a.deleted ? 1 : 0]),
    );
    const tags = spec.tags ?? [];
    if (spec.untypedTags)
      insert("INSERT INTO ZTAG (Z_PK, Z_ENT, ZPARENTCATEGORY, ZNAME) VALUES (?, ?, ?, ?)",
        tags.map((t) => [t.pk, entities[t.ent], t.parent ?? null, t.name]));
    else
      insert("INSERT INTO ZTAG (Z_PK, Z_ENT, ZTYPE, ZPARENTCATEGORY, ZNAME) VALUES (?, ?, ?, ?, ?)",
        tags.map((t) => [t.pk, entities[t.ent], t.type ?? 1, t.parent ?? null, t.name]));
    insert("INSERT INTO ZUSERPAYEE (Z_PK, ZNAME) VALUES (?, ?)", (spec.payees ?? []).map((p) => [p.pk, p.name]));
    insert("INSERT INTO ZSECURITY (Z_PK, ZNAME, ZTICKER) VALUES (?, ?, ?)",
      (spec.securities ?? []).map((s) => [s.pk, s.name ?? null, s.ticker ?? null]));
    insert("INSERT INTO ZPOSITION (Z_PK, ZACCOUNT, ZSECURITY) VALUES (?, ?, ?)",
      (spec.positions ?? []).map((p) => [p.pk, p.account, p.security]));
    insert("INSERT INTO ZSECURITYQUOTE (ZSECURITY, ZQUOTEDATE, ZCLOSINGPRICE) VALUES (?, ?, ?)",
      (spec.quotes ?? []).map((q) => [q.security, q.date, q.price]));
    insert(
      "INSERT INTO ZTRANSACTION (Z_PK, Z_ENT, ZACCOUNT, ZENTEREDDATE, ZPOSTEDDATE, ZCHECKNUMBER, ZUSERPAYEE, ZNOTE, " +
        "ZRECONCILESTATUS, ZPOSITION, ZUNITS, ZAMOUNT, ZCOMMISSION, ZNUMERATOR, ZDENOMINATOR, ZTARGETACCOUNT, ZSENDACCOUNT, " +
        "ZEXCLUDEFROMREPORTS, ZDELETIONCOUNT) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      spec.txns.map((t) => [t.pk, entities[t.ent ?? "CashFlowTransaction"], t.account,
        t.entered === undefined ? coreSeconds("2024-01-01") : t.entered, t.posted ?? null, t.num ?? null, t.payee ?? null,
        t.note ?? null, t.reconcile ?? 0, t.position ?? null, t.units ?? null, t.amount ?? null, t.commission ?? null,
        t.numerator ?? null, t.denominator ?? null, t.target ?? null, t.send ?? null, t.exclude ? 1 : 0, t.deleted ? 1 : 0]),
    );
    const entries = spec.entries ?? [];
    insert(
      "INSERT INTO ZCASHFLOWTRANSACTIONENTRY (Z_PK, ZPARENT, ZSEQUENCENUMBER, ZQUICKENID, ZCATEGORYTAG, ZAMOUNT, ZNOTE, " +
        "ZTRANSFER) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
      entries.map((e) => [e.pk, e.parent, e.seq ?? 0, e.quickenId ?? null, e.category ?? null, e.amount, e.note ?? null,
        e.transfer ?? null]),
    );
    insert("INSERT INTO Z_12USERTAGS VALUES (?, ?)", entries.flatMap((e) => (e.tags ?? []).map((g) => [e.pk, g])));
    insert("INSERT INTO ZLOTMOD (Z_PK, ZLOT, ZTRANSACTION, ZBEFOREUNITS, ZAFTERUNITS, ZTRANSACTIONDATE) VALUES (?, ?, ?, ?, ?, ?)",
      (spec.lotMods ?? []).map((m) => [m.pk, m.lot, m.txn, m.before, m.after, m.date ?? null]));
    insert("INSERT INTO ZLOT (Z_PK, ZPOSITION, ZLATESTUNITS) VALUES (?, ?, ?)",
      (spec.lots ?? []).map((l) => [l.pk, l.position, l.latest]));
    db.exec("COMMIT");
    if (spec.extraSql) db.exec(spec.extraSql);
    return db.export();
  } finally {
    db.close();
  }
}

/**
 * A generated book of `n` cash transactions over three accounts (one entry each,
 * a category from a small tree, a payee, a tag on every tenth), for benchmarks
 * and the end-to-end runs. Deterministic: the same `n` gives the same file.
 */
export function generatedQuickenSpec(n: number): QmSpec {
  const accounts: QmAccount[] = [
    { pk: 1, name: "Everyday Checking", type: "Checking" },
    { pk: 2, name: "Rainy Day Savings", type: "Savings" },
    { pk: 3, name: "Travel Card", type: "CreditCard" },
  ];
  const tags: QmTag[] = [
    { pk: 1, ent: "CategoryTag", name: "Food", type: 1 },
    { pk: 2, ent: "CategoryTag", name: "Groceries", parent: 1, type: 1 },
    { pk: 3, ent: "CategoryTag", name: "Dining", parent: 1, type: 1 },
    { pk: 4, ent: "CategoryTag", name: "Salary", type: 2 },
    { pk: 5, ent: "CategoryTag", name: "Utilities", type: 1 },
    { pk: 6, ent: "UserTag", name: "Holiday" },
  ];
  const payees = ["Corner Grocer", "Bistro Nine", "Acme Payroll", "City Power", "Market Hall"].map((name, i) => ({ pk: i + 1, name }));
  const txns: QmTxn[] = [];
  const entries: QmEntry[] = [];
  const start = coreSeconds("2015-01-01");
  for (let i = 1; i <= n; i++) {
    const category = [2, 3, 4, 5, 2][i % 5]!;
    const cents = category === 4 ? 250000 + (i % 97) * 100 : -((i * 7919) % 20000) - 100;
    txns.push({ pk: i, account: (i % 3) + 1, entered: start + Math.floor((i * 86400 * 3650) / n), payee: (i % 5) + 1,
      num: i % 4 === 0 ? String(1000 + (i % 9000)) : undefined, reconcile: i % 3 });
    entries.push({ pk: i, parent: i, amount: cents / 100, category, quickenId: String(i), tags: i % 10 === 0 ? [6] : [] });
  }
  return { accounts, tags, payees, txns, entries };
}
