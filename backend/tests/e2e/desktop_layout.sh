#!/usr/bin/env bash
# The sidebar of the real program's window at its opening size, in a virtual X display, on
# a data file of 25 accounts: the File menu above the account list and the screen list
# below it are on screen together (found through the accessibility bus); a screenshot is kept.
# Usage: desktop_layout.sh <brackwin> <window_tool> <a11y_tool> <command_host> <artefact folder>
set -euo pipefail
source "$(dirname "$0")/program_wait.sh"

inner() {
  local program=$1 window_tool=$2 host=$4 artefacts=$5 work=$6
  local out=$work/stdout err=$work/stderr db=$work/books.varnel
  WINDOW_TOOL=$2 A11Y_TOOL=$3 SHOTS=$artefacts/desktop-layout
  mkdir -p "$artefacts"
  window_env "$work"

  # The page makes the schema on its first boot; the books are written afterwards.
  start_program "$program" "$db" "$out" "$err"
  close_program "$window_tool" "$pid" "$err"
  host_sql "$host" "$db" db_exec "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 25)
    INSERT INTO accounts (id, name, type) SELECT i, 'Account number ' || i || ' with a long name', 'checking' FROM n;" >/dev/null

  start_program "$program" "$db" "$out" "$err"
  see "push button" "Account number 1 with a long name*"
  see "combo box" "File menu"
  see "push button" "Settings"
  see "push button" "Import"
  shot sidebar
  close_program "$window_tool" "$pid" "$err"
  echo "PASS"
}

run_window_test "$@"
