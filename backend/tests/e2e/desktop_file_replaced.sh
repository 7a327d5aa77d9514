#!/usr/bin/env bash
# A data file replaced at its path while the real program's window is open (a sync client renames another
# version over it), in a virtual X display: the next screen opened, and every one after it, says why it
# shows nothing, with the whole message naming the kept copy; it stays until the user acts, and its button
# opens the kept copy, with the window's books. Screenshots are kept.
# Usage: desktop_file_replaced.sh <brackwin> <window_tool> <a11y_tool> <command_host> <artefact folder>
set -euo pipefail
source "$(dirname "$0")/program_wait.sh"

inner() {
  local program=$1 window_tool=$2 host=$4 artefacts=$5 work=$6
  local out=$work/stdout err=$work/stderr db=$work/books.varnel other=$work/.books.varnel.synctmp kept
  WINDOW_TOOL=$2 A11Y_TOOL=$3 SHOTS=$artefacts/desktop-file-replaced
  mkdir -p "$artefacts"
  window_env "$work"

  # The page makes the schema on its first boot; the other machine's version is a copy with an account of its own.
  start_program "$program" "$db" "$out" "$err"
  close_program "$window_tool" "$pid" "$err"
  cp "$db" "$other"
  host_sql "$host" "$db" db_exec "INSERT INTO accounts (id, name, type) VALUES (1, 'Window checking', 'checking')" >/dev/null
  host_sql "$host" "$other" db_exec "INSERT INTO accounts (id, name, type) VALUES (1, 'Other machine savings', 'savings')" >/dev/null

  start_program "$program" "$db" "$out" "$err"
  see "push button" "Window checking*"
  mv "$other" "$db"
  click "push button" "Reports"
  see_text any '^The data file .*books\.varnel was replaced at its path by another file'
  kept=$(ls "$work" | grep '^books (kept .*)\.varnel$')
  see_text any "were kept in .*$(printf '%s' "$kept" | sed 's/[().]/\\&/g')\. Open "
  shot reports
  # Every screen opened afterwards says it too, for as long as the file is not changed.
  click "push button" "Budget"
  see_text any '^The data file .*books\.varnel was replaced at its path by another file'
  shot budget
  click "push button" "Open the kept copy"
  see "push button" "Window checking*"
  unseen "push button" "Open the kept copy"
  shot kept-copy
  close_program "$window_tool" "$pid" "$err"
  echo "PASS"
}

run_window_test "$@"
