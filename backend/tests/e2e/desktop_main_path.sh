#!/usr/bin/env bash
# The main path in the real program's window, in a virtual X display, on a real
# data file chosen with VARNEL_DB: keys and clicks typed through xdotool add two
# accounts, a transaction with two split lines and a tag, a transfer, a search,
# a reconciliation, and undo and redo from the keyboard. Screenshots of each stage
# are kept; after the window is closed the data file is read back through the
# command host and checked. The test waits on what the window shows (a11y_tool) before
# each step that relies on the one before.
# Usage: desktop_main_path.sh <brackwin> <window_tool> <a11y_tool> <command_host> <artefact folder>
set -euo pipefail
source "$(dirname "$0")/program_wait.sh"

inner() {
  local program=$1 window_tool=$2 host=$4 artefacts=$5 work=$6
  local out=$work/stdout err=$work/stderr db=$work/books.varnel
  WINDOW_TOOL=$2 A11Y_TOOL=$3 SHOTS=$artefacts/desktop
  mkdir -p "$artefacts"
  window_env "$work"
  start_program "$program" "$db" "$out" "$err"
  # The keys and places below do the work; the accessibility bus tells when the window has caught up with
  # them, and which field has the focus before the keys meant for it are sent.
  # The new-transaction row's date field: 32 px row above the 23 px hint line at the window's bottom.
  click_date() { xdotool mousemove --window "$wid" 320 818 click 1; }

  see "push button" "Start fresh*"
  shot 1-welcome
  # File menu, "+ Add account": the dialog's name field takes the focus.
  keys Tab Tab
  focused "push button" "+ Add account"
  keys Return
  focused entry "Name*"
  text "Checking"; keys Tab Tab; text "1000"; keys Return
  see "push button" "Checking*"
  unseen entry "Name*"
  # The sidebar's "+ Add account" (the view buttons below it change as screens are added), once the
  # new account's row above it has moved it down.
  xdotool mousemove --window "$wid" 60 164 click 1
  focused entry "Name*"
  text "Savings"; keys Tab; text "s"; keys Tab; keys Return
  see "push button" "Savings*"
  unseen entry "Name*"
  shot 2-accounts

  click_date
  focused entry Date
  keys ctrl+a; text "3/2/2025"; keys Tab Tab; text "Grocer"; keys Tab; text "Food:Groceries"
  keys Tab; text "Weekly shop #food"; keys Tab; text "50"
  # Deposit, the split button (Space), "Enter", then the lines: category, memo, amount, ✕.
  keys Tab Tab
  focused "push button" Split
  keys space
  see entry "Split 2 amount"
  keys Tab Tab Tab Tab
  focused entry "Split 1 amount"
  keys ctrl+a; text "-30"
  keys Tab Tab
  focused "combo box" "Split 2 category"
  text "Home"; keys Tab Tab
  focused entry "Split 2 amount"
  text "-20"
  shot 3-splits
  keys Return
  see_text any '\nGrocer\n'
  # The date field has the focus again and keeps the saved date.
  focused entry Date
  keys ctrl+a; text "3/3/2025"; keys Tab Tab; text "Rainy day"; keys Tab; text "[Savings]"; keys Tab Tab; text "200"
  keys Return
  see_text any '\nRainy day\n'
  shot 4-transfer

  focused entry Date
  keys shift+Tab shift+Tab shift+Tab shift+Tab
  focused entry "Filter…*"
  text "groc"
  see_text any '^checking · 3 transactions · 1 match$'
  shot 5-search
  keys ctrl+a BackSpace
  see_text any '^checking · 3 transactions$'

  # Reconcile to 750.00: "Next", then "Mark all" and "Finish".
  click_date
  focused entry Date
  keys shift+Tab shift+Tab
  focused "push button" "Reconcile…"
  keys Return
  focused entry "Statement ending balance*"
  text "750"; keys Tab Tab
  focused "push button" Next
  keys Return
  # The second step replaces the first inside the same dialog and takes the focus to
  # its first row to tick; "Mark all" is the stop after the rows.
  see "push button" "Mark all"
  focused "check box" "2025-03-02 Grocer*"
  keys Tab Tab
  focused "push button" "Mark all"
  keys Return
  # "Finish" is reached by the keyboard once the ticks have brought the difference to nothing.
  enabled "push button" Finish
  shot 6-reconcile
  keys Tab Tab
  focused "push button" Finish
  keys Return
  unseen "push button" "Mark all"

  # Undo the reconciliation and redo it, from the rows (outside any text field).
  xdotool mousemove --window "$wid" 800 500 click 1
  out_of_fields
  keys ctrl+z
  see_text any '^Undid: '
  shot 7-undo
  keys ctrl+shift+z
  see_text any '^Redid: '
  shot 8-redo

  close_program "$window_tool" "$pid" "$err"
  cp "$out" "$artefacts/desktop-main-path-stdout.txt"; cp "$err" "$artefacts/desktop-main-path-stderr.txt"

  local answer
  answer=$(host_sql "$host" "$db" db_query "SELECT a.name AS account, t.date, p.name AS payee, t.amount, t.status, t.memo, (SELECT COUNT(*) FROM splits s WHERE s.txn_id = t.id) AS splits, (SELECT GROUP_CONCAT(g.name) FROM txn_tags tt JOIN tags g ON g.id = tt.tag_id WHERE tt.txn_id = t.id) AS tags FROM transactions t JOIN accounts a ON a.id = t.account_id LEFT JOIN payees p ON p.id = t.payee_id ORDER BY a.name, t.date, t.id")
  echo "$answer"
  node - "$answer" <<'JS'
const rows = JSON.parse(process.argv[2]).ok;
const fail = (why) => { console.error("FAIL:", why, JSON.stringify(rows)); process.exit(1); };
const find = (account, payee) => rows.find((r) => r.account === account && r.payee === payee);
const grocer = find("Checking", "Grocer");
if (!grocer || grocer.amount !== -5000 || grocer.splits !== 2 || grocer.tags !== "food" || grocer.memo !== "Weekly shop")
  fail("the split transaction");
if (grocer.date !== "2025-03-02") fail("the typed date");
const out = find("Checking", "Rainy day"), into = find("Savings", "Rainy day");
if (!out || out.amount !== -20000 || !into || into.amount !== 20000) fail("the transfer");
const checking = rows.filter((r) => r.account === "Checking");
if (checking.length !== 3 || checking.some((r) => r.status !== "R")) fail("the reconciliation, redone");
console.log("data file holds the main path's rows");
JS
  echo "PASS"
}

run_window_test "$@"
