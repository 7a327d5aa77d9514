#!/usr/bin/env bash
# The screens of the real program's window on demo books, in a virtual X display:
# a data file is written by the page's demo generator through the command host,
# the program opens it (VARNEL_DB) and each screen is opened by clicking what it
# is called (a11y_tool finds it on the accessibility bus), checked for a piece of
# its demo content, and kept as a screenshot. Every screenshot must differ from
# the others.
# Usage: desktop_demo.sh <brackwin> <window_tool> <a11y_tool> <command_host> <artefact folder>
set -euo pipefail
source "$(dirname "$0")/program_wait.sh"
page_root=$(cd "$(dirname "$0")/../../.." && pwd)

close_program() {
  local window_tool=$1 pid=$2
  "$window_tool" close Brackwin || true
  for _ in $(seq 1 150); do kill -0 "$pid" 2>/dev/null || break; sleep 0.2; done
  if kill -0 "$pid" 2>/dev/null; then echo "FAIL: the program did not end" >&2; kill -9 "$pid"; return 1; fi
  wait "$pid"
}

inner() {
  local program=$1 window_tool=$2 a11y_tool=$3 host=$4 artefacts=$5 work=$6
  local out=$work/stdout err=$work/stderr db=$work/demo.varnel
  # The accessibility bus stays on: it is how the test finds what to click.
  export XDG_DATA_HOME=$work/data HOME=$work/home
  mkdir -p "$HOME"
  unset VARNEL_PERF_LOG VARNEL_BENCH VARNEL_BENCH_MODE VARNEL_UI_SOAK NO_AT_BRIDGE GTK_A11Y
  (cd "$page_root" && BRACKWIN_COMMAND_HOST=$host node scripts/demo-file "$db")

  local pid
  VARNEL_DB=$db "$program" >"$out" 2>"$err" &
  pid=$!
  wait_for_boot "$out" "$pid"
  grep -q '^PERF .*"label":"boot"' "$out" || { echo "FAIL: no boot"; cat "$out" "$err"; return 1; }
  local wid
  wid=$(xdotool search --onlyvisible --name '^Brackwin$' | head -1)
  xdotool windowfocus --sync "$wid" || true
  local pause=${E2E_PAUSE:-1.5}
  # A screen is kept once two screenshots a pause apart agree: the page has finished drawing it.
  shot() {
    local file=$artefacts/desktop-demo-$1.png before="" now
    for _ in $(seq 1 40); do
      sleep "$pause"
      screenshot "$file"
      now=$(md5sum <"$file")
      [ "$now" = "$before" ] && return
      before=$now
    done
  }
  # Waits for the element (a11y_tool waits up to 20 s), then clicks its centre.
  click() {
    local at
    at=$("$a11y_tool" find "$1" "$2") || { echo "FAIL: no $1 \"$2\" in the window"; shot failed; return 1; }
    # shellcheck disable=SC2086
    xdotool mousemove $at click 1
    sleep 0.4
  }
  see() { "$a11y_tool" find "$1" "$2" >/dev/null || { echo "FAIL: no $1 \"$2\" in the window"; shot failed; return 1; }; }

  see "heading" "Chase Checking"
  see "push button" "Wise Euro*"
  shot register
  click "push button" "Amex Blue Cash*"
  see "heading" "Amex Blue Cash"
  shot card
  click "push button" "Home Mortgage*"
  click "push button" "Amortization…"
  see "heading" "Home Mortgage — amortization"
  see "push button" "Update terms"
  shot loan
  click "push button" "Portfolio"
  see "heading" "Portfolio"
  shot portfolio
  click "push button" "Reports"
  see "heading" "Reports"
  shot reports-spending
  click "toggle button" "Income vs expense"; shot reports-income
  click "toggle button" "Net worth"; shot reports-networth
  click "toggle button" "Capital gains (tax)"; shot reports-gains
  click "push button" "Bills & reminders*"
  see "heading" "Bills & reminders"
  shot bills
  click "push button" "Budget"
  see "heading" "Budget"
  shot budget
  click "push button" "Cash-flow forecast"
  see "image" "Projected balance chart"
  shot forecast
  click "push button" "Import"
  see "heading" "Import"
  shot import
  # Screens that this build may not have yet are shown when their view is.
  local name
  for name in Categories Settings; do
    "$a11y_tool" find "push button" "$name" 2 >/dev/null || continue
    click "push button" "$name"
    see "heading" "$name"
    shot "$(tr 'A-Z' 'a-z' <<<"$name")"
  done
  close_program "$window_tool" "$pid"

  local shots=("$artefacts"/desktop-demo-*.png)
  [ "${#shots[@]}" -ge 12 ] || { echo "FAIL: ${#shots[@]} screenshots"; return 1; }
  local distinct
  distinct=$(md5sum "${shots[@]}" | awk '{ print $1 }' | sort -u | wc -l)
  [ "$distinct" -eq "${#shots[@]}" ] || { echo "FAIL: only $distinct of ${#shots[@]} screens differ"; md5sum "${shots[@]}"; return 1; }
  echo "PASS: ${#shots[@]} screens"
}

if [ "${1:-}" = --inner ]; then
  shift
  inner "$@"
  exit
fi

program=$1 window_tool=$2 a11y_tool=$3 host=$4 artefacts=$5
mkdir -p "$artefacts"
rm -f "$artefacts"/desktop-demo-*.png
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- "$0" --inner "$program" "$window_tool" "$a11y_tool" "$host" "$artefacts" "$work"
