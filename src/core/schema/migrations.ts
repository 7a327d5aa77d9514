// The schema's history: 19 SQL scripts; a data file's "PRAGMA user_version"
// counts how many have run. Each passes the back end's SQL guard in migration
// mode: plain statements separated by ";", triggers with BEGIN … END bodies and
// no CASE inside them, and nothing dropped but the three indexes below.
// Migration 6 changes no schema: it marks the move of stored amounts from
// hundredths to minor units, which openDb adds to the same script.

/** Migration 12 makes a transaction whose only split is a plain category line "inline". */
export const inlineSplitsSql = `UPDATE transactions SET inl = 1,
  category_id = (SELECT s.category_id FROM splits s WHERE s.txn_id = transactions.id)
WHERE (SELECT COUNT(*) FROM splits s WHERE s.txn_id = transactions.id) = 1
  AND EXISTS (SELECT 1 FROM splits s WHERE s.txn_id = transactions.id AND s.transfer_account_id IS NULL
    AND s.link_split_id IS NULL AND s.memo IS NULL AND s.amount = transactions.amount);
DELETE FROM splits WHERE txn_id IN (SELECT id FROM transactions WHERE inl = 1);`;

/** The earliest transaction date of any account (column `d`), or null without transactions. */
export const earliestTxnDateSql =
  "SELECT MIN((SELECT MIN(t.date) FROM transactions t WHERE t.account_id = a.id)) AS d FROM accounts a";

const m1 = `CREATE TABLE accounts (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL UNIQUE COLLATE NOCASE,
  type TEXT NOT NULL CHECK (type IN ('checking', 'savings', 'credit', 'cash', 'loan', 'investment', 'asset', 'liability')),
  currency TEXT NOT NULL DEFAULT 'USD',
  closed INTEGER NOT NULL DEFAULT 0,
  external_id TEXT
);
CREATE TABLE categories (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL,
  parent_id INTEGER REFERENCES categories(id) ON DELETE CASCADE,
  is_income INTEGER NOT NULL DEFAULT 0
);
CREATE UNIQUE INDEX categories_name ON categories(COALESCE(parent_id, 0), name COLLATE NOCASE);
CREATE TABLE payees (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL UNIQUE COLLATE NOCASE
);
CREATE TABLE transactions (
  id INTEGER PRIMARY KEY,
  account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  date TEXT NOT NULL,
  num TEXT,
  payee_id INTEGER REFERENCES payees(id),
  memo TEXT,
  amount INTEGER NOT NULL,
  status TEXT NOT NULL DEFAULT '' CHECK (status IN ('', 'c', 'R')),
  fitid TEXT,
  inv_id INTEGER,
  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP
);
CREATE INDEX transactions_account_date ON transactions(account_id, date, id);
CREATE INDEX transactions_date ON transactions(date);
CREATE UNIQUE INDEX transactions_fitid ON transactions(account_id, fitid) WHERE fitid IS NOT NULL;
CREATE TABLE splits (
  id INTEGER PRIMARY KEY,
  txn_id INTEGER NOT NULL REFERENCES transactions(id) ON DELETE CASCADE,
  category_id INTEGER REFERENCES categories(id),
  transfer_account_id INTEGER REFERENCES accounts(id),
  link_split_id INTEGER,
  memo TEXT,
  amount INTEGER NOT NULL
);
CREATE INDEX splits_txn ON splits(txn_id);
CREATE INDEX splits_category ON splits(category_id);
CREATE TABLE securities (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL,
  symbol TEXT UNIQUE COLLATE NOCASE,
  type TEXT
);
CREATE TABLE prices (
  security_id INTEGER NOT NULL REFERENCES securities(id) ON DELETE CASCADE,
  date TEXT NOT NULL,
  price REAL NOT NULL,
  PRIMARY KEY (security_id, date)
);
CREATE TABLE inv_txns (
  id INTEGER PRIMARY KEY,
  account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  date TEXT NOT NULL,
  action TEXT NOT NULL CHECK (action IN ('buy', 'sell', 'div', 'reinv', 'split', 'shrsin', 'shrsout', 'retcap')),
  security_id INTEGER NOT NULL REFERENCES securities(id),
  qty REAL NOT NULL DEFAULT 0,
  price REAL NOT NULL DEFAULT 0,
  amount INTEGER NOT NULL DEFAULT 0,
  fee INTEGER NOT NULL DEFAULT 0,
  category_id INTEGER REFERENCES categories(id),
  memo TEXT,
  fitid TEXT
);
CREATE INDEX inv_txns_account ON inv_txns(account_id, security_id, date, id);
CREATE TABLE lot_picks (
  sell_id INTEGER NOT NULL REFERENCES inv_txns(id) ON DELETE CASCADE,
  lot_id INTEGER NOT NULL REFERENCES inv_txns(id) ON DELETE CASCADE,
  qty REAL NOT NULL,
  PRIMARY KEY (sell_id, lot_id)
);
CREATE TABLE recurring (
  id INTEGER PRIMARY KEY,
  account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  payee TEXT NOT NULL,
  category_id INTEGER REFERENCES categories(id),
  transfer_account_id INTEGER REFERENCES accounts(id),
  amount INTEGER NOT NULL,
  memo TEXT,
  freq TEXT NOT NULL CHECK (freq IN ('weekly', 'biweekly', 'monthly', 'quarterly', 'yearly')),
  next_date TEXT NOT NULL,
  remind_days INTEGER NOT NULL DEFAULT 7,
  splits TEXT -- optional JSON SplitInput[] for split schedules (e.g. mortgage principal/interest/escrow)
);
CREATE TABLE meta (
  key TEXT PRIMARY KEY,
  value TEXT
);`;

const m2 = `CREATE TABLE tags (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL UNIQUE COLLATE NOCASE
);
CREATE TABLE txn_tags (
  txn_id INTEGER NOT NULL REFERENCES transactions(id) ON DELETE CASCADE,
  tag_id INTEGER NOT NULL REFERENCES tags(id) ON DELETE CASCADE,
  PRIMARY KEY (txn_id, tag_id)
);
CREATE INDEX txn_tags_tag ON txn_tags(tag_id);`;

const m3 = `CREATE TABLE fx_rates (
  currency TEXT NOT NULL,
  date TEXT NOT NULL,
  rate REAL NOT NULL,
  PRIMARY KEY (currency, date)
);`;

const m4 = `ALTER TABLE accounts ADD COLUMN cost_basis TEXT NOT NULL DEFAULT 'fifo' CHECK (cost_basis IN ('fifo', 'average'));
CREATE TABLE rules (
  id INTEGER PRIMARY KEY,
  match TEXT NOT NULL DEFAULT 'contains' CHECK (match IN ('contains', 'starts', 'equals')),
  pattern TEXT NOT NULL,
  rename TEXT,
  category_id INTEGER REFERENCES categories(id) ON DELETE SET NULL,
  tags TEXT,
  sort INTEGER NOT NULL DEFAULT 0
);`;

const m5 = `ALTER TABLE transactions ADD COLUMN import_fp TEXT;
ALTER TABLE inv_txns ADD COLUMN import_fp TEXT;
CREATE UNIQUE INDEX transactions_import_fp ON transactions(account_id, import_fp) WHERE import_fp IS NOT NULL;
CREATE UNIQUE INDEX inv_txns_import_fp ON inv_txns(account_id, import_fp) WHERE import_fp IS NOT NULL;`;

const m6 = "SELECT 1; -- amounts are ISO 4217 minor units (rescale in openDb)";

const m7 = `ALTER TABLE accounts ADD COLUMN balance_cached INTEGER NOT NULL DEFAULT 0;
UPDATE accounts SET balance_cached = COALESCE((SELECT SUM(amount) FROM transactions t WHERE t.account_id = accounts.id), 0);
CREATE TRIGGER accounts_balance_ai AFTER INSERT ON transactions BEGIN
  UPDATE accounts SET balance_cached = balance_cached + NEW.amount WHERE id = NEW.account_id;
END;
CREATE TRIGGER accounts_balance_ad AFTER DELETE ON transactions BEGIN
  UPDATE accounts SET balance_cached = balance_cached - OLD.amount WHERE id = OLD.account_id;
END;
CREATE TRIGGER accounts_balance_au AFTER UPDATE OF amount, account_id ON transactions BEGIN
  UPDATE accounts SET balance_cached = balance_cached - OLD.amount WHERE id = OLD.account_id;
  UPDATE accounts SET balance_cached = balance_cached + NEW.amount WHERE id = NEW.account_id;
END;`;

const m8 = `ALTER TABLE transactions ADD COLUMN import_batch TEXT;
ALTER TABLE inv_txns ADD COLUMN import_batch TEXT;
CREATE INDEX transactions_import_batch ON transactions(import_batch) WHERE import_batch IS NOT NULL;
CREATE INDEX inv_txns_import_batch ON inv_txns(import_batch) WHERE import_batch IS NOT NULL;
CREATE TABLE balance_snapshots (
  account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  asof TEXT NOT NULL,
  balance INTEGER NOT NULL,
  PRIMARY KEY (account_id, asof)
);
CREATE INDEX balance_snapshots_asof ON balance_snapshots(asof);`;

const m9 = "DROP INDEX IF EXISTS transactions_import_batch;";

const m10 = "DROP INDEX IF EXISTS transactions_import_fp;";

const m11 = `CREATE TRIGGER accounts_balance_snap_ai AFTER INSERT ON transactions BEGIN
  DELETE FROM balance_snapshots WHERE substr(NEW.date, 1, 7) < (SELECT substr(MIN(asof), 1, 7) FROM balance_snapshots);
  UPDATE balance_snapshots SET balance = balance + NEW.amount WHERE account_id = NEW.account_id AND asof >= NEW.date;
END;
CREATE TRIGGER accounts_balance_snap_ad AFTER DELETE ON transactions BEGIN
  UPDATE balance_snapshots SET balance = balance - OLD.amount WHERE account_id = OLD.account_id AND asof >= OLD.date;
END;
CREATE TRIGGER accounts_balance_snap_au AFTER UPDATE OF amount, account_id, date ON transactions BEGIN
  UPDATE balance_snapshots SET balance = balance - OLD.amount WHERE account_id = OLD.account_id AND asof >= OLD.date;
  DELETE FROM balance_snapshots WHERE substr(NEW.date, 1, 7) < (SELECT substr(MIN(asof), 1, 7) FROM balance_snapshots);
  UPDATE balance_snapshots SET balance = balance + NEW.amount WHERE account_id = NEW.account_id AND asof >= NEW.date;
END;`;

const m12 = `ALTER TABLE transactions ADD COLUMN inl INTEGER NOT NULL DEFAULT 0;
ALTER TABLE transactions ADD COLUMN category_id INTEGER REFERENCES categories(id);
${inlineSplitsSql}
CREATE VIEW all_splits AS
  SELECT id, txn_id, category_id, transfer_account_id, link_split_id, memo, amount FROM splits
  UNION ALL
  SELECT -id, id, category_id, NULL, NULL, NULL, amount FROM transactions WHERE inl = 1;`;

const m13 = "DROP INDEX IF EXISTS transactions_date;";

const m14 = `CREATE TABLE budgets (
  category_id INTEGER PRIMARY KEY REFERENCES categories(id) ON DELETE CASCADE,
  amount INTEGER NOT NULL CHECK (amount >= 0),
  period TEXT NOT NULL DEFAULT 'monthly' CHECK (period IN ('monthly', 'yearly'))
);
CREATE TABLE loans (
  account_id INTEGER PRIMARY KEY REFERENCES accounts(id) ON DELETE CASCADE,
  principal INTEGER NOT NULL CHECK (principal > 0),
  rate REAL NOT NULL CHECK (rate >= 0),
  periods INTEGER NOT NULL CHECK (periods > 0),
  per_year INTEGER NOT NULL DEFAULT 12 CHECK (per_year IN (1, 2, 4, 12, 26, 52)),
  first_payment TEXT NOT NULL,
  payment INTEGER
);`;

const m15 = `ALTER TABLE budgets ADD COLUMN rollover INTEGER NOT NULL DEFAULT 0;
ALTER TABLE budgets ADD COLUMN rollover_from TEXT;
ALTER TABLE recurring ADD COLUMN every INTEGER NOT NULL DEFAULT 1 CHECK (every BETWEEN 1 AND 12);
ALTER TABLE recurring ADD COLUMN day INTEGER CHECK (day IS NULL OR day BETWEEN 1 AND 31);
ALTER TABLE loans ADD COLUMN io_periods INTEGER NOT NULL DEFAULT 0 CHECK (io_periods >= 0);`;

// The register search reads split memos by transaction: only the few splits that have
// one, without the rows of the splits table.
const m16 = "CREATE INDEX splits_memo ON splits(txn_id, memo) WHERE memo IS NOT NULL;";

// A search result's running balance is the cached balance less the amounts of every newer
// row of the account: with the amount in the account's date index they are summed from the
// index alone, not looked up row by row in the table.
const m17 = `DROP INDEX IF EXISTS transactions_account_date;
CREATE INDEX transactions_account_date ON transactions(account_id, date, id, amount);`;

// Balance snapshots are kept only at the ends of months that hold an account's transactions (and at the last
// rebuild's date): a transaction that comes into a month without its row, below the account's last row, gets the
// row first, holding the balance of the row before it (no transaction lies between them), so a month end still
// reads its own balance once the triggers above add the transaction. Before the row is written, so those
// triggers, which run after it, find the new row; one before the first month still empties the table.
const snapshotMonthRow = `INSERT OR IGNORE INTO balance_snapshots (account_id, asof, balance)
    SELECT NEW.account_id, e, COALESCE((SELECT balance FROM balance_snapshots
      WHERE account_id = NEW.account_id AND asof < e ORDER BY asof DESC LIMIT 1), 0)
    FROM (SELECT date(NEW.date, 'start of month', '+1 month', '-1 day') AS e)
    WHERE e < (SELECT MAX(asof) FROM balance_snapshots WHERE account_id = NEW.account_id)
      AND substr(NEW.date, 1, 7) >= (SELECT substr(MIN(asof), 1, 7) FROM balance_snapshots);`;

const m18 = `CREATE TRIGGER accounts_balance_snap_month_bi BEFORE INSERT ON transactions BEGIN
  ${snapshotMonthRow}
END;
CREATE TRIGGER accounts_balance_snap_month_bu BEFORE UPDATE OF amount, account_id, date ON transactions BEGIN
  ${snapshotMonthRow}
END;`;

// An imported row's fingerprint is made under its account's name. Once the user renames the account, the name its
// rows were fingerprinted under is kept here, so a later download still finds them whatever the user has tidied in
// them since; null while the account keeps the name it had (and in files renamed before the name was kept).
const m19 = "ALTER TABLE accounts ADD COLUMN import_name TEXT;";

/** Migration n is `migrations[n - 1]`. */
export const migrations: readonly string[] = [m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19];

/** The version a data file has once every migration has run. */
export const schemaVersion = migrations.length;

/** The version whose open converts stored amounts to minor units. */
export const rescaleMigration = 6;
