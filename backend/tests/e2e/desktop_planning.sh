#!/usr/bin/env bash
# Planning in the real program's window, in a virtual X display, on a real data
# file holding a checking account, a mortgage, a savings account of a long name
# and a few months of groceries: the
# mortgage's terms are saved from its register, its payment is scheduled as a
# bill and entered from the bills screen, a groceries budget is set and followed
# in the month and year views, and the forecast draws its chart. At 1360 x 860 and
# 960 x 600 the schedule dialog holds its controls whole and the budget's period
# buttons stay where they were clicked. Buttons and
# fields are found by their accessible names (a11y_tool) and clicked and typed
# into with xdotool; a screenshot of each screen is kept. Afterwards the data
# file must hold the terms, the payment split into principal and interest, and
# the budget.
# Usage: desktop_planning.sh <brackwin> <window_tool> <a11y_tool> <command_host> <artefact folder>
set -euo pipefail
source "$(dirname "$0")/program_wait.sh"

inner() {
  local program=$1 window_tool=$2 host=$4 artefacts=$5 work=$6
  local out=$work/stdout err=$work/stderr db=$work/books.varnel
  WINDOW_TOOL=$2 A11Y_TOOL=$3 SHOTS=$artefacts/desktop-planning
  mkdir -p "$artefacts"
  window_env "$work"

  # The page makes the schema on its first boot; the books are written afterwards.
  start_program "$program" "$db" "$out" "$err"
  close_program "$window_tool" "$pid" "$err"
  host_sql "$host" "$db" db_exec "INSERT INTO accounts (id, name, type) VALUES (1, 'Checking', 'checking'), (2, 'Mortgage', 'loan'),
      (3, 'Joint household savings held with a very long name', 'savings');
    INSERT INTO categories (id, name, parent_id, is_income) VALUES (1, 'Food', NULL, 0), (2, 'Groceries', 1, 0);
    INSERT INTO transactions (account_id, date, amount, inl, category_id) VALUES
      (1, date('now', 'localtime', 'start of year', '-1 day'), 500000, 1, NULL),
      (2, date('now', 'localtime', 'start of year', '-1 day'), -20000000, 1, NULL);
    WITH RECURSIVE m(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM m WHERE i < 2)
    INSERT INTO transactions (account_id, date, amount, inl, category_id)
    SELECT 1, date('now', 'localtime', 'start of month', '-' || i || ' months'), -21000 - 2500 * i, 1, 2 FROM m;" >/dev/null

  start_program "$program" "$db" "$out" "$err"

  # The mortgage's terms, from its register: 6 % over the default 30 years.
  click "push button" "Mortgage*"
  click "push button" "Amortization…"
  click_focus "entry" "Interest rate"
  keys ctrl+a; text "6"
  click "push button" "Save terms"
  see "push button" "Update terms"
  shot loan

  # Its payment as a bill, entered from the bills screen.
  click "push button" "Schedule payment…"
  click "push button" "Schedule"
  see "heading" "Bills & reminders"
  shot bills
  # The payment leaves the checking account: its balance in the sidebar moves.
  local checking
  checking=$("$A11Y_TOOL" text "push button" "^Checking")
  click "push button" "Enter"
  changed "push button" "^Checking" "$checking"

  # A groceries budget set from the add row, then followed by month and by year.
  click "push button" "Budget"
  click_focus "entry" "Category"
  text "Food:Groceries"
  # The field's suggestions open in a window of their own; Escape closes it.
  see "table cell" "Food:Groceries"
  focused "entry" "Category"
  keys Escape
  unseen "table cell" "Food:Groceries"
  click_focus "entry" "Amount"
  text "300"; keys Return
  see "entry" "Budget for Food:Groceries"
  shot budget-month
  click "push button" "Year"
  see "image" "Budget versus actual spending by month"
  shot budget-year

  click "push button" "Cash-flow forecast"
  see "image" "Projected balance chart"
  shot forecast

  # At the window's opening size and at its smallest: the schedule dialog holds its fields and buttons whole, the
  # bills and the budget show long names (screenshots), and the budget's period buttons stay where they were
  # clicked while the period's name beside them changes.
  local size box label
  for size in 1360x860 960x600; do
    window_size "$window_tool" "$size"
    click "push button" "Bills & reminders*"
    click "push button" "+ Schedule"
    click_focus entry "Payee*"
    text "Neighbourhood Mortgage Corporation $size"
    click_focus "combo box" "Category or [Account]"
    text "Entertainment:Streaming Subscriptions"
    click_focus entry "Amount (negative = payment)*"
    text "-14.50"
    shot "schedule-dialog-$size"
    local field
    # A field's name is its label followed by what it holds.
    for field in "combo box|Account*" "entry|Next due*" "entry|Payee*" "entry|Remind days before*" "entry|Repeat every (periods)*" "combo box|Category or [Account]*" "push button|Save"; do
      within dialog "Schedule a bill or deposit" "${field%|*}" "${field#*|}"
    done
    click "push button" "Save"
    unseen dialog "Schedule a bill or deposit"
    see "push button" "Enter"
    shot "bills-$size"

    click "push button" "Budget"
    click "push button" "Month"
    see "entry" "Budget for Food:Groceries"
    if [ "$size" = 1360x860 ]; then
      click_focus entry "Category"
      text "Entertainment:Streaming Subscriptions"
      see "table cell" "Entertainment:Streaming Subscriptions"
      focused "entry" "Category"
      keys Escape
      unseen "table cell" "Entertainment:Streaming Subscriptions"
      click_focus entry "Amount"
      text "45"; keys Return
      see entry "Budget for Entertainment:Streaming Subscriptions"
    fi
    local button
    for button in "Previous period" "Next period"; do
      box=$("$A11Y_TOOL" box "push button" "$button")
      label=$("$A11Y_TOOL" text any '^[A-Z][a-z]+ [0-9]{4}$')
      click "push button" "$button"
      changed any '^[A-Z][a-z]+ [0-9]{4}$' "$label"
      [ "$("$A11Y_TOOL" box "push button" "$button")" = "$box" ] ||
        { echo "FAIL: the \"$button\" button moved at $size after a click"; shot failed; return 1; }
    done
    shot "budget-$size"
  done
  close_program "$window_tool" "$pid" "$err"
  cp "$out" "$artefacts/desktop-planning-stdout.txt"; cp "$err" "$artefacts/desktop-planning-stderr.txt"

  local loans payment budgets
  loans=$(host_sql "$host" "$db" db_query "SELECT account_id, principal, rate, periods, payment FROM loans")
  payment=$(host_sql "$host" "$db" db_query "SELECT t.amount AS total, s.amount, s.transfer_account_id AS transfer, c.name AS category
    FROM transactions t JOIN splits s ON s.txn_id = t.id LEFT JOIN categories c ON c.id = s.category_id
    WHERE t.account_id = 1 AND t.amount = -119910 ORDER BY s.amount")
  budgets=$(host_sql "$host" "$db" db_query "SELECT category_id, amount, period FROM budgets WHERE category_id = 2")
  echo "$loans"; echo "$payment"; echo "$budgets"
  node - "$loans" "$payment" "$budgets" <<'JS'
const [loans, payment, budgets] = process.argv.slice(2).map((a) => JSON.parse(a).ok);
const fail = (why, rows) => { console.error("FAIL:", why, JSON.stringify(rows)); process.exit(1); };
const loan = loans[0];
if (loans.length !== 1 || loan.account_id !== 2 || loan.principal !== 20000000 || loan.periods !== 360 || loan.rate !== 6)
  fail("the saved terms", loans);
// The first month's interest on 200,000.00 at 6 % is 1,000.00; the rest of the payment is principal.
const [interest, principal] = payment;
if (payment.length !== 2 || interest.amount !== -100000 || interest.category !== "Mortgage Interest" ||
    principal.amount !== -19910 || principal.transfer !== 2)
  fail("the payment entered from its bill", payment);
if (budgets.length !== 1 || budgets[0].category_id !== 2 || budgets[0].amount !== 30000 || budgets[0].period !== "monthly")
  fail("the budget", budgets);
console.log("data file holds the terms, the split payment and the budget");
JS
  echo "PASS"
}

run_window_test "$@"
