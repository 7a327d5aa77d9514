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

inner() {
  local program=$1 window_tool=$2 host=$4 artefacts=$5 work=$6
  local out=$work/stdout err=$work/stderr db=$work/demo.varnel
  A11Y_TOOL=$3 SHOTS=$artefacts/desktop-demo
  mkdir -p "$artefacts"
  rm -f "$artefacts"/desktop-demo-*.png
  window_env "$work"
  (cd "$page_root" && BRACKWIN_COMMAND_HOST=$host node scripts/demo-file "$db")

  start_program "$program" "$db" "$out" "$err"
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
    "$A11Y_TOOL" find "push button" "$name" 2 >/dev/null || continue
    click "push button" "$name"
    see "heading" "$name"
    shot "$(tr 'A-Z' 'a-z' <<<"$name")"
  done
  close_program "$window_tool" "$pid" "$err"

  local shots=("$artefacts"/desktop-demo-*.png)
  [ "${#shots[@]}" -ge 12 ] || { echo "FAIL: ${#shots[@]} screenshots"; return 1; }
  local distinct
  distinct=$(md5sum "${shots[@]}" | awk '{ print $1 }' | sort -u | wc -l)
  [ "$distinct" -eq "${#shots[@]}" ] || { echo "FAIL: only $distinct of ${#shots[@]} screens differ"; md5sum "${shots[@]}"; return 1; }
  echo "PASS: ${#shots[@]} screens"
}

run_window_test "$@"
