#!/usr/bin/env bash
# A Quicken for Mac import in the real program's window, in a virtual X display:
# the Import view, "Choose Quicken file…", the native folder chooser given a
# generated .quicken document folder, the preview and the import, with a
# screenshot of each. Afterwards the data file holds the file's rows, and no copy
# of the Quicken file is left in the program's temporary folder.
# Usage: desktop_quicken.sh <brackwin> <window_tool> <a11y_tool> <command_host> <artefact folder> <make-quicken-file>
set -euo pipefail
source "$(dirname "$0")/program_wait.sh"
source "$(dirname "$0")/import_steps.sh"

inner() {
  local program=$1 window_tool=$2 host=$4 artefacts=$5 maker=$6 work=$7
  local out=$work/stdout err=$work/stderr db=$work/books.varnel
  WINDOW_TOOL=$2 A11Y_TOOL=$3 SHOTS=$artefacts/desktop-quicken
  mkdir -p "$artefacts"
  window_env "$work"
  export TMPDIR=$work/tmp
  mkdir -p "$TMPDIR"
  node "$maker" "$work/Books.quicken" 300

  # The chooser lists the program's working folder in its side bar; the document folder lies there.
  cd "$work"
  start_program "$program" "$db" "$out" "$err"
  click "push button" "Import"
  see heading "Import"
  shot 1-start
  # The Quicken card's button opens the folder chooser, the window that was not on screen before.
  local before chooser
  before=$(shown_windows)
  click "push button" "Choose Quicken file…"
  see "push button" "Select"
  chooser=$(comm -13 <(printf '%s\n' "$before") <(shown_windows) | tail -1)
  # The working folder, picked by its name in the chooser's side bar (where it stands depends on when the side bar
  # is laid out); it lists the document folder. A click that a busy chooser did not take is made again.
  local _
  for _ in 1 2 3; do
    click label "$(basename "$work")"
    "$A11Y_TOOL" find any "Books.quicken" 10 >/dev/null && break
  done
  see any "Books.quicken"
  # The chooser takes the keys once it has the focus, its location field the typed name once that has it.
  [ -z "$chooser" ] || xdotool windowfocus --sync "$chooser" 2>/dev/null || true
  keys ctrl+l
  focused text "*"
  text "Books.quicken"
  see_text text '^Books\.quicken'
  shot 2-chooser
  # "Select" (alt+s) takes the folder the location names.
  keys alt+s
  # The preview is shown once the file is read: "Start over" stands beside the file's name.
  "$A11Y_TOOL" find "push button" "Start over" 120 >/dev/null || { echo "FAIL: no preview"; shot failed; return 1; }
  shot 3-preview
  # The footer's Import button, after the sidebar's button of the same name.
  press "push button" "Import" last
  # The backup before the import, then the commit; the data file is read back once the window has closed.
  "$A11Y_TOOL" find heading "Import complete" 120 >/dev/null || { echo "FAIL: no result"; shot failed; return 1; }
  shot 4-result

  close_program "$window_tool" "$pid" "$err"
  cp "$out" "$artefacts/desktop-quicken-stdout.txt"; cp "$err" "$artefacts/desktop-quicken-stderr.txt"

  local left
  left=$(find "$TMPDIR" -mindepth 1 | head -5)
  [ -z "$left" ] || { echo "FAIL: left in the temporary folder: $left" >&2; return 1; }
  local answer
  answer=$(host_sql "$host" "$db" db_query "SELECT (SELECT COUNT(*) FROM transactions) AS txns, (SELECT COUNT(*) FROM accounts) AS accounts, (SELECT GROUP_CONCAT(name) FROM (SELECT name FROM accounts ORDER BY name)) AS names")
  echo "$answer"
  node - "$answer" <<'JS'
const [row] = JSON.parse(process.argv[2]).ok;
if (!(row.txns === 300 && row.accounts === 3 && row.names === "Everyday Checking,Rainy Day Savings,Travel Card"))
  { console.error("FAIL: the Quicken file was not imported", JSON.stringify(row)); process.exit(1); }
JS
  echo "PASS"
}

run_window_test "$@"
