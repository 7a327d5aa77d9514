// Accounts, categories and payees on both drivers: case-insensitive names,
// category paths and the income flag, opening balances, currency changes.
import { afterEach, describe, expect, it } from "vitest";
import { closeAll, expectInvariants, openBooks } from "../testing/books";
import { driverKinds, type DriverKind, type TestFile } from "../testing/drivers";
import { createAccount, listAccounts, updateAccount } from "./accounts";
import { deleteCategory, ensureCategoryPath, listCategories, renameCategory } from "./categories";
import { ensurePayee, lastSplitsForPayee, lastSplitsForPayeeIn, listPayeeNames } from "./payees";
import { saveTransaction } from "./transactions";

const files: TestFile[] = [];
afterEach(() => closeAll(files));
const books = async (kind: DriverKind) => (await openBooks(kind, files)).db;

describe.each(driverKinds)("accounts on $name", (kind) => {
  it("writes a non-zero opening balance as one reconciled row of the account itself", async () => {
    const db = await books(kind);
    const loan = await createAccount(db, {
      name: " Mortgage ", type: "loan", openingBalance: -312000, openingDate: "2024-01-01",
    });
    const empty = await createAccount(db, { name: "Wallet", type: "cash", currency: "EUR", openingBalance: 0 });
    await expectInvariants(db);
    expect(
      await db.query(
        "SELECT t.account_id, t.amount, t.status, p.name AS payee, s.transfer_account_id AS tr, s.link_split_id AS link FROM transactions t JOIN payees p ON p.id = t.payee_id JOIN splits s ON s.txn_id = t.id",
      ),
    ).toEqual([{ account_id: loan, amount: -312000, status: "R", payee: "Opening Balance", tr: loan, link: null }]);
    expect(await listAccounts(db)).toEqual([
      { id: loan, name: "Mortgage", type: "loan", currency: "USD", closed: 0, external_id: null, cost_basis: "fifo", balance: -312000 },
      { id: empty, name: "Wallet", type: "cash", currency: "EUR", closed: 0, external_id: null, cost_basis: "fifo", balance: 0 },
    ]);
  });

  it("refuses a duplicate name in any case and leaves no opening balance behind", async () => {
    const db = await books(kind);
    await createAccount(db, { name: "Checking", type: "checking" });
    await expect(
      createAccount(db, { name: "CHECKING", type: "savings", openingBalance: 100, openingDate: "2024-01-01" }),
    ).rejects.toThrow('An account named "Checking" already exists');
    await expect(createAccount(db, { name: "Odd", type: "piggy" as never })).rejects.toThrow(/CHECK/);
    const savings = await createAccount(db, { name: "Savings", type: "savings" });
    await expect(updateAccount(db, savings, { name: "checking" })).rejects.toThrow('An account named "Checking" already exists');
    await updateAccount(db, savings, { name: "SAVINGS" });
    expect(await db.query("SELECT name FROM accounts ORDER BY id")).toEqual([{ name: "Checking" }, { name: "SAVINGS" }]);
    expect(await db.query("SELECT id FROM transactions")).toEqual([]);
  });

  it("lists open accounts first, each group by name without regard to case", async () => {
    const db = await books(kind);
    const a = await createAccount(db, { name: "A", type: "cash" });
    await createAccount(db, { name: "z", type: "cash" });
    await createAccount(db, { name: "B", type: "cash" });
    await updateAccount(db, a, { closed: true, externalId: "x-1" });
    expect((await listAccounts(db)).map((r) => [r.name, r.closed, r.external_id])).toEqual([
      ["B", 0, null], ["z", 0, null], ["A", 1, "x-1"],
    ]);
    await updateAccount(db, a, { name: "Old", externalId: null });
    expect((await listAccounts(db)).find((r) => r.id === a)).toMatchObject({ name: "Old", closed: 1, external_id: null });
  });

  it("changes a currency only when the stored amounts keep their value", async () => {
    const db = await books(kind);
    const id = await createAccount(db, { name: "Travel", type: "cash", openingBalance: 1234, openingDate: "2024-01-01" });
    await updateAccount(db, id, { currency: "EUR" }); // two digits to two: the same amounts
    await expect(updateAccount(db, id, { currency: "JPY" })).rejects.toThrow(
      'The currency of "Travel" cannot change from EUR to JPY: its amounts are kept with 2 decimal places and JPY has 0.',
    );
    expect(await db.get("SELECT currency, balance_cached AS b FROM accounts WHERE id = ?", [id])).toEqual({ currency: "EUR", b: 1234 });
    const fresh = await createAccount(db, { name: "Fresh", type: "cash" });
    await updateAccount(db, fresh, { currency: "JPY" });
    expect(await db.get("SELECT currency FROM accounts WHERE id = ?", [fresh])).toEqual({ currency: "JPY" });
  });
});

describe.each(driverKinds)("categories and payees on $name", (kind) => {
  it("builds paths, matches levels in any case and inherits the income flag", async () => {
    const db = await books(kind);
    const income = await ensureCategoryPath(db, "Income");
    const bonus = await ensureCategoryPath(db, "income:Bonus");
    const salary = await ensureCategoryPath(db, "Salary");
    const auto = await ensureCategoryPath(db, "Auto");
    const fuel = await ensureCategoryPath(db, "Auto:Fuel", true);
    expect(await ensureCategoryPath(db, " auto : FUEL ")).toBe(fuel);
    expect(await ensureCategoryPath(db, "A::B ")).toBeGreaterThan(fuel);
    const flags = await db.query<{ id: number; is_income: number; parent_id: number | null }>(
      "SELECT id, is_income, parent_id FROM categories ORDER BY id",
    );
    const flag = (id: number) => flags.find((r) => r.id === id)!;
    expect([flag(income).is_income, flag(bonus).is_income, flag(salary).is_income]).toEqual([1, 1, 1]);
    expect([flag(auto).is_income, flag(fuel).is_income, flag(bonus).parent_id]).toEqual([0, 0, income]);
    await expect(ensureCategoryPath(db, " : :: ")).rejects.toThrow("Empty category");
  });

  it.each([
    ["Wages", 1], ["Income Tax", 1], ["Salary:Bonus", 1], ["salary-extra", 1], ["Incomes", 0], ["Income2", 0],
    ["Income_x", 0], ["Food", 0],
  ])("a new top level %j is income: %i", async (path, want) => {
    const db = await books(kind);
    const id = await ensureCategoryPath(db, path);
    const top = await db.get<{ is_income: number }>(
      "SELECT is_income FROM categories WHERE id = COALESCE((SELECT parent_id FROM categories WHERE id = ?), ?)",
      [id, id],
    );
    expect(top?.is_income).toBe(want);
  });

  it("lists categories with their paths, renames, and deletes a subtree leaving its rows uncategorised", async () => {
    const db = await books(kind);
    const fuel = await ensureCategoryPath(db, "Auto:Fuel");
    const auto = (await db.get<{ id: number }>("SELECT id FROM categories WHERE name = 'Auto'"))!.id;
    const food = await ensureCategoryPath(db, "Food");
    await db.exec("INSERT INTO accounts (id, name, type) VALUES (1, 'Cash', 'cash')");
    await saveTransaction(db, { accountId: 1, date: "2024-01-01", splits: [{ categoryId: fuel, amount: -1 }, { categoryId: auto, amount: -2 }] });
    await db.run("INSERT INTO transactions (account_id, date, amount, inl, category_id) VALUES (1, '2024-01-02', -3, 1, ?)", [fuel]);
    await renameCategory(db, food, "  Groceries ");
    expect((await listCategories(db)).map((c) => c.path)).toEqual(["Auto", "Auto:Fuel", "Groceries"]);
    await expect(renameCategory(db, fuel, "FUEL")).resolves.toBeUndefined();
    const sibling = await ensureCategoryPath(db, "Auto:Oil");
    await expect(renameCategory(db, sibling, "fuel")).rejects.toThrow(/UNIQUE/);
    await deleteCategory(db, auto);
    expect((await listCategories(db)).map((c) => c.path)).toEqual(["Groceries"]);
    expect(await db.query("SELECT category_id FROM all_splits ORDER BY id")).toEqual([
      { category_id: null }, { category_id: null }, { category_id: null },
    ]);
    await expectInvariants(db);
  });

  it("finds payees without regard to case and fills a new entry from a payee's newest transaction", async () => {
    const db = await books(kind);
    const id = await ensurePayee(db, " Grocer ");
    expect(await ensurePayee(db, "GROCER")).toBe(id);
    await ensurePayee(db, "acme");
    expect(await listPayeeNames(db)).toEqual(["acme", "Grocer"]);
    expect(await lastSplitsForPayee(db, "acme")).toBeUndefined();
    expect(await lastSplitsForPayee(db, "nobody")).toBeUndefined();
    await db.exec(`INSERT INTO accounts (id, name, type) VALUES (1, 'A', 'cash'), (2, 'B', 'cash');
      INSERT INTO categories (id, name) VALUES (1, 'Food'), (2, 'Home')`);
    await saveTransaction(db, { accountId: 1, date: "2024-02-01", payee: "grocer", splits: [{ categoryId: 2, amount: -1 }] });
    const newest = await saveTransaction(db, {
      accountId: 2, date: "2024-03-01", payee: "Grocer", splits: [{ categoryId: 1, amount: -5 }, { amount: -6, memo: "m" }],
    });
    await saveTransaction(db, { accountId: 1, date: "2024-03-01", payee: "Other", splits: [{ amount: -1 }] });
    const splits = await lastSplitsForPayee(db, " grocer ");
    expect(splits?.map((s) => [s.txn_id, s.category_id, s.amount, s.memo])).toEqual([
      [newest, 1, -5, null], [newest, null, -6, "m"],
    ]);
  });

  it("gives a payee's newest transfer as the register at either end sees it, linked or not", async () => {
    const db = await books(kind);
    await db.exec(`INSERT INTO accounts (id, name, type) VALUES (1, 'A', 'cash'), (2, 'B', 'cash'), (3, 'C', 'cash');
      INSERT INTO payees (id, name) VALUES (1, 'Move');
      INSERT INTO transactions (id, account_id, date, payee_id, amount) VALUES (1, 1, '2024-03-01', 1, -700);
      INSERT INTO splits (id, txn_id, transfer_account_id, amount) VALUES (1, 1, 2, -700)`);
    const seen = async (account: number) =>
      (await lastSplitsForPayeeIn(db, "move", account))?.map((s) => [s.txn_id, s.transfer_account_id, s.amount]);
    // An imported transfer without its other side: seen from B, money in from A.
    expect(await seen(1)).toEqual([[1, 2, -700]]);
    expect(await seen(2)).toEqual([[1, 1, 700]]);
    expect(await seen(3)).toEqual([[1, 2, -700]]);
    // Entered in A, its side in B is the newest: A sees its own transaction.
    const made = await saveTransaction(db, { accountId: 1, date: "2024-04-01", payee: "Move", splits: [{ transferAccountId: 2, amount: -900 }] });
    expect(await seen(1)).toEqual([[made, 2, -900]]);
    expect(await seen(2)).toEqual([[made + 1, 1, 900]]);
  });
});
