#!/usr/bin/env bash
# The screens of the real program's window on demo books, in a virtual X display:
# a data file is written by the page's demo generator through the command host,
# the program opens it (VARNEL_DB) and each screen is opened with a click, its
# screenshot kept. Every screenshot must differ from the others, so a click that
# missed its screen fails the test.
# Usage: desktop_demo.sh <brackwin> <window_tool> <command_host> <artefact folder>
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
  local program=$1 window_tool=$2 host=$3 artefacts=$4 work=$5
  local out=$work/stdout err=$work/stderr db=$work/demo.varnel
  export NO_AT_BRIDGE=1 GTK_A11Y=none XDG_DATA_HOME=$work/data HOME=$work/home
  mkdir -p "$HOME"
  unset VARNEL_PERF_LOG VARNEL_BENCH VARNEL_BENCH_MODE VARNEL_UI_SOAK
  (cd "$page_root" && BRACKWIN_COMMAND_HOST=$host node scripts/demo-file "$db")

  local pid
  VARNEL_DB=$db "$program" >"$out" 2>"$err" &
  pid=$!
  wait_for_boot "$out" "$pid"
  grep -q '^PERF .*"label":"boot"' "$out" || { echo "FAIL: no boot"; cat "$out" "$err"; return 1; }
  sleep 2
  local wid
  wid=$(xdotool search --onlyvisible --name '^Brackwin$' | head -1)
  xdotool windowfocus --sync "$wid" || true
  local pause=${E2E_PAUSE:-1.5}
  local height
  height=$(xdotool getwindowgeometry "$wid" | awk '/Geometry/ { split($2, g, "x"); print g[2] }')
  # A screen is kept once two screenshots a pause apart agree: the page has finished loading it.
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
  click() { xdotool mousemove --window "$wid" 60 "$1" click 1; }
  # The demo's accounts in the sidebar from its top, 26 px a row under each group's heading.
  account() {
    case $1 in
      checking) click 120 ;; card) click 227 ;; mortgage) click 391 ;;
    esac
  }
  # The sidebar's views in the shell's order, 25 px a row, the last one 18 px above the window's bottom edge.
  local views=(Portfolio Reports "Bills & reminders" "Cash-flow forecast" "Loan calculator" Import)
  view() {
    local i
    for i in "${!views[@]}"; do
      if [ "${views[$i]}" = "$1" ]; then click $((height - 18 - (${#views[@]} - 1 - i) * 25)); return; fi
    done
    echo "FAIL: no view $1" >&2
    return 1
  }

  shot register
  account card; shot card
  account mortgage; shot mortgage
  view Portfolio; shot portfolio
  view Reports; shot reports-spending
  # The report tabs at the top of the screen.
  xdotool mousemove --window "$wid" 697 32 click 1; shot reports-income
  xdotool mousemove --window "$wid" 813 32 click 1; shot reports-networth
  xdotool mousemove --window "$wid" 926 32 click 1; shot reports-gains
  view "Bills & reminders"; shot bills
  view "Cash-flow forecast"; shot forecast
  view "Loan calculator"; shot loan
  view Import; shot import
  close_program "$window_tool" "$pid"

  local shots=("$artefacts"/desktop-demo-*.png)
  [ "${#shots[@]}" -eq 12 ] || { echo "FAIL: ${#shots[@]} screenshots"; return 1; }
  local distinct
  distinct=$(md5sum "${shots[@]}" | awk '{ print $1 }' | sort -u | wc -l)
  [ "$distinct" -eq "${#shots[@]}" ] || { echo "FAIL: only $distinct of ${#shots[@]} screens differ"; md5sum "${shots[@]}"; return 1; }
  echo "PASS"
}

if [ "${1:-}" = --inner ]; then
  shift
  inner "$@"
  exit
fi

program=$1 window_tool=$2 host=$3 artefacts=$4
mkdir -p "$artefacts"
rm -f "$artefacts"/desktop-demo-*.png
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- "$0" --inner "$program" "$window_tool" "$host" "$artefacts" "$work"
