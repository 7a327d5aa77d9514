// The schema on both drivers: new and older files reach the same newest
// schema, the dump script reproduces it, the triggers keep balances and
// snapshots, and openDb's conversions, repairs and refusals.
import { afterEach, describe, expect, it } from "vitest";
import { Db, type DbHandle } from "../db/db";
import { driverKinds, sqljsKind, type DriverKind, type TestFile } from "../../testing/drivers";
import { dumpSchema, schemaScript } from "./dump";
import { migrations, schemaVersion } from "./migrations";
import { DamagedFileError, migrate, openDb, userVersion } from "./open";

const open: TestFile[] = [];
afterEach(async () => {
  for (const f of open.splice(0)) await f.close();
});
async function newFile(kind: DriverKind, bytes?: Uint8Array): Promise<TestFile> {
  const f = await kind.open(bytes);
  open.push(f);
  return f;
}

// The whole of sqlite_master, in order; page numbers too, since the same migrations
// lay out the same pages on both engines.
function master(db: DbHandle) {
  return db.query("SELECT type, name, tbl_name, rootpage, sql FROM sqlite_master ORDER BY rowid");
}
const withoutPages = (rows: unknown[]) => rows.map((r) => ({ ...(r as object), rootpage: undefined }));

async function fileAtVersion(kind: DriverKind, version: number): Promise<TestFile> {
  const f = await newFile(kind);
  const db = new Db(f.driver);
  await db.exec("PRAGMA foreign_keys = ON");
  await migrate(db, version);
  await f.reopen();
  return f;
}

let reference: unknown[] | null = null;
async function referenceMaster(): Promise<unknown[]> {
  if (!reference) {
    const f = await newFile(sqljsKind);
    reference = await master(await openDb(f.driver));
  }
  return reference;
}

describe.each(driverKinds)("schema on $name", (kind) => {
  it("a new file reaches the newest version with the reference schema: 18 tables, 11 indexes, 8 triggers, 1 view", async () => {
    const f = await newFile(kind);
    const db = await openDb(f.driver);
    expect(await userVersion(db)).toBe(schemaVersion);
    const rows = (await master(db)) as Array<{ type: string; name: string; sql: string | null }>;
    expect(rows).toEqual(await referenceMaster());
    const named = rows.filter((r) => r.sql !== null);
    const count = (type: string) => named.filter((r) => r.type === type).length;
    expect([count("table"), count("index"), count("trigger"), count("view")]).toEqual([18, 11, 8, 1]);
  });

  it.each(Array.from({ length: schemaVersion }, (_, v) => v))(
    "a file at version %i migrates to the same schema",
    async (version) => {
      const f = await fileAtVersion(kind, version);
      const db = await openDb(f.driver);
      expect(await userVersion(db)).toBe(schemaVersion);
      expect(await master(db)).toEqual(await referenceMaster());
    },
  );

  it("the dump script on an empty file gives the same schema and version", async () => {
    const script = await dumpSchema((await newFile(sqljsKind)).driver);
    expect(script.split("\n")[0]).toMatch(/^-- Generated .*Do not edit\.$/);
    expect(script.endsWith(`PRAGMA user_version = ${schemaVersion};\n`)).toBe(true);
    const f = await newFile(kind);
    const db = new Db(f.driver);
    if (f.driver.migrate) {
      // The back end runs only the migrations it ships, each in its turn.
      await expect(f.driver.migrate(script, schemaVersion)).rejects.toMatch(/^SQL rejected: /);
      return;
    }
    await db.exec(script);
    expect(await userVersion(db)).toBe(schemaVersion);
    // Made in one go rather than by steps, its tables may sit on other pages.
    expect(withoutPages(await master(db))).toEqual(withoutPages(await referenceMaster()));
    expect(await schemaScript(db)).toBe(script);
  });

  it("a file of a newer version opens without migrating", async () => {
    // Page SQL cannot set the version on the back end, so the file is made beforehand.
    const made = await fileAtVersion(sqljsKind, schemaVersion);
    await new Db(made.driver).exec(`PRAGMA user_version = ${schemaVersion + 1}`);
    const f = await newFile(kind, made.bytes!());
    await expect(userVersion(await openDb(f.driver))).resolves.toBe(schemaVersion + 1);
  });

  it("a wrong cached balance is repaired at open", async () => {
    const f = await newFile(kind);
    const db = await openDb(f.driver);
    await db.run("INSERT INTO accounts (id, name, type) VALUES (3, 'Checking', 'checking')");
    await db.run("INSERT INTO transactions (account_id, date, amount) VALUES (3, '2024-01-01', 250)");
    await db.run("UPDATE accounts SET balance_cached = 100 WHERE id = 3");
    const again = await openDb(f.driver);
    expect(await again.get("SELECT balance_cached AS b FROM accounts WHERE id = 3")).toEqual({ b: 250 });
  });

  describe("migration 6: amounts move to minor units with the version", () => {
    async function atVersion5(): Promise<Db> {
      const f = await fileAtVersion(kind, 5);
      const db = new Db(f.driver);
      await db.exec(`INSERT INTO accounts (id, name, type, currency) VALUES (1, 'Yen', 'checking', 'JPY'),
          (2, 'Dinar', 'checking', 'bhd'), (3, 'Dollar', 'checking', 'USD');
        INSERT INTO transactions (id, account_id, date, amount) VALUES (1, 1, '2024-01-01', 150000),
          (2, 2, '2024-01-01', 1234), (3, 3, '2024-01-01', 999), (4, 1, '2024-01-02', 150), (5, 1, '2024-01-03', -150);
        INSERT INTO splits (txn_id, amount) VALUES (1, 150000), (2, 1234), (3, 999);
        INSERT INTO securities (id, name) VALUES (1, 'Fund');
        INSERT INTO inv_txns (account_id, date, action, security_id, amount, fee) VALUES (2, '2024-01-01', 'buy', 1, 500, 7);
        INSERT INTO recurring (id, account_id, payee, amount, freq, next_date, splits) VALUES
          (1, 1, 'Rent', -150, 'monthly', '2024-02-01',
           '[{"amount":-100,"categoryId":4},{"amount":-50,"transferAccountId":2,"transferAmount":33}]'),
          (2, 3, 'Gym', -2500, 'monthly', '2024-02-01', 'not json');`);
      return db;
    }

    it("converts every amount by its account's currency, rounding halves away from zero", async () => {
      const db = await atVersion5();
      await openDb(db.driver);
      const amounts = await db.query("SELECT id, amount FROM transactions ORDER BY id");
      expect(amounts.map((r) => r.amount)).toEqual([1500, 12340, 999, 2, -2]);
      const splits = await db.query("SELECT amount FROM all_splits WHERE txn_id <= 3 ORDER BY txn_id");
      expect(splits.map((r) => r.amount)).toEqual([1500, 12340, 999]);
      expect(await db.get("SELECT amount, fee FROM inv_txns")).toEqual({ amount: 5000, fee: 70 });
      const rent = await db.get<{ amount: number; splits: string }>("SELECT amount, splits FROM recurring WHERE id = 1");
      expect(rent?.amount).toBe(-2);
      expect(JSON.parse(rent!.splits)).toEqual([
        { amount: -1, categoryId: 4 },
        { amount: -1, transferAccountId: 2, transferAmount: 330 },
      ]);
      expect(await db.get("SELECT splits FROM recurring WHERE id = 2")).toEqual({ splits: "not json" });
      expect(await db.get("SELECT balance_cached AS b FROM accounts WHERE id = 1")).toEqual({ b: 1500 });
    });

    it("commits the conversion and the version together: a failed migration 6 leaves both as they were", async () => {
      const db = await atVersion5();
      // The conversion of the second account fails after the first one's statements ran.
      await db.exec("CREATE TEMP TRIGGER stop_rescale BEFORE UPDATE OF amount ON main.transactions WHEN NEW.account_id = 2 BEGIN SELECT RAISE(ABORT, 'stopped'); END");
      if (db.driver.migrate) {
        // The back end runs its migrations with the page's temporary triggers set aside: this one cannot stop it.
        await openDb(db.driver);
        expect(await userVersion(db)).toBe(migrations.length);
        expect(await db.get("SELECT amount FROM transactions WHERE id = 1")).toEqual({ amount: 1500 });
        return;
      }
      await expect(openDb(db.driver)).rejects.toSatisfy((e) => String(e).includes("stopped"));
      expect(await userVersion(db)).toBe(5);
      expect(await db.get("SELECT amount FROM transactions WHERE id = 1")).toEqual({ amount: 150000 });
    });

    it("a file already at version 6 keeps its amounts", async () => {
      const db = await atVersion5();
      // Migration 6 itself changes no table; the conversion belongs to openDb.
      if (db.driver.migrate) await db.driver.migrate(migrations[5]!, 6);
      else await db.exec("PRAGMA user_version = 6");
      await openDb(db.driver);
      expect(await db.get("SELECT amount FROM transactions WHERE id = 1")).toEqual({ amount: 150000 });
    });
  });

  it("migration 12 makes plain one-split transactions inline and keeps the others", async () => {
    const f = await fileAtVersion(kind, 11);
    const db = new Db(f.driver);
    await db.exec(`INSERT INTO accounts (id, name, type) VALUES (1, 'A', 'checking');
      INSERT INTO categories (id, name) VALUES (7, 'Food');
      INSERT INTO transactions (id, account_id, date, amount) VALUES (1, 1, '2024-01-01', -500), (2, 1, '2024-01-02', -300),
        (3, 1, '2024-01-03', -200), (4, 1, '2024-01-04', -100);
      INSERT INTO splits (txn_id, category_id, amount, memo) VALUES (1, 7, -500, NULL), (2, 7, -100, NULL), (2, 7, -200, NULL),
        (3, 7, -200, 'note'), (4, NULL, -100, NULL);`);
    await openDb(db.driver);
    const rows = await db.query("SELECT id, inl, category_id AS c FROM transactions ORDER BY id");
    expect(rows).toEqual([
      { id: 1, inl: 1, c: 7 },
      { id: 2, inl: 0, c: null },
      { id: 3, inl: 0, c: null },
      { id: 4, inl: 1, c: null },
    ]);
    expect((await db.query("SELECT DISTINCT txn_id FROM splits ORDER BY txn_id")).map((r) => r.txn_id)).toEqual([2, 3]);
    expect(await db.query("SELECT * FROM all_splits WHERE txn_id = 1")).toEqual([
      { id: -1, txn_id: 1, category_id: 7, transfer_account_id: null, link_split_id: null, memo: null, amount: -500 },
    ]);
  });

  describe("balance and snapshot triggers", () => {
    async function books(): Promise<Db> {
      const db = await openDb((await newFile(kind)).driver);
      await db.exec(`INSERT INTO accounts (id, name, type) VALUES (1, 'A', 'checking'), (2, 'B', 'savings');
        INSERT INTO balance_snapshots (account_id, asof, balance) VALUES (1, '2024-01-31', 0), (1, '2024-02-29', 0),
          (2, '2024-01-31', 0);`);
      return db;
    }
    const snaps = (db: Db) =>
      db.query("SELECT account_id AS a, asof, balance FROM balance_snapshots ORDER BY account_id, asof");
    const cached = async (db: Db) =>
      (await db.query("SELECT balance_cached AS b FROM accounts ORDER BY id")).map((r) => r.b);

    it.each([
      ["2024-02-10", [0, 700, 0]],
      ["2024-01-05", [700, 700, 0]],
      ["2024-01-31", [700, 700, 0]],
    ])("an insert dated %s adds to the snapshots on or after it", async (date, want) => {
      const db = await books();
      await db.run("INSERT INTO transactions (account_id, date, amount) VALUES (1, ?, 700)", [date]);
      expect((await snaps(db)).map((r) => r.balance)).toEqual(want);
      expect(await cached(db)).toEqual([700, 0]);
    });

    it("an insert in a month before the earliest snapshot empties the table; an empty table stays empty", async () => {
      const db = await books();
      await db.run("INSERT INTO transactions (account_id, date, amount) VALUES (2, '2023-12-20', 5)");
      expect(await snaps(db)).toEqual([]);
      await db.run("INSERT INTO transactions (account_id, date, amount) VALUES (1, '2024-03-01', 5)");
      expect(await snaps(db)).toEqual([]);
    });

    it("update of amount, date or account moves the amount; memo and status change nothing", async () => {
      const db = await books();
      const id = await db.insert("INSERT INTO transactions (account_id, date, amount) VALUES (1, '2024-01-10', 100)");
      await db.run("UPDATE transactions SET memo = 'm', status = 'c' WHERE id = ?", [id]);
      expect((await snaps(db)).map((r) => r.balance)).toEqual([100, 100, 0]);
      await db.run("UPDATE transactions SET amount = 40, date = '2024-02-05' WHERE id = ?", [id]);
      expect((await snaps(db)).map((r) => r.balance)).toEqual([0, 40, 0]);
      await db.run("UPDATE transactions SET account_id = 2, date = '2024-01-02' WHERE id = ?", [id]);
      expect((await snaps(db)).map((r) => r.balance)).toEqual([0, 0, 40]);
      expect(await cached(db)).toEqual([0, 40]);
      await db.run("DELETE FROM transactions WHERE id = ?", [id]);
      expect((await snaps(db)).map((r) => r.balance)).toEqual([0, 0, 0]);
      expect(await cached(db)).toEqual([0, 0]);
    });
  });

  describe("constraints", () => {
    it.each([
      ["two accounts named alike but for case", "INSERT INTO accounts (name, type) VALUES ('Cash', 'cash'), ('cash', 'cash')"],
      ["an account type outside the list", "INSERT INTO accounts (name, type) VALUES ('X', 'Checking')"],
      ["two categories named alike under one parent", "INSERT INTO categories (name) VALUES ('Food'), ('FOOD')"],
      ["a second fitid in one account", "INSERT INTO transactions (account_id, date, amount, fitid) VALUES (1, '2024-01-01', 1, 'f'), (1, '2024-01-02', 2, 'f')"],
      ["a repeated import_fp in inv_txns", "INSERT INTO inv_txns (account_id, date, action, security_id, import_fp) VALUES (1, '2024-01-01', 'buy', 1, 'x'), (1, '2024-01-02', 'buy', 1, 'x')"],
      ["deleting an account another split transfers to", "INSERT INTO transactions (id, account_id, date, amount) VALUES (9, 1, '2024-01-01', 1); INSERT INTO splits (txn_id, transfer_account_id, amount) VALUES (9, 2, 1); DELETE FROM accounts WHERE id = 2"],
    ])("refuses %s", async (_what, sql) => {
      const db = await openDb((await newFile(kind)).driver);
      await db.exec("INSERT INTO accounts (id, name, type) VALUES (1, 'A', 'checking'), (2, 'B', 'savings'); INSERT INTO securities (id, name) VALUES (1, 'S')");
      await expect(db.tx((t) => t.exec(sql))).rejects.toSatisfy((e) => /constraint failed/i.test(String(e)));
    });

    it("accepts a repeated import_fp in transactions", async () => {
      const db = await openDb((await newFile(kind)).driver);
      await db.exec("INSERT INTO accounts (id, name, type) VALUES (1, 'A', 'checking')");
      await db.exec("INSERT INTO transactions (account_id, date, amount, import_fp) VALUES (1, '2024-01-01', 1, 'x'), (1, '2024-01-01', 1, 'x')");
      expect(await db.get("SELECT COUNT(*) AS n FROM transactions")).toEqual({ n: 2 });
    });

    it("deleting an account cascades to its rows", async () => {
      const db = await openDb((await newFile(kind)).driver);
      await db.exec(`INSERT INTO accounts (id, name, type) VALUES (1, 'A', 'checking');
        INSERT INTO tags (id, name) VALUES (1, 't');
        INSERT INTO transactions (id, account_id, date, amount) VALUES (1, 1, '2024-01-01', 5);
        INSERT INTO splits (txn_id, amount) VALUES (1, 5); INSERT INTO txn_tags VALUES (1, 1);
        INSERT INTO securities (id, name) VALUES (1, 'S');
        INSERT INTO inv_txns (id, account_id, date, action, security_id) VALUES (1, 1, '2024-01-01', 'buy', 1), (2, 1, '2024-01-02', 'sell', 1);
        INSERT INTO lot_picks VALUES (2, 1, 1.5);
        INSERT INTO recurring (account_id, payee, amount, freq, next_date) VALUES (1, 'p', 1, 'weekly', '2024-01-01');
        INSERT INTO balance_snapshots VALUES (1, '2024-01-31', 5);
        INSERT INTO loans (account_id, principal, rate, periods, first_payment) VALUES (1, 100, 5, 12, '2024-02-01');
        DELETE FROM accounts WHERE id = 1;`);
      const left = await db.get(`SELECT (SELECT COUNT(*) FROM transactions) + (SELECT COUNT(*) FROM splits)
        + (SELECT COUNT(*) FROM txn_tags) + (SELECT COUNT(*) FROM inv_txns) + (SELECT COUNT(*) FROM lot_picks)
        + (SELECT COUNT(*) FROM recurring) + (SELECT COUNT(*) FROM balance_snapshots) + (SELECT COUNT(*) FROM loans) AS n`);
      expect(left).toEqual({ n: 0 });
    });
  });
});

describe("both drivers agree", () => {
  it("the schema of a new file is the same on sql.js and the back end", async () => {
    const [a, b] = await Promise.all(driverKinds.map(async (k) => master(await openDb((await newFile(k)).driver))));
    expect(a).toEqual(b);
  });
});

describe("a damaged file (sql.js)", () => {
  it("is refused with every line of the quick check before anything is written", async () => {
    const f = await newFile(sqljsKind);
    const db = new Db(f.driver);
    await migrate(db, 5);
    await db.exec("INSERT INTO accounts (name, type) VALUES ('A', 'checking')");
    await db.exec(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) INSERT INTO payees (name) SELECT 'payee ' || i FROM n",
    );
    const clean = f.bytes!();
    // Two pages more than the b-trees use, counted in the header: "never used" twice.
    const page = 4096;
    const bytes = new Uint8Array(clean.length + 2 * page);
    bytes.set(clean);
    new DataView(bytes.buffer).setUint32(28, bytes.length / page);
    const damaged = await newFile(sqljsKind, bytes);
    const failure = await openDb(damaged.driver).then(
      () => null,
      (e: unknown) => e,
    );
    expect(failure).toBeInstanceOf(DamagedFileError);
    const message = (failure as Error).message;
    expect(message).toMatch(
      /^This data file failed SQLite integrity_check \([^)]*Page \d+: never used[^)]*Page \d+: never used\)\. Restore from the newest file/,
    );
    expect(damaged.bytes!()).toEqual(bytes);
  });
});
