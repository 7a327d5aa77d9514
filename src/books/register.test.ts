// Register pages and search on both drivers, checked against a plain reference
// computed here from the stored rows of a random account (fixed, printed seed),
// and the reconciliation store.
import { afterEach, beforeAll, afterAll, describe, expect, it } from "vitest";
import { closeAll, expectInvariants, openBooks } from "../testing/books";
import { driverKinds, type DriverKind, type TestFile } from "../testing/drivers";
import { intIn, pick, seeded } from "../testing/random";
import { Db } from "../core/db/db";
import { schemaVersion } from "../core/schema/migrations";
import { migrate, openDb, userVersion } from "../core/schema/open";
import {
  addBalanceAdjustment, clearedBalance, countTransactions, finishReconcile, lastReconcile, reconciledBalance,
  statementDifference,
} from "./reconcile";
import { registerPage, registerRowsFrom, searchRegister, type RegisterRow, type RegisterSearchHints } from "./register";
import type { SplitRow } from "./splits";
import { saveTransaction } from "./transactions";
import type { SplitInput } from "./types";

const seed = Number(process.env.REGISTER_SEED ?? 7151);
const words = ["Lunch", "rent", "50% off", "snake_case", "Café", "GAS", "refund", "gift card", "C:\\temp"];
const payees = ["Grocer", "ACME Corp", "100% Club", "under_score", "Landlord"];
const tagNames = ["work", "Travel", "tax_2024", "x%y"];

// 260 saved transactions of every shape, with ties on dates, plus some inline rows.
async function randomAccount(db: Db): Promise<void> {
  console.log(`register data seed ${seed}`);
  const rand = seeded(seed);
  await db.exec(`INSERT INTO accounts (id, name, type) VALUES (1, 'Checking', 'checking'), (2, 'Savings', 'savings');
    INSERT INTO categories (id, name) VALUES (1, 'Food'), (2, 'Home'), (3, 'Fun');
    INSERT INTO securities (id, name) VALUES (1, 'Fund');`);
  for (let i = 0; i < 260; i++) {
    const date = `2024-0${intIn(rand, 1, 3)}-${String(intIn(rand, 10, 14))}`;
    const amount = pick(rand, [-1234, 1234, 123400, -5, 0, intIn(rand, -200000, 200000)]);
    const shape = intIn(rand, 0, 3);
    let splits: SplitInput[];
    if (shape === 0) splits = [{ categoryId: intIn(rand, 1, 3), amount }];
    else if (shape === 1) splits = [{ categoryId: 1, amount: amount - 100, memo: pick(rand, words) }, { categoryId: 2, amount: 100 }];
    else if (shape === 2) splits = [{ transferAccountId: 2, amount }];
    else splits = [{ amount }];
    let invId: number | null = null;
    if (rand() < 0.05) {
      invId = await db.insert(
        "INSERT INTO inv_txns (account_id, date, action, security_id, amount) VALUES (1, ?, 'buy', 1, ?)",
        [date, amount],
      );
    }
    await saveTransaction(db, {
      accountId: 1, date, splits, invId,
      payee: rand() < 0.8 ? pick(rand, payees) : null,
      memo: rand() < 0.6 ? pick(rand, words) : null,
      num: rand() < 0.2 ? String(intIn(rand, 100, 999)) : null,
      status: pick(rand, ["", "c", "R"] as const),
      tags: rand() < 0.4 ? [pick(rand, tagNames), pick(rand, tagNames)] : null,
    });
  }
  for (let i = 0; i < 20; i++) {
    await db.run("INSERT INTO transactions (account_id, date, amount, inl, category_id, memo) VALUES (1, ?, ?, 1, ?, ?)", [
      `2024-0${intIn(rand, 1, 3)}-12`, intIn(rand, -9999, 9999), intIn(rand, 1, 3), pick(rand, words),
    ]);
  }
}

interface StoredTxn {
  id: number; account_id: number; date: string; num: string | null; payee: string | null; memo: string | null;
  amount: number; status: RegisterRow["status"]; inv_id: number | null; inl: number; category_id: number | null;
}

// The reference: every row of the account with its running balance, read without the code under test.
async function reference(db: Db): Promise<Array<RegisterRow & { inl: number; category_id: number | null; splitCount: number }>> {
  const txns = await db.query<StoredTxn>(
    "SELECT t.id, t.account_id, t.date, t.num, p.name AS payee, t.memo, t.amount, t.status, t.inv_id, t.inl, t.category_id FROM transactions t LEFT JOIN payees p ON p.id = t.payee_id WHERE t.account_id = 1",
  );
  const splits = await db.query<SplitRow>("SELECT * FROM splits");
  const links = await db.query<{ txn_id: number; tag_id: number; name: string }>(
    "SELECT tt.txn_id, tt.tag_id, g.name FROM txn_tags tt JOIN tags g ON g.id = tt.tag_id",
  );
  txns.sort((a, b) => (a.date < b.date ? -1 : a.date > b.date ? 1 : a.id - b.id));
  let balance = 0;
  return txns.map((t) => {
    balance += t.amount;
    const own = splits.filter((s) => s.txn_id === t.id).sort((a, b) => a.id - b.id);
    const tags = links.filter((l) => l.txn_id === t.id).sort((a, b) => a.tag_id - b.tag_id).map((l) => l.name);
    const rowSplits = t.inl
      ? [{ id: -t.id, txn_id: t.id, category_id: t.category_id, transfer_account_id: null, link_split_id: null, memo: null, amount: t.amount }]
      : own;
    const { inl, category_id, ...rest } = t;
    return { ...rest, tags: tags.length ? tags.join(", ") : null, balance, splits: rowSplits, inl, category_id, splitCount: own.length };
  });
}

type Reference = Awaited<ReturnType<typeof reference>>;

const lowerAscii = (s: string) => s.replace(/[A-Z]/g, (c) => c.toLowerCase());
const has = (field: string | null, q: string) => field !== null && lowerAscii(field).includes(q);
const amountText = (a: number) => {
  const abs = Math.abs(a);
  return `${Math.trunc(abs / 100).toLocaleString("en-US")}.${String(abs % 100).padStart(2, "0")}`;
};

function referenceMatches(
  rows: Reference,
  text: string,
  hints: RegisterSearchHints,
): typeof rows {
  const q = lowerAscii(text.trim());
  return rows.filter(
    (r) =>
      has(r.payee, q) || has(r.memo, q) || has(r.num, q) ||
      (/\d/.test(q) && amountText(r.amount).includes(q)) ||
      (r.inl === 1 && r.category_id !== null && hints.catIds.includes(r.category_id)) ||
      (r.inl === 0 && r.splits.some((s) =>
        (s.category_id !== null && hints.catIds.includes(s.category_id)) ||
        (s.transfer_account_id !== null && hints.acctIds.includes(s.transfer_account_id)) || has(s.memo, q))) ||
      (r.tags !== null && r.tags.split(", ").some((t) => has(t, q))) ||
      (hints.splitWord && r.splitCount > 1) || (hints.investmentWord && r.inv_id !== null),
  );
}

const strip = ({ inl: _i, category_id: _c, splitCount: _n, ...row }: Reference[number]) => row;
const noHints: RegisterSearchHints = { catIds: [], acctIds: [], splitWord: false, investmentWord: false };

const searchCases = [
  ["lunch", noHints], ["%", noHints], ["_", noHints], ["50%", noHints], ["  GIFT ", noHints], ["12.34", noHints],
  ["1,234", noHints], ["0.0", noHints], ["1", noHints], ["café", noHints], ["x%y", noHints], ["travel", noHints],
  ["zzz", noHints], ["\\", noHints], [":\\t", noHints], ["ood", { ...noHints, catIds: [1] }], ["sav", { ...noHints, acctIds: [2] }],
  ["spl", { ...noHints, splitWord: true }], ["inv", { ...noHints, investmentWord: true }],
] as const;

async function expectSearch(db: Db, rows: Reference, text: string, hints: RegisterSearchHints, limits: number[]): Promise<void> {
  const want = referenceMatches(rows, text, hints);
  for (const limit of limits) {
    const got = await searchRegister(db, 1, text, hints, limit);
    expect(got.total, `${text} limit ${limit}`).toBe(want.length);
    expect(got.rows, `${text} limit ${limit}`).toEqual(want.slice(-limit).map(strip));
  }
}


describe.each(driverKinds)("register on $name", (kind: DriverKind) => {
  const files: TestFile[] = [];
  let db: Db;
  let ref: Reference;
  beforeAll(async () => {
    db = (await openBooks(kind, files)).db;
    await randomAccount(db);
    await expectInvariants(db);
    ref = await reference(db);
  }, 120_000);
  afterAll(() => closeAll(files));

  it.each([1, 7, 100, 280, 5000])("a page of the newest %i rows matches the reference", async (limit) => {
    const page = await registerPage(db, 1, { limit });
    expect(page).toEqual(ref.slice(-limit).map(strip));
  });

  // Dates tie in these rows: the position is by date, then id.
  it.each([0, 1, 130, 259])("the rows from the reference's row %i on match it", async (at) => {
    const from = ref[at]!;
    expect(await registerRowsFrom(db, 1, from, 2500)).toEqual(ref.slice(at).map(strip));
    expect(await registerRowsFrom(db, 1, { date: from.date, id: from.id + 0.5 }, 3)).toEqual(ref.slice(at + 1).slice(-3).map(strip));
  });

  it("reads every row without a limit", async () => {
    expect(await registerPage(db, 1)).toEqual(ref.map(strip));
  });

  it.each(searchCases)("search %j matches the reference", async (text, hints) => {
    await expectSearch(db, ref, text, hints, [1, 3, 10, 40, 2500]);
  });

  // Small pages of a rare text look past the newest rows: the search then reads the whole account.
  it("finds old matches behind many newer rows", async () => {
    await db.run(
      `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 600)
       INSERT INTO transactions (account_id, date, amount) SELECT 1, date('2024-04-01', '+' || (i / 40) || ' days'), 7 FROM n`,
    );
    try {
      const behind = await reference(db);
      for (const [text, hints] of searchCases) await expectSearch(db, behind, text, hints, [3, 10, 40]);
    } finally {
      await db.run("DELETE FROM transactions WHERE account_id = 1 AND date >= '2024-04-01'");
    }
  });

  // The newest rows hold the text often enough to look frequent, yet too rarely to fill the page
  // within the walk's reach: the search then reads the whole account, and counts it in passing.
  it("completes a page that the newest rows only began", async () => {
    await db.run(
      `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1100)
       INSERT INTO transactions (account_id, date, amount, memo)
       SELECT 1, date('2024-04-01', '+' || (i / 40) || ' days'), 7, CASE WHEN i > 600 AND i % 20 = 0 THEN 'Lunch' END FROM n`,
    );
    try {
      const behind = await reference(db);
      expect(referenceMatches(behind, "lunch", noHints).length).toBeGreaterThan(40);
      await expectSearch(db, behind, "lunch", noHints, [30, 40]);
    } finally {
      await db.run("DELETE FROM transactions WHERE account_id = 1 AND date >= '2024-04-01'");
    }
  });

  it("searches a text too long for a LIKE pattern", async () => {
    const long = `${"x".repeat(7000)}café`;
    const newest = ref.at(-1)!;
    await db.run("UPDATE transactions SET memo = ? WHERE id = ?", [long, newest.id]);
    const got = await searchRegister(db, 1, `${"X".repeat(7000)}café`, noHints);
    await db.run("UPDATE transactions SET memo = ? WHERE id = ?", [newest.memo, newest.id]);
    expect(got.rows.map((r) => r.memo)).toEqual([long]);
  });
});

describe.each(driverKinds)("register cases on $name", (kind: DriverKind) => {
  const files: TestFile[] = [];
  afterEach(() => closeAll(files));

  it("derives a page's balances from the cached balance", async () => {
    const { db } = await openBooks(kind, files);
    await db.exec(`INSERT INTO accounts (id, name, type) VALUES (1, 'A', 'checking');
      INSERT INTO transactions (id, account_id, date, amount) VALUES (1, 1, '2024-01-01', 800), (4, 1, '2024-01-03', -100),
        (5, 1, '2024-01-02', 300)`);
    const page = await registerPage(db, 1, { limit: 2 });
    expect(page.map((r) => [r.id, r.balance])).toEqual([[5, 1100], [4, 1000]]);
    expect(await registerPage(db, 2, { limit: 10 })).toEqual([]);
    expect(await registerPage(db, 2)).toEqual([]);
    // A back-dated row moves every later balance.
    await db.run("INSERT INTO transactions (id, account_id, date, amount) VALUES (9, 1, '2024-01-01', 50)");
    expect((await registerPage(db, 1, { limit: 3 })).map((r) => [r.id, r.balance])).toEqual([[9, 850], [5, 1150], [4, 1050]]);
  });

  it("finds amounts in either sign, and returns the newest 2,500 of 3,000 matches", async () => {
    const { db } = await openBooks(kind, files);
    await db.exec(`INSERT INTO accounts (id, name, type) VALUES (1, 'A', 'checking');
      INSERT INTO transactions (account_id, date, amount, memo) VALUES (1, '2024-01-01', 1234, 'x'), (1, '2024-01-02', -1234, 'x'),
        (1, '2024-01-03', 123400, 'lunch 12.34'), (1, '2024-01-04', 5, NULL)`);
    expect((await searchRegister(db, 1, "12.34", noHints)).rows.map((r) => r.amount)).toEqual([1234, -1234, 123400]);
    expect((await searchRegister(db, 1, "1,234", noHints)).rows.map((r) => r.amount)).toEqual([123400]);
    expect((await searchRegister(db, 1, "LUNCH", noHints)).total).toBe(1);
    expect(await searchRegister(db, 1, "nothing here", noHints)).toEqual({ rows: [], total: 0 });
    await db.run(
      `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000)
       INSERT INTO transactions (account_id, date, amount, memo) SELECT 1, date('2024-02-01', '+' || (i / 10) || ' days'), -i, 'bulk' FROM n`,
    );
    const big = await searchRegister(db, 1, "bulk", noHints);
    expect([big.total, big.rows.length]).toEqual([3000, 2500]);
    const balance = (await db.get<{ b: number }>("SELECT balance_cached AS b FROM accounts WHERE id = 1"))!.b;
    expect(big.rows.at(-1)!.balance).toBe(balance);
    expect(big.rows.at(-1)!.amount).toBe(-3000);
  });

  it("answers a search on a file written by the previous schema once it is upgraded", async () => {
    const file = await kind.open();
    files.push(file);
    const before = new Db(file.driver);
    await migrate(before, schemaVersion - 1);
    await before.exec(`INSERT INTO accounts (id, name, type) VALUES (1, 'A', 'checking');
      INSERT INTO transactions (id, account_id, date, amount, memo) VALUES (1, 1, '2024-01-01', 800, 'x'), (2, 1, '2024-01-03', -100, NULL),
        (3, 1, '2024-01-02', 300, 'x'), (4, 1, '2024-01-02', 50, NULL), (5, 1, '2024-01-04', 7, 'x')`);
    await file.reopen();
    const db = await openDb(file.driver);
    expect(await userVersion(db)).toBe(schemaVersion);
    const found = await searchRegister(db, 1, "x", noHints, 2);
    expect([found.total, found.rows.map((r) => [r.id, r.balance])]).toEqual([3, [[3, 1100], [5, 1057]]]);
  });

  it.each([
    ["JPY", 123456, "123,456", "1,234.56"], ["BHD", 123456, "123.456", "1,234.56"], ["USD", 123456, "1,234.56", "123,456"],
  ])("searches %s amounts as the register shows them", async (currency, amount, found, notFound) => {
    const { db } = await openBooks(kind, files);
    await db.run("INSERT INTO accounts (id, name, type, currency) VALUES (1, 'A', 'checking', ?)", [currency]);
    await db.run("INSERT INTO transactions (account_id, date, amount) VALUES (1, '2024-01-01', ?)", [-amount]);
    expect((await searchRegister(db, 1, found, noHints)).total).toBe(1);
    expect((await searchRegister(db, 1, notFound, noHints)).total).toBe(0);
  });
});

describe.each(driverKinds)("reconciliation on $name", (kind: DriverKind) => {
  const files: TestFile[] = [];
  afterEach(() => closeAll(files));

  it("keeps the sums, the statement record and the difference to a bank balance", async () => {
    const { db } = await openBooks(kind, files);
    await db.exec(`INSERT INTO accounts (id, name, type) VALUES (7, 'Bank', 'checking');
      INSERT INTO transactions (id, account_id, date, amount, status) VALUES (1, 7, '2024-01-05', 60000, ''),
        (2, 7, '2024-01-31', 40000, 'c'), (3, 7, '2024-02-01', -500, ''), (4, 7, '2024-01-10', 100, 'R')`);
    expect([await reconciledBalance(db, 7), await clearedBalance(db, 7), await countTransactions(db, 7)]).toEqual([100, 40100, 4]);
    expect(await lastReconcile(db, 7)).toBeUndefined();
    await finishReconcile(db, 7, [1, 2], "2024-01-31", 100000);
    expect(await db.query("SELECT id, status FROM transactions ORDER BY id")).toEqual([
      { id: 1, status: "R" }, { id: 2, status: "R" }, { id: 3, status: "" }, { id: 4, status: "R" },
    ]);
    expect(await db.get("SELECT value FROM meta WHERE key = 'reconcile:7'")).toEqual({
      value: '{"date":"2024-01-31","balance":100000}',
    });
    expect(await lastReconcile(db, 7)).toEqual({ date: "2024-01-31", balance: 100000 });
    expect(await reconciledBalance(db, 7)).toBe(100100);
    // The stated date's own rows count.
    expect(await statementDifference(db, 7, { date: "2024-01-31", amount: 100500 })).toBe(400);
    const adj = await addBalanceAdjustment(db, 7, 400, "2024-01-31");
    expect(await db.get("SELECT t.amount, t.status, t.memo, p.name AS payee FROM transactions t JOIN payees p ON p.id = t.payee_id WHERE t.id = ?", [adj]))
      .toEqual({ amount: 400, status: "", memo: "Added to match the bank balance", payee: "Balance adjustment" });
    expect(await statementDifference(db, 7, { date: "2024-01-31", amount: 100500 })).toBe(0);
  });
});
