#!/usr/bin/env bash
# Measures keystroke to screen on the loan screen in the real program's window, in a
# virtual X display: the loan calculator with 200,000 at 6.5 %, over 30 years monthly
# (360 payments) and 100 years weekly (5,200), each key a digit typed into the rate or
# its erasure, so every key gives a new schedule. key_latency sends each key through
# XTest and polls the screen: the time until the rate field changed, and until two rows
# of the schedule table both showed the key's change (each region's last change before
# the screen stood still, should a frame show only part of it). A bare text field in a bare WebKit window (bare_webview), with
# WebKit's default hardware-acceleration policy and with it off (the program's without a GPU), gives
# the platform's own floor. Several programs (an older build beside a newer one) are
# measured in turn, MEASURE_ROUNDS rounds (default 2) of MEASURE_KEYS keys (default 30)
# per term each, after MEASURE_WARMUP keys (default 10) that are not counted. Prints
# medians with min and max, the core count and the load. A measurement, not a test.
# Usage: measure_window_loan.sh <window_tool> <a11y_tool> <key_latency> <bare_webview> <brackwin>...
set -euo pipefail
source "$(dirname "$0")/program_wait.sh"
source "$(dirname "$0")/measure_summary.sh"

keys_per_block=${MEASURE_KEYS:-30}
warmup=${MEASURE_WARMUP:-10}
rounds=${MEASURE_ROUNDS:-2}

# The centre of an element found by its accessible role and name: "X Y".
centre() { "$A11Y_TOOL" find "$1" "$2"; }

# Types the warm-up keys, then the counted ones; appends their "key" lines to a file.
time_keys() {
  local file=$1
  shift
  "$KEY_LATENCY" "$warmup" "$@" >/dev/null
  "$KEY_LATENCY" "$keys_per_block" "$@" | grep '^key ' >>"$file"
}

# The regions key_latency watches on the loan screen: the rate field, and two thin strips
# across the schedule table, its first row and one about 12 rows down (key_latency keeps
# them on the screen). Thin, because polling a large region of the screen holds up the X
# server, and with it the very frames being timed.
loan_regions() {
  local fx fy hx hy
  read -r fx fy < <(centre entry "Interest rate")
  read -r hx hy < <(centre "column header" "#")
  echo "$((fx - 150)),$((fy - 9)),300,18 $((hx - 20)),$((hy + 14)),1040,20 $((hx - 20)),$((hy + 290)),1040,20"
}

# Opens the loan calculator in a started program, times the 360-payment and the 5,200-payment
# schedule, and notes how many payments each had.
measure_program() {
  local tag=$1 regions shown
  click "push button" "Loan calculator"
  click_focus entry "Loan amount"
  text "200000"
  click_focus entry "Interest rate"
  text "6.5"
  keys End
  sleep 1
  # shellcheck disable=SC2086
  regions=$(loan_regions) && time_keys "$work/$tag-360" $regions
  shown=$("$A11Y_TOOL" text any '^[0-9,]+ payments$')
  echo "$shown" >"$work/$tag-360.rows"
  # Weekly over 100 years: the frequency list after the rate takes a letter, the years come two fields on.
  click_focus entry "Interest rate"
  keys Tab
  keys w
  keys Tab Tab
  keys ctrl+a
  text "100"
  "$A11Y_TOOL" text any '^5,?[0-9]{3} payments$' >"$work/$tag-5200.rows"
  click_focus entry "Interest rate"
  keys End
  sleep 1
  shot "$tag-weekly"
  # shellcheck disable=SC2086
  regions=$(loan_regions) && time_keys "$work/$tag-5200" $regions
}

# The bare text field in a bare WebKit window, with a hardware-acceleration policy.
measure_bare() {
  local policy=$1 x y bare_pid
  BARE_WEBVIEW_HW=$policy "$BARE_WEBVIEW" 2>/dev/null &
  bare_pid=$!
  read -r x y < <(centre entry "Bare")
  xdotool mousemove "$x" "$y" click 1
  sleep 0.5
  keys End
  time_keys "$work/bare-$policy" "$((x - 150)),$((y - 9)),300,18"
  kill "$bare_pid"
  wait "$bare_pid" 2>/dev/null || true
}

inner() {
  local window_tool=$1 work=${!#} programs=("${@:5:$#-5}")
  WINDOW_TOOL=$1 A11Y_TOOL=$2 KEY_LATENCY=$3 BARE_WEBVIEW=$4 SHOTS=$work/shot
  window_env "$work"
  # No blinking caret: the field's pixels then change only with what is typed.
  mkdir -p "$HOME/.config/gtk-3.0"
  printf '[Settings]\ngtk-cursor-blink = false\n' >"$HOME/.config/gtk-3.0/settings.ini"
  local round i
  for round in $(seq "$rounds"); do
    for i in "${!programs[@]}"; do
      rm -f "$work/books.varnel"*
      start_program "${programs[$i]}" "$work/books.varnel" "$work/out" "$work/err"
      measure_program "program$i"
      close_program "$window_tool" "$pid" "$work/err"
    done
    measure_bare default
    measure_bare never
  done
  for i in "${!programs[@]}"; do
    for term in 360 5200; do
      echo "${programs[$i]}: loan screen, $(tail -1 "$work/program$i-$term.rows"):"
      echo "  key to the rate field on screen: $(summary "$work/program$i-$term" '$4')"
      # The table's figure waits for both strips; -1 (no change) in either leaves the key out.
      echo "  key to the schedule table on screen: $(summary "$work/program$i-$term" '($6 < 0 || $8 < 0) ? -1 : ($6 > $8 ? $6 : $8)')"
    done
  done
  echo "a bare text field in a bare WebKit window, default hardware acceleration: $(summary "$work/bare-default" '$4')"
  echo "a bare text field in a bare WebKit window, hardware acceleration off (the program's without a GPU): $(summary "$work/bare-never" '$4')"
  echo "$(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
}

if [ "${1:-}" != --inner ] && [ $# -lt 5 ]; then
  echo "usage: $0 <window_tool> <a11y_tool> <key_latency> <bare_webview> <brackwin>..." >&2
  exit 2
fi
run_window_test "$@"
