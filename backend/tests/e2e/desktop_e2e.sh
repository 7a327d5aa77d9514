#!/usr/bin/env bash
# End-to-end test of the real program in a virtual X display: it starts with a
# fresh data folder, the embedded page loads and calls the back end through the
# bridge (it opens and migrates the data file), its performance marks arrive on standard output
# through perf_log, the window has its configured size, minimum size and icon, a
# screenshot of it is kept, and closing the window ends the program with status 0.
# A second run on a file that is no database shows the recovery screen, and so
# does one on a copy of the first run's file whose last pages are scribbled over
# (found by the check that runs beside the page's first reads), which stays as it
# was. That damaged copy opened later from the recent list shows the same recovery
# screen beside the books that stay open, naming their file, with one line of the
# check's finding and no notice. A last run, whose data folder cannot be made, ends with status 1.
# Each screenshot is taken once the window shows its screen (found through a11y_tool).
# Usage: desktop_e2e.sh <brackwin> <window_tool> <a11y_tool> <command_host> <artefact folder>
set -euo pipefail
source "$(dirname "$0")/program_wait.sh"

inner() {
  local program=$1 window_tool=$2 artefacts=$5 work=$6
  local out=$work/stdout err=$work/stderr
  WINDOW_TOOL=$2 A11Y_TOOL=$3 SHOTS=$artefacts/desktop-end-to-end
  mkdir -p "$artefacts"
  window_env "$work"
  unset VARNEL_DB
  "$program" >"$out" 2>"$err" &
  local pid=$! status=0
  wait_for_boot "$out" "$pid"
  see "push button" "Start fresh*"
  screenshot "$artefacts/desktop-window.png"
  local size
  size=$("$window_tool" size Brackwin || true)
  echo "window: $size"
  "$window_tool" close Brackwin || true
  for _ in $(seq 1 150); do kill -0 "$pid" 2>/dev/null || break; sleep 0.2; done
  if kill -0 "$pid" 2>/dev/null; then
    echo "FAIL: the program did not end after its window was closed" >&2
    kill -9 "$pid"
  fi
  wait "$pid" || status=$?
  cp "$out" "$artefacts/desktop-stdout.txt"; cp "$err" "$artefacts/desktop-stderr.txt"
  echo "--- stdout"; cat "$out"; echo "--- stderr"; cat "$err"; echo "--- exit status $status"

  local line
  # The first labelled flush of marks (the soak hook logs a line of its own before it).
  line=$(grep -m1 '^PERF .*"label":' "$out" | sed 's/^PERF //') || { echo "FAIL: no PERF line" >&2; return 1; }
  node - "$line" <<'JS'
const line = JSON.parse(process.argv[2]);
const fail = (why) => { console.error("FAIL:", why); process.exit(1); };
if (line.label !== "boot") fail(`boot failed: ${JSON.stringify(line)}`);
const names = line.marks.map((m) => m.name).join(",");
if (names !== "boot_start,db_open,undo_ready,interactive") fail(`marks ${names}`);
console.log("page booted");
JS
  [ "$size" = "1360x860 min 960x600 icon 32x32" ] || { echo "FAIL: window size, minimum and icon: $size" >&2; return 1; }
  recovery "$program" "$window_tool" "$artefacts" "$work" || return 1
  damaged_recovery "$program" "$window_tool" "$artefacts" "$work" || return 1
  damaged_from_recent "$program" "$window_tool" "$artefacts" "$work" || return 1
  failed_setup "$program" "$work" || return 1
  [ -f "$XDG_DATA_HOME/com.brackwin.app/varnel.sqlite3" ] || { echo "FAIL: no data file" >&2; return 1; }
  [ "$status" -eq 0 ] || { echo "FAIL: exit status $status" >&2; return 1; }
  echo "PASS"
}

# A data file that is no database: the page boots into the recovery screen, which
# names the file (its boot_failed marks arrive), and the window still closes cleanly.
recovery() {
  local program=$1 window_tool=$2 artefacts=$3 work=$4
  local out=$work/recovery-stdout broken=$work/broken.varnel
  head -c 8192 /dev/urandom >"$broken"
  VARNEL_DB=$broken "$program" >"$out" 2>"$work/recovery-stderr" &
  local pid=$! status=0
  wait_for_boot "$out" "$pid"
  see heading "This file can't be opened"
  screenshot "$artefacts/desktop-recovery.png"
  close_program "$window_tool" "$pid" "$work/recovery-stderr" || status=1
  echo "--- recovery stdout"; cat "$out"
  grep -q '^PERF .*"label":"boot_failed"' "$out" || { echo "FAIL: no boot_failed marks" >&2; return 1; }
  [ "$status" -eq 0 ] || { echo "FAIL: the program did not end cleanly after the recovery screen" >&2; return 1; }
}

# The first run's data file with its last two pages scribbled over: the page may boot
# before the check finds the damage; either way it ends on the recovery screen, and
# nothing is written into the file.
damaged_recovery() {
  local program=$1 window_tool=$2 artefacts=$3 work=$4
  local out=$work/damaged-stdout damaged=$work/damaged.sqlite3 size status=0
  cp "$XDG_DATA_HOME/com.brackwin.app/varnel.sqlite3" "$damaged"
  size=$(stat -c %s "$damaged")
  head -c 8192 /dev/zero | tr '\0' 'Z' | dd of="$damaged" bs=1 seek=$((size - 8192)) conv=notrunc status=none
  local before
  before=$(sha256sum <"$damaged")
  VARNEL_DB=$damaged "$program" >"$out" 2>"$work/damaged-stderr" &
  local pid=$!
  for _ in $(seq 1 600); do
    grep -q '^PERF .*"label":"boot_failed"' "$out" 2>/dev/null && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.2
  done
  see heading "This file can't be opened"
  screenshot "$artefacts/desktop-recovery-damaged.png"
  close_program "$window_tool" "$pid" || status=1
  echo "--- damaged file stdout"; cat "$out"; echo "--- damaged file stderr"; cat "$work/damaged-stderr"
  grep -q '^PERF .*"label":"boot_failed".*failed SQLite quick_check' "$out" ||
    { echo "FAIL: no boot_failed marks naming the quick check" >&2; return 1; }
  [ "$(sha256sum <"$damaged")" = "$before" ] || { echo "FAIL: the damaged file was changed" >&2; return 1; }
  [ "$status" -eq 0 ] || { echo "FAIL: the program did not end cleanly after the recovery screen" >&2; return 1; }
}

# The first run's good file current, the damaged copy next in the recent list: opened from
# there, it gets its recovery screen in the main area (the books stay open beside it), whose
# message holds one line of the check's finding, and no notice shows.
damaged_from_recent() {
  local program=$1 window_tool=$2 artefacts=$3 work=$4
  local folder=$XDG_DATA_HOME/com.brackwin.app out=$work/recent-stdout status=0
  node -e 'console.log(JSON.stringify(process.argv.slice(1)))' "$folder/varnel.sqlite3" "$work/damaged.sqlite3" \
    >"$folder/recent.json"
  # The good file's daily backups stand in for the damaged copy's own.
  local backups=0
  if [ -d "$folder/varnel.sqlite3.backups" ]; then
    cp -r "$folder/varnel.sqlite3.backups" "$work/damaged.sqlite3.backups" && backups=1
  fi
  "$program" >"$out" 2>"$work/recent-stderr" &
  local pid=$!
  wait_for_boot "$out" "$pid"
  see "push button" "Start fresh*" || status=1
  click "combo box" "File menu" || status=1
  click "menu item" "damaged.sqlite3" || status=1
  see heading "This file can't be opened" || status=1
  see_text any "^This data file failed SQLite quick_check \([^\n]*\)\. Restore from" || status=1
  see "push button" "Open another data file…" || status=1
  # It names the file that stays open, whose books the sidebar beside it shows.
  see_text any "^Still open: " || status=1
  [ "$backups" -eq 0 ] || see "push button" "Restore to new file" || status=1
  "$A11Y_TOOL" gone "status bar" "*" 2 >/dev/null || { echo "FAIL: a notice shows beside the recovery screen"; status=1; }
  screenshot "$artefacts/desktop-recent-damaged.png"
  close_program "$window_tool" "$pid" "$work/recent-stderr" || status=1
  [ "$status" -eq 0 ] || { echo "FAIL: the damaged file opened from the recent list" >&2; return 1; }
}

# A data folder that cannot be made: start-up fails beside the window's start, the
# program says why and ends with status 1 by itself.
failed_setup() {
  local program=$1 work=$2 status=0
  XDG_DATA_HOME=/dev/null/data timeout 120 "$program" >/dev/null 2>"$work/setup-stderr" || status=$?
  echo "--- failed start-up stderr (status $status)"; cat "$work/setup-stderr"
  grep -q '^Failed to setup app: ' "$work/setup-stderr" || { echo "FAIL: no start-up failure message" >&2; return 1; }
  [ "$status" -eq 1 ] || { echo "FAIL: exit status $status after a failed start-up" >&2; return 1; }
}

run_window_test "$@"
