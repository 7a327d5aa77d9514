#!/usr/bin/env bash
# Screens that follow the books in the real program's window, in a virtual X
# display: a deletion undone and redone at once shows the redo's own notice on
# the screen, not the undo's. A QIF file imported through the native file dialog
# makes an account; its register is open when Ctrl+Z undoes the import, and the
# window goes to the register of an account that exists. The same file imported
# again and undone while its result shows takes the result with it: the Import
# screen offers a file again; so does the undo of a file of investments, which
# takes the two securities it made (Update prices lists only the one held
# before). A tooltip does not stay drawn over the print dialog its button opened.
# Screenshots of each step are kept; the data file is read back through the
# command host afterwards. The checks run in three groups, each a test of its own on books of its own (the
# register's: the deletion and the first file; the investments'; the print dialog's), so that a busy machine's
# slow imports through the file dialog are shared out under each test's time limit.
# Usage: desktop_screens_follow.sh <brackwin> <window_tool> <a11y_tool> <command_host> <artefact folder> register|investments|print
set -euo pipefail
source "$(dirname "$0")/program_wait.sh"
source "$(dirname "$0")/import_steps.sh"

# Imports the file through the Import screen, up to its result.
import_file() {
  local path=$1 before
  press "push button" "Import"
  wait_for heading "Import"
  before=$(shown_windows)
  press any "Import file"
  choose_in_dialog "$before" "$path"
  # On a loaded machine the dialog's location field can miss the Return that chooses the path: once it is still
  # open after 10 s, its Return is sent again.
  if ! "$A11Y_TOOL" text "column header" '(?i)^status$' 10 >/dev/null 2>&1 && [ -n "$(comm -13 <(printf '%s\n' "$before") <(shown_windows))" ]; then
    xdotool key Return
  fi
  shown_text "column header" '(?i)^status$' >/dev/null
  press "push button" "Import" last
  wait_for heading "Import complete"
}

# The program's windows that float over the others (a tooltip is one; no menu is open here).
floating() {
  local w
  for w in $(xdotool search --onlyvisible --class '^brackwin$' 2>/dev/null); do
    xwininfo -id "$w" | grep -q 'Override Redirect State: yes' && echo "$w"
  done
  return 0
}

# Waits up to 20 s until a tooltip is shown, or gone.
tooltip_is() {
  for _ in $(seq 1 100); do
    if [ "$1" = shown ] && [ -n "$(floating)" ]; then return 0; fi
    if [ "$1" = gone ] && [ -z "$(floating)" ]; then return 0; fi
    sleep 0.2
  done
  echo "FAIL: the tooltip is not $1"; shot failed; return 1
}

# Waits up to 20 s for a window of that name.
wait_window() {
  for _ in $(seq 1 100); do
    [ -n "$(xdotool search --onlyvisible --name "$1" 2>/dev/null)" ] && return 0
    sleep 0.2
  done
  echo "FAIL: no window named /$1/"; shot failed; return 1
}

# The band of the screen 200 x 14 px across the centre of the notice named $1 ("Undid: *"); its place is kept
# in NOTICE_BAND, and the band in the file $2.
notice_band() {
  local x y
  read -r x y < <("$A11Y_TOOL" find any "$1") || { echo "FAIL: no notice \"$1\""; shot failed; return 1; }
  NOTICE_BAND="200x14+$((x - 100))+$((y - 7))"
  import -window root -crop "$NOTICE_BAND" +repage "$2"
}

# Waits up to 10 s until the same band of the screen shows a notice (text on it: more than two colours) that
# differs from the picture $1 (the band is kept as $2).
redrawn() {
  local _ differ colours
  for _ in $(seq 1 40); do
    import -window root -crop "$NOTICE_BAND" +repage "$2"
    differ=$(compare -metric AE "$1" "$2" null: 2>&1 || true)
    colours=$(convert "$2" -format %k info:)
    [ "${differ%% *}" != 0 ] && [ "$colours" -gt 2 ] && return 0
    sleep 0.25
  done
  echo "FAIL: the accessibility bus has the new notice, but the screen still shows the one before it"
  shot failed; return 1
}

inner() {
  local program=$1 window_tool=$2 host=$4 artefacts=$5 group=$6 work=$7
  local out=$work/stdout err=$work/stderr db=$work/books.varnel
  WINDOW_TOOL=$2 A11Y_TOOL=$3 SHOTS=$artefacts/desktop-screens-follow-$group
  case $group in register | investments | print) ;; *) echo "FAIL: no group \"$group\"" >&2; return 2 ;; esac
  mkdir -p "$artefacts"
  window_env "$work"
  printf '%s\n' '!Account' 'NEveryday' 'TBank' '^' '!Type:Bank' \
    'D01/05/2025' 'T-42.10' 'PGrocer' 'LFood' '^' 'D01/06/2025' 'T1,500.00' 'PEmployer' 'LSalary' '^' >"$work/books.qif"
  printf '%s\n' '!Account' 'NBrokerage' 'TInvst' '^' '!Type:Invst' \
    'D01/05/2025' 'NBuy' 'YFID Growth & Inc' 'Q10' 'I5.00' 'T50.00' '^' \
    'D01/06/2025' 'NBuy' 'YFID Govt Res' 'Q100' 'I1.00' 'T100.00' '^' \
    'D01/07/2025' 'NBuy' 'YHeld Fund' 'Q2' 'I12.50' 'T25.00' '^' >"$work/invest.qif"

  # The page makes the schema on its first boot; the books are written afterwards.
  start_program "$program" "$db" "$out" "$err"
  close_program "$window_tool" "$pid" "$err"
  host_sql "$host" "$db" db_exec "INSERT INTO accounts (id, name, type) VALUES (1, 'Checking', 'checking');
    INSERT INTO transactions (account_id, date, amount, memo) VALUES (1, '2025-01-02', -1500, 'Coffee');
    INSERT INTO accounts (id, name, type) VALUES (2, 'Retirement', 'investment');
    INSERT INTO securities (id, name, symbol) VALUES (1, 'Held Fund', 'HELD');
    INSERT INTO prices (security_id, date, price) VALUES (1, '2024-12-31', 12.5);" >/dev/null

  start_program "$program" "$db" "$out" "$err"
  see heading "Checking"

  if [ "$group" = register ]; then
    # A deletion undone and redone at once: the screen shows the redo's notice, not only the accessibility bus.
    # The band of the screen across the notice is read after the undo, and after the redo it must come to differ
    # from it ("Redid" drawn over "Undid"). A last undo brings the row back.
    click any "Coffee"
    selected_row "Coffee"
    keys Delete
    see dialog "Delete transaction?"
    # The question starts on Cancel: the delete is a deliberate Tab and Return away.
    focused "push button" Cancel
    keys Tab
    focused "push button" Delete
    keys Return
    unseen dialog "Delete transaction?"
    keys ctrl+z
    see_text any '^Undid: Delete transaction'
    notice_band "Undid: *" "$work/undid.png"
    keys ctrl+shift+z
    see_text any '^Redid: Delete transaction'
    redrawn "$work/undid.png" "$work/redid.png"
    shot 0-redid
    keys ctrl+z
    see_text any '^Undid: Delete transaction'
    see_text any '\nCoffee\n'

    import_file "$work/books.qif"
    shot 1-imported
    # The account the import made, opened from the sidebar; the undo takes it from under its register.
    click "push button" "Everyday*"
    see heading "Everyday"
    see_text any '\nEmployer\n'
    shot 2-register
    # Ctrl+Z outside a text field is the window's undo: the heading takes the click.
    click heading "Everyday"
    out_of_fields
    keys ctrl+z
    see_text any '^Undid: Import'
    see heading "Checking"
    unseen heading "Everyday"
    see_text any '\nCoffee\n'
    shot 3-register-undone

    # Undone while its result shows: the result goes, and the screen offers a file again.
    # What the screen then shows is waited for, not the undo's notice: a loaded machine can read the window only
    # after the notice's few seconds are over.
    import_file "$work/books.qif"
    shot 4-imported-again
    keys ctrl+z
    unseen heading "Import complete"
    see any "Import file"
    shot 5-result-undone

  fi

  if [ "$group" = investments ]; then
    # An investment file naming two securities new to the books and one they hold: its undo takes the two new ones
    # with everything else it made, so the Import screen offers a file again and Update prices lists only the one
    # held before.
    import_file "$work/invest.qif"
    shot 5a-investments-imported
    keys ctrl+z
    unseen heading "Import complete"
    see any "Import file"
    shot 5b-investments-undone
    click "push button" "Portfolio"
    click "push button" "Update prices"
    see entry "New price for HELD"
    unseen entry "New price for FID*"
    shot 5c-update-prices
    click "push button" "Cancel"
    unseen entry "New price for HELD"

  fi

  if [ "$group" = print ]; then
    # A tooltip does not stay drawn over the print dialog that its button opened.
    click "push button" "Reports"
    see heading "Reports"
    local at
    at=$("$A11Y_TOOL" find "push button" "Print / PDF")
    # shellcheck disable=SC2086
    xdotool mousemove $at
    tooltip_is shown
    shot 6-print-tooltip
    xdotool click 1
    wait_window '^Print$'
    tooltip_is gone
    shot 7-print-dialog
    # Cancelled: the window is the program's again.
    xdotool windowfocus --sync "$(xdotool search --onlyvisible --name '^Print$' | head -1)" || true
    keys Escape
    for _ in $(seq 1 100); do [ -z "$(xdotool search --onlyvisible --name '^Print$' 2>/dev/null)" ] && break; sleep 0.2; done
  fi
  close_program "$window_tool" "$pid" "$err"

  local answer
  answer=$(host_sql "$host" "$db" db_query "SELECT (SELECT COUNT(*) FROM accounts) AS accounts, (SELECT COUNT(*) FROM transactions) AS n,
    (SELECT COUNT(*) FROM inv_txns) AS inv, (SELECT group_concat(name) FROM securities) AS securities,
    (SELECT group_concat(security_id || ' ' || date || ' ' || price) FROM prices) AS prices")
  echo "$answer"
  node - "$answer" <<'JS'
const [row] = JSON.parse(process.argv[2]).ok;
// Every import was undone: the books are as they were, the security held before kept with its price.
const want = { accounts: 2, n: 1, inv: 0, securities: "Held Fund", prices: "1 2024-12-31 12.5" };
if (Object.entries(want).some(([k, v]) => row[k] !== v)) { console.error("FAIL: the books after the undos", JSON.stringify(row)); process.exit(1); }
JS
  echo "PASS"
}

run_window_test "$@"
