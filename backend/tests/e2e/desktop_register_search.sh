#!/usr/bin/env bash
# A filter after an edit in a long register, in the real program's window in a virtual X display: on an
# account of 60,001 transactions the newest row is opened, its memo changed and saved; then a filter
# that matches that row alone, one that matches nothing, and one that matches many each show their
# results from the top of the rows area (found through the accessibility bus, their place checked
# against the window). Screenshots of each are kept; the edit is read back through the command host.
# Usage: desktop_register_search.sh <brackwin> <window_tool> <a11y_tool> <command_host> <artefact folder>
set -euo pipefail
source "$(dirname "$0")/program_wait.sh"

inner() {
  local program=$1 window_tool=$2 host=$4 artefacts=$5 work=$6
  local out=$work/stdout err=$work/stderr db=$work/books.varnel
  WINDOW_TOOL=$2 A11Y_TOOL=$3 SHOTS=$artefacts/desktop-register-search
  mkdir -p "$artefacts"
  window_env "$work"

  # The page makes the schema on its first boot; the books are written afterwards: three rows a day,
  # memos as an import leaves them ("#" in them is memo text, not tags).
  start_program "$program" "$db" "$out" "$err"
  close_program "$window_tool" "$pid" "$err"
  host_sql "$host" "$db" db_exec "INSERT INTO accounts (id, name, type) VALUES (1, 'Long Checking', 'checking');
    INSERT INTO payees (id, name) VALUES (1, 'Corner Shop'), (2, 'Payroll');
    WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 60001)
    INSERT INTO transactions (id, account_id, date, payee_id, memo, amount, inl)
      SELECT i, 1, date('1970-01-01', '+' || (i / 3) || ' days'), 1 + i % 2, 'memo ' || i || ' #tag' || (i % 5),
             CASE i % 2 WHEN 0 THEN 250000 ELSE -(i % 9000) - 100 END, 1 FROM n;" >/dev/null

  start_program "$program" "$db" "$out" "$err"
  local height top
  height=$(xdotool getwindowgeometry "$wid" | awk '/Geometry/ { split($2, g, "x"); print g[2] }')
  top=$(xdotool getwindowgeometry "$wid" | awk '/Position/ { split($2, p, ","); print p[2] }')
  # The rows area is one element to the accessibility bus, its rows' texts a line each.
  see_text any $'\nmemo 60001 #tag1\n'
  # The newest row stands right above the new-transaction row (its date field 42 px above the window's
  # bottom): a click selects it, a second opens its editor, whose date field has the focus.
  local y=$((top + height - 42 - 30))
  xdotool mousemove --window "$wid" 400 $((height - 42 - 30)) click 1
  xdotool mousemove --window "$wid" 400 $((height - 42 - 30)) click 1
  see "push button" "Save"
  focused entry Date
  # Date, Num, Payee, Category, Memo.
  keys Tab Tab Tab Tab
  focused entry Memo
  keys End
  text " edited"
  keys Return
  see_text any $'\nmemo 60001 #tag1 edited\n'
  shot 1-edited

  # Each filter's results start at the top of the rows area: the first of them (a row's cleared mark,
  # the first element of the rows area the bus places, or the note) is neither above the window nor
  # below its newest row's place.
  in_view() {
    local at
    at=$("$A11Y_TOOL" find "$1" "$2") || { echo "FAIL: no $1 \"$2\" in the window"; shot failed; return 1; }
    local row_y=${at#* }
    if [ "$row_y" -lt "$top" ] || [ "$row_y" -gt "$y" ]; then
      echo "FAIL: \"$2\" at y $row_y, outside the rows area ($top to $y)"; shot failed; return 1
    fi
  }
  filter() {
    click_focus entry "Filter…*"
    keys ctrl+a BackSpace
    [ -z "$1" ] || text "$1"
    see_text any "$2"
  }
  filter "edited" ' · 1 match$'
  see_text any $'\nmemo 60001 #tag1 edited\n'
  in_view section "·"
  shot 2-one-match
  filter "zzqq" ' · 0 matches$'
  in_view any "Nothing matches*"
  shot 3-no-match
  # The newest 2,500 of them, the oldest of those first.
  filter "#tag3" ' · 12,?000 matches'
  see_text any $'^[^\n]*\n[^\n]*\nmemo 47503 #tag3\n'
  in_view section "·"
  shot 4-many
  filter "" ' · 60,?001 transactions'
  see_text any $'\nmemo 60001 #tag1 edited\n'
  shot 5-cleared
  close_program "$window_tool" "$pid" "$err"
  cp "$out" "$artefacts/desktop-register-search-stdout.txt"; cp "$err" "$artefacts/desktop-register-search-stderr.txt"

  local answer
  answer=$(host_sql "$host" "$db" db_query "SELECT memo, (SELECT COUNT(*) FROM txn_tags) AS links FROM transactions WHERE id = 60001")
  echo "$answer"
  node -e 'const [r] = JSON.parse(process.argv[1]).ok; process.exit(r.memo === "memo 60001 #tag1 edited" && r.links === 0 ? 0 : 1)' \
    "$answer" || { echo "FAIL: the edit stored $answer"; return 1; }
  echo "PASS"
}

run_window_test "$@"
