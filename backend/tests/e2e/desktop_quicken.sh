#!/usr/bin/env bash
# A Quicken for Mac import in the real program's window, in a virtual X display:
# the Import view, "Choose Quicken file…", the native folder chooser given a
# generated .quicken document folder, the preview and the import, with a
# screenshot of each. Afterwards the data file holds the file's rows, and no copy
# of the Quicken file is left in the program's temporary folder.
# Usage: desktop_quicken.sh <brackwin> <window_tool> <a11y_tool> <command_host> <artefact folder> <make-quicken-file>
set -euo pipefail
source "$(dirname "$0")/program_wait.sh"

host_sql() {
  local host=$1 db=$2 sql=$3
  local line
  line=$(node -e 'console.log(JSON.stringify({cmd: "db_query", args: {sql: process.argv[1], params: []}}))' "$sql")
  printf '%s\n' "$line" | VARNEL_DB=$db "$host" | grep '^{'
}

inner() {
  local program=$1 window_tool=$2 a11y_tool=$3 host=$4 artefacts=$5 maker=$6 work=$7
  local out=$work/stdout err=$work/stderr db=$work/books.varnel
  # The accessibility bus stays on: a11y_tool finds the page's buttons through it.
  export XDG_DATA_HOME=$work/data HOME=$work/home TMPDIR=$work/tmp
  mkdir -p "$HOME" "$TMPDIR"
  unset VARNEL_PERF_LOG VARNEL_BENCH VARNEL_BENCH_MODE VARNEL_UI_SOAK NO_AT_BRIDGE GTK_A11Y
  node "$maker" "$work/Books.quicken" 300

  # The chooser lists the program's working folder in its side bar; the document folder lies there.
  cd "$work"
  VARNEL_DB=$db "$program" >"$out" 2>"$err" &
  local pid=$! status=0
  wait_for_boot "$out" "$pid"
  grep -q '^PERF .*"label":"boot"' "$out" || { echo "FAIL: no boot"; cat "$out" "$err"; return 1; }
  sleep 1.5
  local wid
  wid=$(xdotool search --onlyvisible --name '^Brackwin$' | head -1)
  xdotool windowfocus --sync "$wid" || true
  local pause=${E2E_PAUSE:-2}
  keys() { xdotool key --delay 40 "$@"; sleep 0.4; }
  text() { xdotool type --delay 20 -- "$1"; sleep 0.2; }
  click() {
    local at
    at=$("$a11y_tool" find "$1" "$2") || { echo "FAIL: no $1 \"$2\" in the window"; return 1; }
    # shellcheck disable=SC2086
    xdotool mousemove $at click 1
  }
  local height
  height=$(xdotool getwindowgeometry "$wid" | awk '/Geometry/ { split($2, g, "x"); print g[2] }')
  click "push button" "Import"
  sleep $pause
  screenshot "$artefacts/desktop-quicken-1-start.png"
  # The Quicken card's button opens the folder chooser.
  click "push button" "Choose Quicken file…"
  sleep $pause
  # The working folder, below Recent, Home and Desktop in the chooser's side bar.
  xdotool mousemove 220 154 click 1; sleep 1
  keys ctrl+l
  text "Books.quicken"
  sleep 0.5
  screenshot "$artefacts/desktop-quicken-2-chooser.png"
  # "Select" (alt+s) takes the folder the location names.
  keys alt+s
  # The preview is shown once the file is read: "Start over" stands beside the file's name.
  "$a11y_tool" find "push button" "Start over" 120 >/dev/null || { echo "FAIL: no preview"; screenshot "$artefacts/desktop-quicken-failed.png"; return 1; }
  sleep $pause
  screenshot "$artefacts/desktop-quicken-3-preview.png"
  # The footer's Import button, which stays at the bottom of the page, right of its count.
  xdotool mousemove --window "$wid" 682 $((height - 35)) click 1
  # The backup before the import, then the commit; the data file is read back once the window has closed.
  sleep $pause; sleep $pause
  screenshot "$artefacts/desktop-quicken-4-result.png"

  "$window_tool" close Brackwin || true
  for _ in $(seq 1 150); do kill -0 "$pid" 2>/dev/null || break; sleep 0.2; done
  if kill -0 "$pid" 2>/dev/null; then echo "FAIL: the program did not end" >&2; kill -9 "$pid"; fi
  wait "$pid" || status=$?
  cp "$out" "$artefacts/desktop-quicken-stdout.txt"; cp "$err" "$artefacts/desktop-quicken-stderr.txt"
  [ "$status" -eq 0 ] || { echo "FAIL: exit status $status" >&2; cat "$err"; return 1; }

  local left
  left=$(find "$TMPDIR" -mindepth 1 | head -5)
  [ -z "$left" ] || { echo "FAIL: left in the temporary folder: $left" >&2; return 1; }
  local answer
  answer=$(host_sql "$host" "$db" "SELECT (SELECT COUNT(*) FROM transactions) AS txns, (SELECT COUNT(*) FROM accounts) AS accounts, (SELECT GROUP_CONCAT(name) FROM (SELECT name FROM accounts ORDER BY name)) AS names")
  echo "$answer"
  node - "$answer" <<'JS'
const [row] = JSON.parse(process.argv[2]).ok;
if (!(row.txns === 300 && row.accounts === 3 && row.names === "Everyday Checking,Rainy Day Savings,Travel Card"))
  { console.error("FAIL: the Quicken file was not imported", JSON.stringify(row)); process.exit(1); }
JS
  echo "PASS"
}

if [ "${1:-}" = --inner ]; then
  shift
  inner "$@"
  exit
fi

program=$1 window_tool=$2 a11y_tool=$3 host=$4 artefacts=$5 maker=$6
mkdir -p "$artefacts"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- "$0" --inner "$program" "$window_tool" "$a11y_tool" "$host" "$artefacts" "$maker" "$work"
