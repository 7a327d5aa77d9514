#!/usr/bin/env bash
# A keyboard user's next keys after a question or a save, and lists that save as they change, in the real
# program's window: the delete question put away keeps the row and hands the focus back to the register, whose
# Up and Space then mark the row above cleared; a row clicked with Space typed at once on a stalled page is the
# one marked; a row saved with Return is undone by the Ctrl+Z pressed straight after in the next row's date; a
# budget's amount saved with Return keeps the focus, so the Tab after it reaches the row's period list, where letters
# typed and the mouse wheel change nothing; budgets added with Return pressed twice, the next typed straight after,
# are one step each. Screenshots of the register and the budget are kept; after the window is closed the data file
# is read back through the command host.
# Usage: desktop_keys_after.sh <brackwin> <window_tool> <a11y_tool> <command_host> <artefact folder>
set -euo pipefail
source "$(dirname "$0")/program_wait.sh"

inner() {
  local program=$1 window_tool=$2 host=$4 artefacts=$5 work=$6
  local out=$work/stdout err=$work/stderr db=$work/books.varnel
  WINDOW_TOOL=$2 A11Y_TOOL=$3 SHOTS=$artefacts/desktop-keys-after
  mkdir -p "$artefacts"
  window_env "$work"

  # The page makes the schema on its first boot; the books are written afterwards.
  start_program "$program" "$db" "$out" "$err"
  close_program "$window_tool" "$pid" "$err"
  host_sql "$host" "$db" db_exec "INSERT INTO accounts (id, name, type) VALUES (1, 'Checking', 'checking');
    INSERT INTO categories (id, name) VALUES (1, 'Fun'), (2, 'Travel'), (3, 'Books');
    INSERT INTO transactions (id, account_id, date, memo, amount, inl, category_id) VALUES
      (1, 1, '2025-03-01', 'first', -100, 0, NULL), (2, 1, '2025-03-02', 'second', -200, 0, NULL),
      (3, 1, '2025-03-03', 'third', -300, 0, NULL);
    INSERT INTO splits (txn_id, category_id, amount) SELECT id, 1, amount FROM transactions;
    INSERT INTO budgets (category_id, amount, period) VALUES (1, 10000, 'monthly');" >/dev/null

  start_program "$program" "$db" "$out" "$err"
  # The newest row selected by a click; the delete question put away with Escape.
  click any 'third'
  selected_row 'third'
  keys Delete
  see dialog 'Delete transaction?'
  keys Escape
  unseen dialog 'Delete transaction?'
  # The register has the keys again: Up selects the row above, Space marks it cleared.
  keys Up space
  see_text any '^c$'
  shot register
  # A row clicked and Space typed at once while the page is stalled (its web process stopped): WebKit hands the page
  # the key before the click, and Space still marks the row clicked, not the one selected before.
  local web row _
  web=$(pgrep -P "$pid" -f WebKitWebProcess | head -1)
  [ -n "$web" ] || { echo "FAIL: no web process of the program"; return 1; }
  row=$("$A11Y_TOOL" find any 'first')
  kill -STOP "$web"
  # shellcheck disable=SC2086
  xdotool mousemove $row click 1
  keys space
  # Nothing can show on the stopped page: a moment for the window to hand both to the web process's queue.
  sleep 1
  kill -CONT "$web"
  # Both rows marked: the register's cells are one element's children to the accessibility bus, so a11y_tool prints
  # them as one line and the marks are counted among its texts.
  local marked=0
  for _ in $(seq 1 100); do
    marked=$("$A11Y_TOOL" texts c 0 2>/dev/null | tr '\t' '\n' | grep -cx c) || true
    [ "$marked" -ge 2 ] && break
    sleep 0.2
  done
  [ "$marked" -ge 2 ] || { echo "FAIL: the row clicked on the stalled page is not marked cleared ($marked marked)"; shot failed; return 1; }
  selected_row 'first'
  # A row typed and saved with Return; the Ctrl+Z straight after, in the next row's date, undoes the save.
  local height
  height=$(xdotool getwindowgeometry "$wid" | awk '/Geometry/ { split($2, g, "x"); print g[2] }')
  xdotool mousemove --window "$wid" 320 $((height - 42)) click 1
  focused entry Date
  keys ctrl+a; text "3/4/2025"; keys Tab Tab
  focused "combo box" Payee
  text "Cafe"; keys Tab Tab Tab
  focused entry Payment
  text "4"; keys Return
  see_text any '^Cafe$'
  focused entry Date
  keys ctrl+z
  see_text any '^Undid: New transaction$'
  focused entry Date

  # A budget typed and saved with Return; the Tab after it reaches the row's period list.
  click "push button" "Budget"
  click_focus entry "Budget for Fun"
  keys ctrl+a; text "45"; keys Return
  see_text any '45\.00'
  focused entry "Budget for Fun"
  keys Tab
  focused "combo box" "Period for Fun"
  # Letters typed on the closed list, and the wheel turned over it, choose nothing.
  text "year"
  local at
  at=$("$A11Y_TOOL" find "combo box" "Period for Fun")
  # shellcheck disable=SC2086
  xdotool mousemove $at click 5 click 5 click 4
  focused "combo box" "Period for Fun"
  shot budget

  # Budgets added from the keyboard at typing speed: Return pressed twice, and the next budget typed straight after
  # it while the one before is saved.
  click_focus entry Category
  text "Travel"; keys Tab; text "20"; keys Return Return shift+Tab
  text "Books"; keys Tab; text "30"; keys Return
  see entry "Budget for Books"
  keys ctrl+z
  see_text any '^Undid: Set budget$'
  unseen entry "Budget for Books"
  see entry "Budget for Travel"
  close_program "$window_tool" "$pid" "$err"
  cp "$out" "$artefacts/desktop-keys-after-stdout.txt"; cp "$err" "$artefacts/desktop-keys-after-stderr.txt"

  local rows budgets
  rows=$(host_sql "$host" "$db" db_query "SELECT id, status FROM transactions ORDER BY id")
  budgets=$(host_sql "$host" "$db" db_query "SELECT category_id, amount, period FROM budgets ORDER BY category_id")
  echo "$rows"; echo "$budgets"
  node - "$rows" "$budgets" <<'JS'
const [rows, budgets] = process.argv.slice(2).map((a) => JSON.parse(a).ok);
const fail = (why) => { console.error("FAIL:", why, JSON.stringify(rows), JSON.stringify(budgets)); process.exit(1); };
if (JSON.stringify(rows) !== JSON.stringify([{ id: 1, status: "c" }, { id: 2, status: "c" }, { id: 3, status: "" }]))
  fail("the rows are not the three kept (the row saved then undone gone) with the one above the newest and the one clicked on the stalled page marked cleared");
if (budgets.map((b) => `${b.category_id} ${b.amount} ${b.period}`).join(", ") !== "1 4500 monthly, 2 2000 monthly")
  fail("the budgets are not the 45.00 a month typed and the 20.00 added before the one undone");
console.log("the delete question gave the keys back to the register; the budget kept its period through letters and the wheel");
JS
  echo "PASS"
}

run_window_test "$@"
