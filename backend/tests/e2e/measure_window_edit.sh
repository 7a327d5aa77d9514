#!/usr/bin/env bash
# Measures a register edit to the screen in the real program's window, in a virtual X display, on an
# account of 1,000,000 transactions (a native-bench file, made once by the first program unless
# MEASURE_FILE names one; each start edits a fresh copy). A row five above the newest is selected, and
# edit_latency sends its keys through XTest: Return opens the editor, Tab to the payment, a new amount
# typed, Return saves; the screen is polled until the row's strip, the newest row's balance and the
# account's balance in the sidebar change and stand still. The first MEASURE_WARMUP edits (default 2:
# the first save waits for the data file's check) are not counted. A bare text field in a bare WebKit
# window (bare_webview, WebKit's default hardware-acceleration policy, as the program's) typed into
# by key_latency gives the platform's own floor from a key to the screen. Several programs (an older
# build beside a newer one) take turns, MEASURE_ROUNDS rounds (default 2) of MEASURE_EDITS edits
# (default 20) each. Prints p50 and p95 of each figure, the core count and the load; MEASURE_LINES names
# a folder to keep each edit's figures in (edit_latency's lines). A measurement, not a test.
# Usage: measure_window_edit.sh <window_tool> <a11y_tool> <edit_latency> <key_latency> <bare_webview> <brackwin>...
set -euo pipefail
source "$(dirname "$0")/program_wait.sh"
source "$(dirname "$0")/measure_summary.sh"

edits=${MEASURE_EDITS:-20}
warmup=${MEASURE_WARMUP:-2}
rounds=${MEASURE_ROUNDS:-2}
# The register's row height and the new-transaction row under it, in pixels (src/ui/register).
row_height=26
# Tab from the date field to the payment, the amount replaced; the two alternate, so each save changes it.
to_payment="Tab Tab Tab Tab Tab ctrl+a"
amount_a="$to_payment 9 1 2 period 3 7"
amount_b="$to_payment 9 1 3 period 3 7"

centre() { "$A11Y_TOOL" find "$1" "$2"; }

# The strips edit_latency watches, as "X,Y,W,H": the edited row, the newest row's balance and the
# account's balance in the sidebar. Selects the row five above the newest; its strip comes from where
# the editor's date field shows once Return opens it (Escape closes it again).
edit_regions() {
  local px py dx dy sx sy row_y
  read -r px py < <(centre entry "Payment")
  row_y=$((py - 16 - row_height / 2 - 1 - 5 * row_height))
  xdotool mousemove 400 "$row_y" click 1 mousemove 5 995
  keys Return
  read -r dx dy < <(centre entry "Date")
  keys Escape
  read -r sx sy < <(centre "push button" "Bench Checking*")
  echo "$((dx - 40)),$((dy - 9)),1080,18 $((px + 180)),$((dy + 5 * row_height - 9)),140,18 $((sx - 100)),$((sy - 9)),200,18"
}

measure_program() {
  local tag=$1 regions
  "$A11Y_TOOL" find entry "Payment" >/dev/null
  regions=$(edit_regions)
  echo "$tag: regions $regions" >&2
  # shellcheck disable=SC2086
  "$EDIT_LATENCY" "$warmup" "$amount_a" "$amount_b" $regions >/dev/null
  # shellcheck disable=SC2086
  "$EDIT_LATENCY" "$edits" "$amount_a" "$amount_b" $regions | grep '^edit ' >>"$work/$tag"
}

# The bare text field in a bare WebKit window: key to screen, the platform's floor.
measure_bare() {
  local x y bare_pid
  "$BARE_WEBVIEW" 2>/dev/null &
  bare_pid=$!
  read -r x y < <(centre entry "Bare")
  xdotool mousemove "$x" "$y" click 1
  keys End
  "$KEY_LATENCY" 10 "$((x - 150)),$((y - 9)),300,18" >/dev/null
  "$KEY_LATENCY" "$edits" "$((x - 150)),$((y - 9)),300,18" | grep '^key ' >>"$work/bare"
  kill "$bare_pid"
  wait "$bare_pid" 2>/dev/null || true
}

inner() {
  local window_tool=$1 work=${!#} programs=("${@:6:$#-6}")
  WINDOW_TOOL=$1 A11Y_TOOL=$2 EDIT_LATENCY=$3 KEY_LATENCY=$4 BARE_WEBVIEW=$5 SHOTS=$work/shot
  window_env "$work"
  # No blinking caret: a field's pixels then change only with what is typed.
  mkdir -p "$HOME/.config/gtk-3.0"
  printf '[Settings]\ngtk-cursor-blink = false\n' >"$HOME/.config/gtk-3.0/settings.ini"
  local file=${MEASURE_FILE:-$work/bench1m.sqlite3}
  if [ ! -f "$file" ]; then
    VARNEL_NATIVE_BENCH=crash-import VARNEL_BENCH_N=1000000 VARNEL_DB=$file "${programs[0]}" | grep -q '"done"' ||
      { echo "FAIL: the 1,000,000-row file was not made" >&2; return 1; }
  fi
  local round i
  for round in $(seq "$rounds"); do
    for i in "${!programs[@]}"; do
      rm -rf "$work/books.varnel"*
      cp "$file" "$work/books.varnel"
      start_program "${programs[$i]}" "$work/books.varnel" "$work/out" "$work/err"
      echo "round $round, ${programs[$i]}: load $(cut -d' ' -f1 /proc/loadavg)" >&2
      measure_program "program$i"
      close_program "$window_tool" "$pid" "$work/err"
    done
    measure_bare
  done
  for i in "${!programs[@]}"; do
    echo "${programs[$i]}: a register edit on 1,000,000 rows:"
    echo "  Return to the editor on screen: $(summary "$work/program$i" '$4')"
    echo "  Return to the saved row on screen: $(summary "$work/program$i" '$6')"
    echo "  Return to the newest row's balance on screen: $(summary "$work/program$i" '$8')"
    echo "  Return to the account's balance in the sidebar: $(summary "$work/program$i" '$10')"
  done
  echo "a bare text field in a bare WebKit window, key to screen: $(summary "$work/bare" '$4')"
  [ -z "${MEASURE_LINES:-}" ] || cp "$work"/program* "$work"/bare "$MEASURE_LINES"/
  echo "$(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
}

if [ "${1:-}" != --inner ] && [ $# -lt 6 ]; then
  echo "usage: $0 <window_tool> <a11y_tool> <edit_latency> <key_latency> <bare_webview> <brackwin>..." >&2
  exit 2
fi
run_window_test "$@"
