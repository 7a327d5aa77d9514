#!/usr/bin/env bash
# Planning in the real program's window, in a virtual X display, on a real data
# file holding a checking account, a mortgage and a few months of groceries: the
# mortgage's terms are saved from its register, its payment is scheduled as a
# bill and entered from the bills screen, a groceries budget is set and followed
# in the month and year views, and the forecast draws its chart. Buttons and
# fields are found by their accessible names (a11y_tool) and clicked and typed
# into with xdotool; a screenshot of each screen is kept. Afterwards the data
# file must hold the terms, the payment split into principal and interest, and
# the budget.
# Usage: desktop_planning.sh <brackwin> <window_tool> <a11y_tool> <command_host> <artefact folder>
set -euo pipefail
source "$(dirname "$0")/program_wait.sh"

host_sql() {
  local host=$1 db=$2 cmd=$3 sql=$4
  local line
  line=$(node -e 'console.log(JSON.stringify({cmd: process.argv[1], args: {sql: process.argv[2], params: []}}))' "$cmd" "$sql")
  printf '%s\n' "$line" | VARNEL_DB=$db "$host" | grep '^{'
}

close_program() {
  local window_tool=$1 pid=$2
  "$window_tool" close Brackwin || true
  for _ in $(seq 1 150); do kill -0 "$pid" 2>/dev/null || break; sleep 0.2; done
  if kill -0 "$pid" 2>/dev/null; then echo "FAIL: the program did not end" >&2; kill -9 "$pid"; return 1; fi
  wait "$pid"
}

inner() {
  local program=$1 window_tool=$2 a11y_tool=$3 host=$4 artefacts=$5 work=$6
  local out=$work/stdout err=$work/stderr db=$work/books.varnel
  # The accessibility bus stays on here: it is how the test finds what to click.
  export XDG_DATA_HOME=$work/data HOME=$work/home
  mkdir -p "$HOME"
  unset VARNEL_PERF_LOG VARNEL_BENCH VARNEL_BENCH_MODE VARNEL_UI_SOAK NO_AT_BRIDGE GTK_A11Y

  # The page makes the schema on its first boot; the books are written afterwards.
  local pid
  VARNEL_DB=$db "$program" >"$out" 2>"$err" &
  pid=$!
  wait_for_boot "$out" "$pid"
  grep -q '^PERF .*"label":"boot"' "$out" || { echo "FAIL: no boot"; cat "$out" "$err"; return 1; }
  close_program "$window_tool" "$pid"
  host_sql "$host" "$db" db_exec "INSERT INTO accounts (id, name, type) VALUES (1, 'Checking', 'checking'), (2, 'Mortgage', 'loan');
    INSERT INTO categories (id, name, parent_id, is_income) VALUES (1, 'Food', NULL, 0), (2, 'Groceries', 1, 0);
    INSERT INTO transactions (account_id, date, amount, inl, category_id) VALUES
      (1, date('now', 'localtime', 'start of year', '-1 day'), 500000, 1, NULL),
      (2, date('now', 'localtime', 'start of year', '-1 day'), -20000000, 1, NULL);
    WITH RECURSIVE m(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM m WHERE i < 2)
    INSERT INTO transactions (account_id, date, amount, inl, category_id)
    SELECT 1, date('now', 'localtime', 'start of month', '-' || i || ' months'), -21000 - 2500 * i, 1, 2 FROM m;" >/dev/null

  VARNEL_DB=$db "$program" >"$out" 2>"$err" &
  pid=$!
  wait_for_boot "$out" "$pid"
  local wid
  wid=$(xdotool search --onlyvisible --name '^Brackwin$' | head -1)
  xdotool windowfocus --sync "$wid" || true
  local pause=${E2E_PAUSE:-1.5}
  shot() { screenshot "$artefacts/desktop-planning-$1.png"; }
  keys() { xdotool key --delay 40 "$@"; sleep 0.4; }
  text() { xdotool type --delay 30 -- "$1"; sleep 0.2; }
  # Waits for the element (a11y_tool waits up to 20 s), then clicks its centre.
  click() {
    local at
    at=$("$a11y_tool" find "$1" "$2") || { echo "FAIL: no $1 \"$2\" in the window"; shot failed; return 1; }
    # shellcheck disable=SC2086
    xdotool mousemove $at click 1
    sleep 0.4
  }
  see() { "$a11y_tool" find "$1" "$2" >/dev/null || { echo "FAIL: no $1 \"$2\" in the window"; shot failed; return 1; }; }

  # The mortgage's terms, from its register: 6 % over the default 30 years.
  click "push button" "Mortgage*"
  click "push button" "Amortization…"
  click "entry" "Interest rate"
  keys ctrl+a; text "6"
  click "push button" "Save terms"
  see "push button" "Update terms"
  sleep $pause
  shot loan

  # Its payment as a bill, entered from the bills screen.
  click "push button" "Schedule payment…"
  click "push button" "Schedule"
  see "heading" "Bills & reminders"
  sleep $pause
  shot bills
  click "push button" "Enter"
  sleep $pause

  # A groceries budget set from the add row, then followed by month and by year.
  click "push button" "Budget"
  click "entry" "Category"
  text "Food:Groceries"; keys Escape
  click "entry" "Amount"
  text "300"; keys Return
  see "entry" "Budget for Food:Groceries"
  sleep $pause
  shot budget-month
  click "push button" "Year"
  see "image" "Budget versus actual spending by month"
  sleep $pause
  shot budget-year

  click "push button" "Cash-flow forecast"
  see "image" "Projected balance chart"
  sleep $pause
  shot forecast
  close_program "$window_tool" "$pid"
  cp "$out" "$artefacts/desktop-planning-stdout.txt"; cp "$err" "$artefacts/desktop-planning-stderr.txt"

  local loans payment budgets
  loans=$(host_sql "$host" "$db" db_query "SELECT account_id, principal, rate, periods, payment FROM loans")
  payment=$(host_sql "$host" "$db" db_query "SELECT t.amount AS total, s.amount, s.transfer_account_id AS transfer, c.name AS category
    FROM transactions t JOIN splits s ON s.txn_id = t.id LEFT JOIN categories c ON c.id = s.category_id
    WHERE t.account_id = 1 AND t.amount = -119910 ORDER BY s.amount")
  budgets=$(host_sql "$host" "$db" db_query "SELECT category_id, amount, period FROM budgets")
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

if [ "${1:-}" = --inner ]; then
  shift
  inner "$@"
  exit
fi

program=$1 window_tool=$2 a11y_tool=$3 host=$4 artefacts=$5
mkdir -p "$artefacts"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- "$0" --inner "$program" "$window_tool" "$a11y_tool" "$host" "$artefacts" "$work"
