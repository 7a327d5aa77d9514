#!/usr/bin/env bash
# The screens of the real program's window on demo books, in a virtual X display:
# a data file is written by the page's demo generator through the command host,
# the program opens it (VARNEL_DB) and each screen is opened by clicking what it
# is called (a11y_tool finds it on the accessibility bus), checked for a piece of
# its demo content, and kept as a screenshot once the screen is still. Every screen
# named must be there, and every screenshot must differ from the others.
# Usage: desktop_demo.sh <brackwin> <window_tool> <a11y_tool> <command_host> <artefact folder>
set -euo pipefail
source "$(dirname "$0")/program_wait.sh"
page_root=$(cd "$(dirname "$0")/../../.." && pwd)

inner() {
  local program=$1 window_tool=$2 host=$4 artefacts=$5 work=$6
  local out=$work/stdout err=$work/stderr db=$work/demo.varnel
  WINDOW_TOOL=$2 A11Y_TOOL=$3 SHOTS=$artefacts/desktop-demo
  mkdir -p "$artefacts"
  rm -f "$artefacts"/desktop-demo-*.png
  window_env "$work"
  (cd "$page_root" && BRACKWIN_COMMAND_HOST=$host node scripts/demo-file "$db")

  start_program "$program" "$db" "$out" "$err"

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
  see any "Total spending"
  shot reports-spending
  click "toggle button" "Income vs expense"; see image "Income vs expense"; shot reports-income
  click "toggle button" "Net worth"; see image "Net worth"; shot reports-networth
  click "toggle button" "Capital gains (tax)"; see heading "By security"; shot reports-gains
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
  local name
  for name in Categories Settings; do
    click "push button" "$name"
    see "heading" "$name"
    shot "$(tr 'A-Z' 'a-z' <<<"$name")"
  done
  close_program "$window_tool" "$pid" "$err"

  local shots=("$artefacts"/desktop-demo-*.png)
  [ "${#shots[@]}" -ge 14 ] || { echo "FAIL: ${#shots[@]} screenshots"; return 1; }
  local distinct
  distinct=$(md5sum "${shots[@]}" | awk '{ print $1 }' | sort -u | wc -l)
  [ "$distinct" -eq "${#shots[@]}" ] || { echo "FAIL: only $distinct of ${#shots[@]} screens differ"; md5sum "${shots[@]}"; return 1; }
  echo "PASS: ${#shots[@]} screens"
}

run_window_test "$@"
