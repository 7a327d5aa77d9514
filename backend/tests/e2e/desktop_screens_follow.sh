#!/usr/bin/env bash
# Screens that follow the books in the real program's window, in a virtual X
# display: a QIF file imported through the native file dialog makes an account;
# its register is open when Ctrl+Z undoes the import, and the window goes to the
# register of an account that exists. The same file imported again and undone
# while its result shows takes the result with it: the Import screen offers a
# file again. Screenshots of each step are kept; the data file is read back
# through the command host afterwards.
# Usage: desktop_screens_follow.sh <brackwin> <window_tool> <a11y_tool> <command_host> <artefact folder>
set -euo pipefail
source "$(dirname "$0")/program_wait.sh"
source "$(dirname "$0")/import_steps.sh"

# Imports the file through the Import screen, up to its result.
import_file() {
  local path=$1 before
  press "push button" "Import"
  wait_for heading "Import"
  before=$(shown_windows)
  press any "Import file"
  choose_in_dialog "$before" "$path"
  shown_text "column header" '(?i)^status$' >/dev/null
  press "push button" "Import" last
  wait_for heading "Import complete"
}

inner() {
  local program=$1 window_tool=$2 host=$4 artefacts=$5 work=$6
  local out=$work/stdout err=$work/stderr db=$work/books.varnel
  A11Y_TOOL=$3 SHOTS=$artefacts/desktop-screens-follow
  mkdir -p "$artefacts"
  window_env "$work"
  printf '%s\n' '!Account' 'NEveryday' 'TBank' '^' '!Type:Bank' \
    'D01/05/2025' 'T-42.10' 'PGrocer' 'LFood' '^' 'D01/06/2025' 'T1,500.00' 'PEmployer' 'LSalary' '^' >"$work/books.qif"

  # The page makes the schema on its first boot; the books are written afterwards.
  start_program "$program" "$db" "$out" "$err"
  close_program "$window_tool" "$pid" "$err"
  host_sql "$host" "$db" db_exec "INSERT INTO accounts (id, name, type) VALUES (1, 'Checking', 'checking');
    INSERT INTO transactions (account_id, date, amount, memo) VALUES (1, '2025-01-02', -1500, 'Coffee');" >/dev/null

  start_program "$program" "$db" "$out" "$err"
  see heading "Checking"
  import_file "$work/books.qif"
  shot 1-imported
  # The account the import made, opened from the sidebar; the undo takes it from under its register.
  click "push button" "Everyday*"
  see heading "Everyday"
  see_text any '\nEmployer\n'
  shot 2-register
  # Ctrl+Z outside a text field is the window's undo: the heading takes the click.
  click heading "Everyday"
  keys ctrl+z
  see_text any '^Undid: Import'
  see heading "Checking"
  unseen heading "Everyday"
  see_text any '\nCoffee\n'
  shot 3-register-undone

  # Undone while its result shows: the result goes, and the screen offers a file again.
  import_file "$work/books.qif"
  shot 4-imported-again
  keys ctrl+z
  see_text any '^Undid: Import'
  unseen heading "Import complete"
  see any "Import file"
  shot 5-result-undone
  close_program "$window_tool" "$pid" "$err"

  local answer
  answer=$(host_sql "$host" "$db" db_query "SELECT (SELECT COUNT(*) FROM accounts) AS accounts, (SELECT COUNT(*) FROM transactions) AS n")
  echo "$answer"
  node - "$answer" <<'JS'
const [row] = JSON.parse(process.argv[2]).ok;
// Both imports were undone: the books are as they were.
if (!(row.accounts === 1 && row.n === 1)) { console.error("FAIL: the books after the undos", JSON.stringify(row)); process.exit(1); }
JS
  echo "PASS"
}

run_window_test "$@"
