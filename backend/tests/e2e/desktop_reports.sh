#!/usr/bin/env bash
# The reports screen in the real program's window, in a virtual X display, on a
# data file of two years of salary, rent, groceries and dining: the Reports view
# and its first tab are clicked (found by their accessible names), the next tabs
# reached with the keyboard; a screenshot of each chart is kept. Afterwards the
# data file must hold the balance snapshots that the net-worth load wrote.
# Usage: desktop_reports.sh <brackwin> <window_tool> <a11y_tool> <command_host> <artefact folder>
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
  # The accessibility bus stays on: a11y_tool finds the Reports view through it.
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
  host_sql "$host" "$db" db_exec "INSERT INTO accounts (id, name, type) VALUES (1, 'Checking', 'checking'), (2, 'Visa', 'credit');
    INSERT INTO categories (id, name, parent_id, is_income) VALUES (1, 'Food', NULL, 0), (2, 'Dining', 1, 0),
      (3, 'Groceries', 1, 0), (4, 'Home', NULL, 0), (5, 'Rent', 4, 0), (6, 'Income', NULL, 1), (7, 'Salary', 6, 1);
    WITH RECURSIVE m(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM m WHERE i < 23),
      k(cat, acct, base, day) AS (VALUES (7, 1, 520000, 1), (5, 1, -180000, 2), (3, 2, -45000, 3), (2, 2, -16000, 4))
    INSERT INTO transactions (account_id, date, amount, inl, category_id)
    SELECT acct, date('now', 'localtime', 'start of month', '-' || i || ' months', '+' || (day - 1) || ' days'),
      base + (CASE WHEN base > 0 THEN 1 ELSE -1 END) * ((i * 7919) % 60000), 1, cat
    FROM m, k WHERE date('now', 'localtime', 'start of month', '-' || i || ' months', '+' || (day - 1) || ' days')
      <= date('now', 'localtime');" >/dev/null

  VARNEL_DB=$db "$program" >"$out" 2>"$err" &
  pid=$!
  wait_for_boot "$out" "$pid"
  sleep 1.5
  local wid
  wid=$(xdotool search --onlyvisible --name '^Brackwin$' | head -1)
  xdotool windowfocus --sync "$wid" || true
  local pause=${E2E_PAUSE:-2}
  keys() { xdotool key --delay 40 "$@"; sleep 0.4; }
  click() {
    local at
    at=$("$a11y_tool" find "$1" "$2") || { echo "FAIL: no $1 \"$2\" in the window"; return 1; }
    # shellcheck disable=SC2086
    xdotool mousemove $at click 1
  }
  click "push button" "Reports"
  sleep $pause
  screenshot "$artefacts/desktop-reports-spending.png"
  # The tab strip takes the focus from its first tab (a pressed button); the keyboard moves along it.
  click "toggle button" "Spending by category"
  keys Tab Return
  sleep $pause
  screenshot "$artefacts/desktop-reports-income.png"
  keys Tab Return
  sleep $pause
  screenshot "$artefacts/desktop-reports-networth.png"
  close_program "$window_tool" "$pid"

  local answer
  answer=$(host_sql "$host" "$db" db_query "SELECT COUNT(*) AS n, COUNT(DISTINCT account_id) AS accounts FROM balance_snapshots")
  echo "$answer"
  node - "$answer" <<'JS'
const [row] = JSON.parse(process.argv[2]).ok;
// Net worth of this year: a row per month end (and today) for both accounts, from the first month of the books.
if (!(row.accounts === 2 && row.n >= 2 * 24)) { console.error("FAIL: the reports did not load in the window", JSON.stringify(row)); process.exit(1); }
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
