#!/usr/bin/env bash
# After a crash, an older copy of the books put back over the data file in place: the log left beside it is
# set aside, not merged, and the message at the next start gets its rows back: a new file of the data file
# and the log, checked, opened from the message with the rows the log held. Then many notes waiting for a
# start, in a window of 960 x 600: each readable, and the register still in view. Screenshots are kept.
# Usage: desktop_set_aside_rows.sh <brackwin> <window_tool> <a11y_tool> <command_host> <artefact folder>
set -euo pipefail
source "$(dirname "$0")/program_wait.sh"

inner() {
  local program=$1 window_tool=$2 host=$4 artefacts=$5 work=$6
  local out=$work/stdout err=$work/stderr db=$work/books.varnel older="$work/books (copy).varnel"
  WINDOW_TOOL=$2 A11Y_TOOL=$3 SHOTS=$artefacts/desktop-set-aside-rows
  mkdir -p "$artefacts"
  window_env "$work"

  # The page makes the schema on its first boot; the user keeps a copy of the books beside them.
  start_program "$program" "$db" "$out" "$err"
  close_program "$window_tool" "$pid" "$err"
  host_sql "$host" "$db" db_exec "INSERT INTO accounts (id, name, type) VALUES (1, 'Window checking', 'checking')" >/dev/null
  cp "$db" "$older"

  # An account typed in, then the program ends without closing: the account is in the log alone.
  local fifo=$work/requests answers=$work/answers line host_pid
  mkfifo "$fifo"
  VARNEL_DB=$db "$host" <"$fifo" >"$answers" 2>/dev/null &
  host_pid=$!
  exec 3>"$fifo"
  line=$(node -e 'console.log(JSON.stringify({cmd: "db_exec", args: {sql: process.argv[1], params: []}}))' \
    "INSERT INTO accounts (id, name, type) VALUES (2, 'Typed before the crash', 'savings')")
  printf '%s\n' "$line" >&3
  host_answered "$answers" "$host_pid"
  kill -9 "$host_pid"
  wait "$host_pid" || true
  exec 3>&-
  # The older copy goes back over the file in place.
  cp "$older" "$db"

  start_program "$program" "$db" "$out" "$err"
  see "push button" "Window checking*"
  unseen "push button" "Typed before the crash*"
  see_text any '^The data file .*books\.varnel is not as Brackwin last left it'
  shot message
  click "push button" "Get the set-aside rows back"
  see_text any '^The set-aside rows, with the rest of the books, are in .*books \(rows of the set-aside log '
  shot made
  click "push button" "Open the file with the set-aside rows"
  see "push button" "Typed before the crash*"
  see "push button" "Window checking*"
  shot opened
  close_program "$window_tool" "$pid" "$err"

  # Six notes left for this start, each of a file let go as the window closed.
  local notes=$XDG_DATA_HOME/com.brackwin.app/notes-for-next-start.jsonl box
  for n in 1 2 3 4 5 6; do
    node -e 'console.log(JSON.stringify({message: `The data file /media/usb/old-books-${process.argv[1]}.varnel was replaced at its path by another file (a sync client, a file manager or a restore tool put it there), so Brackwin writes nothing more to it. This window'"'"'s books, with every change made in it, were kept in /media/usb/old-books-${process.argv[1]} (kept 2026-12-16-101500).varnel.`, path: "/media/usb/old-books.varnel", kept: "", aside: ""}))' "$n" >>"$notes"
  done
  start_program "$program" "$db" "$out" "$err"
  window_size "$window_tool" 960x600
  see_text any 'old-books-1\.varnel was replaced at its path'
  see "push button" "Enter"
  read -ra box < <("$A11Y_TOOL" box "push button" "Enter")
  [ "${box[3]}" -le 600 ] || { echo "FAIL: the register's Enter button ends at y ${box[3]}, below the window"; shot failed; return 1; }
  shot notices
  close_program "$window_tool" "$pid" "$err"
  echo "PASS"
}

run_window_test "$@"
