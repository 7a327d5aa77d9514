#!/usr/bin/env bash
# The books folder copied after a crash, with its log, onto a drive that keeps file times to 100 ns (NTFS) and
# back: the copy opens with the account typed before the crash, and no message says the file was replaced.
# Then a copy that keeps the attributes but not the times: its log is set aside, and the message says only what
# is known. Screenshots are kept.
# Usage: desktop_copied_books.sh <brackwin> <window_tool> <a11y_tool> <command_host> <artefact folder>
set -euo pipefail
source "$(dirname "$0")/program_wait.sh"

# The times of the files of a folder cut to 100 ns, as NTFS keeps them.
to_100ns() {
  local f t
  for f in "$1"/*; do
    t=$(stat -c %.9Y "$f")
    touch -m -d "@${t%.*}.$(printf %.7s "${t#*.}")" "$f"
  done
}

inner() {
  local program=$1 window_tool=$2 host=$4 artefacts=$5 work=$6
  local out=$work/stdout err=$work/stderr db=$work/books/books.varnel
  WINDOW_TOOL=$2 A11Y_TOOL=$3 SHOTS=$artefacts/desktop-copied-books
  mkdir -p "$artefacts" "$work/books"
  window_env "$work"

  # The page makes the schema on its first boot.
  start_program "$program" "$db" "$out" "$err"
  close_program "$window_tool" "$pid" "$err"
  host_sql "$host" "$db" db_exec "INSERT INTO accounts (id, name, type) VALUES (1, 'Window checking', 'checking')" >/dev/null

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

  # To the drive and back, each way keeping the attributes and the times as finely as the drive does.
  mkdir "$work/ntfs" "$work/back"
  cp -a "$work/books" "$work/ntfs/"
  to_100ns "$work/ntfs/books"
  cp -a "$work/ntfs/books" "$work/back/"

  start_program "$program" "$work/back/books/books.varnel" "$out" "$err"
  see "push button" "Typed before the crash*"
  see "push button" "Window checking*"
  unseen "push button" "Get the set-aside rows back"
  shot copy-to-100ns
  close_program "$window_tool" "$pid" "$err"

  # The attributes kept, the times not: not told from another version, so the log is set aside.
  mkdir "$work/stale" && cp -r --preserve=xattr "$work/books" "$work/stale/"
  start_program "$program" "$work/stale/books/books.varnel" "$out" "$err"
  see "push button" "Window checking*"
  see_text any '^The data file .*books\.varnel is not the file Brackwin last left at its path: another file was put there, or a copy whose size or time of change differs'
  shot copy-without-times
  close_program "$window_tool" "$pid" "$err"
  echo "PASS"
}

run_window_test "$@"
