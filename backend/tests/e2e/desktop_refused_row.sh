#!/usr/bin/env bash
# A refused row and the next one typed straight on at full speed in the real program's window, as a typist who does
# not look up between receipts types them: the first row names a misspelt transfer account ("[Savngs]"), the keys of
# the next row follow its Return with no wait on the screen. The refused row stays whole with the focus in its
# category, the next row's keys go neither into it nor into the books, and they are shown under it as not entered.
# Then the category is corrected with a click into it and the row saved, and the next row typed again. A screenshot
# of the refused row is kept; after the window is closed the data file is read back through the command host.
# Usage: desktop_refused_row.sh <brackwin> <window_tool> <a11y_tool> <command_host> <artefact folder>
set -euo pipefail
source "$(dirname "$0")/program_wait.sh"

inner() {
  local program=$1 window_tool=$2 host=$4 artefacts=$5 work=$6
  local out=$work/stdout err=$work/stderr db=$work/books.varnel
  WINDOW_TOOL=$2 A11Y_TOOL=$3 SHOTS=$artefacts/desktop-refused-row
  mkdir -p "$artefacts"
  window_env "$work"

  # The page makes the schema on its first boot; the books are written afterwards.
  start_program "$program" "$db" "$out" "$err"
  close_program "$window_tool" "$pid" "$err"
  host_sql "$host" "$db" db_exec "INSERT INTO accounts (id, name, type) VALUES (1, 'Checking', 'checking'),
    (2, 'Savings', 'savings');" >/dev/null

  start_program "$program" "$db" "$out" "$err"
  see_text any 'No transactions in this account yet'
  # The new row's date field: the 32 px row above the 23 px hint line at the window's bottom.
  local height
  height=$(xdotool getwindowgeometry "$wid" | awk '/Geometry/ { split($2, g, "x"); print g[2] }')
  xdotool mousemove --window "$wid" 320 $((height - 42)) click 1
  focused entry Date
  # Both rows at full speed: nothing waits on the window between the first row's Return and the next row's keys.
  keys ctrl+a; text "3/18/2025"; keys Tab Tab; text "Garage"; keys Tab; text "[Savngs]"; keys Tab Tab; text "50"
  keys Return
  text "3/19/2025"; keys Tab Tab; text "Bakery"; keys Tab Tab Tab; text "3"; keys Return
  see_text any 'No account named "Savngs"'
  see_text any 'Typed after this, not entered: 3/19/2025 · Bakery · 3$'
  focused "combo box" Category
  shot refused
  # Corrected where the focus is (a click into the field is the user looking at the row), then saved: the date, payee
  # and amount stored are the refused row's own, kept as typed.
  click_focus "combo box" Category
  keys ctrl+a; text "[Savings]"; keys Return
  see_text any '^Garage$'
  focused entry Date
  keys ctrl+a; text "3/19/2025"; keys Tab Tab; text "Bakery"; keys Tab Tab Tab; text "3"; keys Return
  see_text any '^Bakery$'
  shot saved
  close_program "$window_tool" "$pid" "$err"
  cp "$out" "$artefacts/desktop-refused-row-stdout.txt"; cp "$err" "$artefacts/desktop-refused-row-stderr.txt"

  local rows
  rows=$(host_sql "$host" "$db" db_query "SELECT t.date, t.amount, t.account_id AS account, p.name AS payee
    FROM transactions t LEFT JOIN payees p ON p.id = t.payee_id ORDER BY t.id")
  echo "$rows"
  node - "$rows" <<'JS'
const rows = JSON.parse(process.argv[2]).ok.map((r) => `${r.account} ${r.date} ${r.payee} ${r.amount}`);
const want = ["1 2025-03-18 Garage -5000", "2 2025-03-18 Garage 5000", "1 2025-03-19 Bakery -300"];
if (JSON.stringify(rows) !== JSON.stringify(want)) {
  console.error("FAIL: the books hold", JSON.stringify(rows), "not", JSON.stringify(want));
  process.exit(1);
}
console.log("the refused row was kept whole and saved once corrected; the keys typed after it stored nothing");
JS
  echo "PASS"
}

run_window_test "$@"
