// Saving, editing and deleting transactions on both drivers, transfers above
// all: after every write each transfer side mirrors the other and every amount
// and cached balance equals the sum of its rows.
import { afterEach, describe, expect, it } from "vitest";
import { installUndoJournal, undoStep } from "../core/db/undo";
import { closeAll, expectInvariants, openBooks } from "../testing/books";
import { driverKinds, type DriverKind, type TestFile } from "../testing/drivers";
import { setFxRate } from "./fx";
import { deleteTransaction, saveTransaction } from "./transactions";

const files: TestFile[] = [];
afterEach(() => closeAll(files));

async function setup(kind: DriverKind, bCurrency = "USD") {
  const { db } = await openBooks(kind, files);
  await db.exec(`INSERT INTO accounts (id, name, type, currency) VALUES (1, 'Checking', 'checking', 'USD'),
      (2, 'Euro Savings', 'savings', '${bCurrency}'), (3, 'Card', 'credit', 'USD');
    INSERT INTO categories (id, name) VALUES (1, 'Food'), (2, 'Home');`);
  return db;
}

type Row = Record<string, unknown>;

describe.each(driverKinds)("transactions on $name", (kind) => {
  it("writes a transfer as two linked rows with opposite amounts", async () => {
    const db = await setup(kind);
    const id = await saveTransaction(db, {
      accountId: 1, date: "2024-03-01", payee: "Bank", memo: "to savings", status: "c",
      splits: [{ transferAccountId: 2, amount: -5000 }],
    });
    await expectInvariants(db);
    const rows = await db.query<Row>(
      "SELECT t.id, t.account_id, t.amount, t.status, t.memo, p.name AS payee FROM transactions t LEFT JOIN payees p ON p.id = t.payee_id ORDER BY t.id",
    );
    expect(rows).toEqual([
      { id, account_id: 1, amount: -5000, status: "c", memo: "to savings", payee: "Bank" },
      { id: id + 1, account_id: 2, amount: 5000, status: "", memo: "to savings", payee: "Bank" },
    ]);
    expect(await db.query("SELECT id, balance_cached AS b FROM accounts ORDER BY id")).toEqual([
      { id: 1, b: -5000 }, { id: 2, b: 5000 }, { id: 3, b: 0 },
    ]);
  });

  it("converts a transfer between currencies and keeps the ratio when the amount is edited", async () => {
    const db = await setup(kind, "EUR");
    await setFxRate(db, "eur", "2024-01-01", 1.1);
    const input = { accountId: 1, date: "2024-03-01", payee: "FX", splits: [{ transferAccountId: 2, amount: -5000 }] };
    const id = await saveTransaction(db, input);
    expect(input.splits[0]).toEqual({ transferAccountId: 2, amount: -5000 }); // the caller's object is untouched
    await expectInvariants(db);
    expect(await db.get("SELECT amount FROM transactions WHERE account_id = 2")).toEqual({ amount: 4545 });
    // A changed rate must not matter: the edit keeps the transfer's own ratio.
    await setFxRate(db, "EUR", "2024-02-01", 2);
    await saveTransaction(db, { ...input, id, splits: [{ transferAccountId: 2, amount: -10000 }] });
    await expectInvariants(db);
    expect(await db.get("SELECT amount FROM transactions WHERE account_id = 2")).toEqual({ amount: 9090 });
    await saveTransaction(db, { ...input, id, splits: [{ transferAccountId: 2, amount: -10000, transferAmount: 9000 }] });
    expect(await db.get("SELECT amount FROM transactions WHERE account_id = 2")).toEqual({ amount: 9000 });
    await expectInvariants(db);
  });

  it("rolls back the whole save when a rate is missing", async () => {
    const db = await setup(kind, "EUR");
    await installUndoJournal(db);
    const save = saveTransaction(db, {
      accountId: 1, date: "2024-03-01", payee: "New payee", tags: ["new tag"],
      splits: [{ categoryId: 1, amount: -100 }, { transferAccountId: 2, amount: -5000 }],
    });
    await expect(save).rejects.toThrow(
      "No exchange rate for EUR: enter the amount received in Euro Savings (EUR), or add a rate in Settings.",
    );
    expect(await db.query("SELECT * FROM transactions")).toEqual([]);
    expect(await db.query("SELECT * FROM payees")).toEqual([]);
    expect(await db.query("SELECT * FROM tags")).toEqual([]);
    await expect(saveTransaction(db, { accountId: 1, date: "2024-03-01", splits: [] })).rejects.toThrow(
      "A transaction needs at least one split",
    );
  });

  it("leaves an edit that fails at its last write undone, and the step before it undoable", async () => {
    const db = await setup(kind);
    await installUndoJournal(db);
    const input = {
      accountId: 1, date: "2024-03-01", payee: "Shop", tags: ["weekly"], splits: [{ categoryId: 1, amount: -700 }],
    };
    const id = await saveTransaction(db, input);
    const snapshot = async () => [
      await db.query("SELECT * FROM transactions ORDER BY id"), await db.query("SELECT * FROM splits ORDER BY id"),
      await db.query("SELECT * FROM txn_tags"), await db.query("SELECT * FROM payees ORDER BY id"),
      await db.query("SELECT seq, sql, label FROM undolog ORDER BY seq"),
    ];
    const before = await snapshot();
    // The second split names no category: the row and the first split are already rewritten when it fails.
    const edit = saveTransaction(db, {
      ...input, id, date: "2024-04-01", payee: "Other", tags: [],
      splits: [{ categoryId: 2, amount: -300 }, { categoryId: 99, amount: -400 }],
    });
    await expect(edit).rejects.toThrow("FOREIGN KEY constraint failed");
    expect(await snapshot()).toEqual(before);
    expect(await undoStep(db)).toBe("Change");
    expect(await db.query("SELECT * FROM transactions")).toEqual([]);
    expect(await db.query("SELECT * FROM splits")).toEqual([]);
  });

  it("deletes the mirror when a transfer becomes a category split", async () => {
    const db = await setup(kind);
    const id = await saveTransaction(db, { accountId: 1, date: "2024-03-01", splits: [{ transferAccountId: 2, amount: -700 }] });
    await saveTransaction(db, { id, accountId: 1, date: "2024-03-01", splits: [{ categoryId: 1, amount: -700 }] });
    await expectInvariants(db);
    expect(await db.query("SELECT id, account_id FROM transactions")).toEqual([{ id, account_id: 1 }]);
  });

  it("reuses the mirrors of two splits to one account in order, and drops the one no longer needed", async () => {
    const db = await setup(kind);
    const id = await saveTransaction(db, {
      accountId: 1, date: "2024-03-01", payee: "Split",
      splits: [{ transferAccountId: 2, amount: -100 }, { transferAccountId: 2, amount: -200 }],
    });
    const before = await db.query<{ id: number; amount: number }>(
      "SELECT s.id, s.amount FROM splits s JOIN transactions t ON t.id = s.txn_id WHERE t.account_id = 2 ORDER BY s.id",
    );
    expect(before.map((s) => s.amount)).toEqual([100, 200]);
    await saveTransaction(db, {
      id, accountId: 1, date: "2024-03-05", payee: "Split",
      splits: [{ transferAccountId: 2, amount: -150 }, { transferAccountId: 2, amount: -250 }],
    });
    await expectInvariants(db);
    const after = await db.query<{ id: number; amount: number; date: string }>(
      "SELECT s.id, s.amount, t.date FROM splits s JOIN transactions t ON t.id = s.txn_id WHERE t.account_id = 2 ORDER BY s.id",
    );
    expect(after).toEqual([
      { id: before[0]!.id, amount: 150, date: "2024-03-05" },
      { id: before[1]!.id, amount: 250, date: "2024-03-05" },
    ]);
    await saveTransaction(db, { id, accountId: 1, date: "2024-03-05", splits: [{ transferAccountId: 2, amount: -150 }] });
    await expectInvariants(db);
    expect(
      await db.query("SELECT s.id FROM splits s JOIN transactions t ON t.id = s.txn_id WHERE t.account_id = 2"),
    ).toEqual([{ id: before[0]!.id }]);
  });

  it("updates only the mirror split inside a split transaction and keeps that transaction's payee", async () => {
    const db = await setup(kind);
    // The card payment is one line of a split transaction in account 3.
    const split = await saveTransaction(db, {
      accountId: 3, date: "2024-03-01", payee: "Card issuer",
      splits: [{ categoryId: 1, amount: -300 }, { transferAccountId: 1, amount: 1000 }],
    });
    const mirror = await db.get<{ id: number }>("SELECT id FROM transactions WHERE account_id = 1");
    await saveTransaction(db, {
      id: mirror!.id, accountId: 1, date: "2024-03-02", payee: "Someone else",
      splits: [{ transferAccountId: 3, amount: -1200 }],
    });
    await expectInvariants(db);
    expect(
      await db.get("SELECT t.amount, t.date, p.name AS payee FROM transactions t JOIN payees p ON p.id = t.payee_id WHERE t.id = ?", [split]),
    ).toEqual({ amount: 900, date: "2024-03-02", payee: "Card issuer" });
    // Deleting that side removes only its split there.
    await deleteTransaction(db, mirror!.id);
    await expectInvariants(db);
    expect(await db.query("SELECT id, amount FROM transactions")).toEqual([{ id: split, amount: -300 }]);
  });

  it.each([["source", 0], ["mirror", 1]])("deleting the %s of a transfer removes both rows", async (_side, which) => {
    const db = await setup(kind);
    const id = await saveTransaction(db, { accountId: 1, date: "2024-03-01", splits: [{ transferAccountId: 2, amount: -900 }] });
    await deleteTransaction(db, id + which);
    await expectInvariants(db);
    expect(await db.query("SELECT id FROM transactions")).toEqual([]);
    await deleteTransaction(db, id); // a missing transaction is no error
  });

  it("deletes the investment transaction with its cash row", async () => {
    const db = await setup(kind);
    await db.exec(`INSERT INTO securities (id, name) VALUES (1, 'Fund');
      INSERT INTO inv_txns (id, account_id, date, action, security_id, qty, price, amount) VALUES (9, 1, '2024-01-01', 'buy', 1, 1, 10, 1000)`);
    const id = await saveTransaction(db, { accountId: 1, date: "2024-01-01", invId: 9, splits: [{ amount: -1000 }] });
    await deleteTransaction(db, id);
    expect(await db.query("SELECT id FROM inv_txns")).toEqual([]);
    await expectInvariants(db);
  });

  it("turns an edited inline transaction into one split row", async () => {
    const db = await setup(kind);
    await db.exec("INSERT INTO transactions (id, account_id, date, amount, inl, category_id) VALUES (5, 1, '2024-01-01', -40, 1, 2)");
    await saveTransaction(db, { id: 5, accountId: 1, date: "2024-01-01", splits: [{ categoryId: 2, amount: -45 }] });
    await expectInvariants(db);
    expect(await db.get("SELECT inl, category_id, amount FROM transactions WHERE id = 5")).toEqual({
      inl: 0, category_id: null, amount: -45,
    });
    expect(await db.query("SELECT txn_id, category_id, amount FROM splits")).toEqual([
      { txn_id: 5, category_id: 2, amount: -45 },
    ]);
  });

  it("links tags once per name whatever the case, and keeps memo and tags when only the amount changes", async () => {
    const db = await setup(kind);
    const id = await saveTransaction(db, {
      accountId: 1, date: "2024-01-01", memo: "Lunch #1st", tags: ["a", "A", " b ", ""],
      fitid: "F1", splits: [{ categoryId: 1, amount: -100 }],
    });
    const tags = () =>
      db.query("SELECT g.name FROM txn_tags tt JOIN tags g ON g.id = tt.tag_id WHERE tt.txn_id = ? ORDER BY g.id", [id]);
    expect(await tags()).toEqual([{ name: "a" }, { name: "b" }]);
    await saveTransaction(db, { id, accountId: 1, date: "2024-01-01", splits: [{ categoryId: 1, amount: -250 }] });
    expect(await db.get("SELECT memo, amount, fitid FROM transactions WHERE id = ?", [id])).toEqual({
      memo: "Lunch #1st", amount: -250, fitid: "F1",
    });
    expect(await tags()).toEqual([{ name: "a" }, { name: "b" }]);
    await saveTransaction(db, { id, accountId: 1, date: "2024-01-01", memo: null, tags: [], splits: [{ amount: -250 }] });
    expect(await db.get("SELECT memo FROM transactions WHERE id = ?", [id])).toEqual({ memo: null });
    expect(await tags()).toEqual([]);
  });

  it("refuses a bad status and leaves nothing behind", async () => {
    const db = await setup(kind);
    await expect(
      saveTransaction(db, { accountId: 1, date: "2024-01-01", payee: "Ghost", status: "x" as never, splits: [{ amount: 1 }] }),
    ).rejects.toThrow(/CHECK/);
    expect(await db.query("SELECT * FROM payees")).toEqual([]);
  });
});
