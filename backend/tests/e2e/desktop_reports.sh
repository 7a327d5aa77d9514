#!/usr/bin/env bash
# The reports screen in the real program's window, in a virtual X display, on a
# data file of two years of salary, rent, groceries and dining: the Reports view
# and its first tab are clicked (found by their accessible names), the next tabs
# reached with the keyboard; a screenshot of each chart is kept. Afterwards the
# data file must hold the balance snapshots that the net-worth load wrote. The capital
# gains form, at 1360 x 860 and then at 960 x 600, keeps its columns inside its card.
# Usage: desktop_reports.sh <brackwin> <window_tool> <a11y_tool> <command_host> <artefact folder>
set -euo pipefail
source "$(dirname "$0")/program_wait.sh"

inner() {
  local program=$1 window_tool=$2 host=$4 artefacts=$5 work=$6
  local out=$work/stdout err=$work/stderr db=$work/books.varnel
  WINDOW_TOOL=$2 A11Y_TOOL=$3 SHOTS=$artefacts/desktop-reports
  mkdir -p "$artefacts"
  window_env "$work"

  # The page makes the schema on its first boot; the books are written afterwards.
  start_program "$program" "$db" "$out" "$err"
  close_program "$window_tool" "$pid" "$err"
  host_sql "$host" "$db" db_exec "INSERT INTO accounts (id, name, type) VALUES (1, 'Checking', 'checking'), (2, 'Visa', 'credit');
    INSERT INTO categories (id, name, parent_id, is_income) VALUES (1, 'Food', NULL, 0), (2, 'Dining', 1, 0),
      (3, 'Groceries', 1, 0), (4, 'Home', NULL, 0), (5, 'Rent', 4, 0), (6, 'Income', NULL, 1), (7, 'Salary', 6, 1);
    WITH RECURSIVE m(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM m WHERE i < 23),
      k(cat, acct, base, day) AS (VALUES (7, 1, 520000, 1), (5, 1, -180000, 2), (3, 2, -45000, 3), (2, 2, -16000, 4))
    INSERT INTO transactions (account_id, date, amount, inl, category_id)
    SELECT acct, date('now', 'localtime', 'start of month', '-' || i || ' months', '+' || (day - 1) || ' days'),
      base + (CASE WHEN base > 0 THEN 1 ELSE -1 END) * ((i * 7919) % 60000), 1, cat
    FROM m, k WHERE date('now', 'localtime', 'start of month', '-' || i || ' months', '+' || (day - 1) || ' days')
      <= date('now', 'localtime');
    INSERT INTO accounts (id, name, type) VALUES (3, 'Fidelity Brokerage', 'investment');
    INSERT INTO securities (id, name, symbol) VALUES (1, 'Vanguard Total Stock Market ETF', 'VTI');
    INSERT INTO inv_txns (account_id, date, action, security_id, qty, price, amount) VALUES
      (3, date('now', 'localtime', '-400 days'), 'buy', 1, 10, 100, 100000),
      (3, date('now', 'localtime', '-100 days'), 'buy', 1, 10, 110, 110000),
      (3, date('now', 'localtime'), 'sell', 1, 15, 120, 180000);" >/dev/null

  start_program "$program" "$db" "$out" "$err"
  click "push button" "Reports"
  see any "Total spending"
  shot spending
  # The tab strip takes the focus from its first tab (a pressed button); the keyboard moves along it. Each key
  # waits for the focus it acts on: on a busy machine the click, or the Tab, may not have been handled yet.
  click_focus "toggle button" "Spending by category"
  keys Tab
  focused "toggle button" "Income vs expense"
  keys Return
  see image "Income vs expense"
  shot income
  focused "toggle button" "Income vs expense"
  keys Tab
  focused "toggle button" "Net worth"
  keys Return
  see image "Net worth"
  shot networth

  # The capital gains form at the window's opening size, then made its smallest: each part's last column stays
  # inside its card (the part's heading spans the card).
  local size
  for size in 1360x860 960x600; do
    window_size "$window_tool" "$size"
    click "toggle button" "Capital gains (tax)"
    see heading "Part I*"
    within heading "Part I*" "column header" "NOTE"
    shot "capital-gains-$size"
  done
  close_program "$window_tool" "$pid" "$err"

  local answer
  answer=$(host_sql "$host" "$db" db_query "SELECT COUNT(*) AS n, COUNT(DISTINCT account_id) AS accounts FROM balance_snapshots WHERE account_id IN (1, 2)")
  echo "$answer"
  node - "$answer" <<'JS'
const [row] = JSON.parse(process.argv[2]).ok;
// Net worth of this year: a row per month end (and today) for both accounts, from the first month of the books.
if (!(row.accounts === 2 && row.n >= 2 * 24)) { console.error("FAIL: the reports did not load in the window", JSON.stringify(row)); process.exit(1); }
JS
  echo "PASS"
}

run_window_test "$@"
