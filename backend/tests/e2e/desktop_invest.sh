#!/usr/bin/env bash
# Investments in the real program's window, in a virtual X display, from a fresh
# data file: the welcome screen's "Start fresh" adds an investment account, whose
# portfolio gets a buy, a reinvested dividend, a two-for-one split, a second buy
# and a sale of picked lots. Buttons and fields are found by their accessible
# names and the screen's figures read by their texts (a11y_tool), clicked and
# typed into with xdotool; a screenshot of each step is kept. The realized gains
# must be shown per lot and in the head's total; afterwards the data file must
# hold the five transactions, the picks and the cash.
# Usage: desktop_invest.sh <brackwin> <window_tool> <a11y_tool> <command_host> <artefact folder>
set -euo pipefail
source "$(dirname "$0")/program_wait.sh"

inner() {
  local program=$1 window_tool=$2 host=$4 artefacts=$5 work=$6
  local out=$work/stdout err=$work/stderr db=$work/books.varnel
  WINDOW_TOOL=$2 A11Y_TOOL=$3 SHOTS=$artefacts/desktop-invest
  mkdir -p "$artefacts"
  rm -f "$SHOTS"-*.png
  window_env "$work"
  start_program "$program" "$db" "$out" "$err"

  # Each field is typed into once it holds the focus.
  field() { click_focus entry "$1*"; keys ctrl+a; text "$2"; }
  # The symbol field offers the known symbols in a list of its own.
  symbol() { click_focus "combo box" "Symbol"; keys ctrl+a; text "$1"; }
  # Waits until a row (or group) of texts shown beside the text $1 matches the pattern $2.
  shows() {
    local lines=""
    for _ in $(seq 1 20); do
      lines=$("$A11Y_TOOL" texts "$1" 5) || true
      grep -qP -- "$2" <<<"$lines" && return
      sleep 0.5
    done
    echo "FAIL: beside \"$1\" the window shows no match of /$2/:"; echo "$lines"; shot failed; return 1
  }
  # Opens the investment-transaction dialog with its action chosen: the chooser stands
  # before the date field and picks the option its typed letters begin.
  transaction() {
    click "push button" "+ Transaction"
    click_focus entry "Date*"
    keys shift+Tab
    focused "combo box" "Action*"
    text "$1"
    see "combo box" "Action $2"
  }
  save() {
    click "push button" "Save"
    # The dialog's row in the account's transactions, newest first under the head.
    shows "$1" "^\Q$1\E\t$2\tACME\t"
  }

  shot welcome
  click "push button" "Start fresh*"
  field "Name" "Brokerage"
  keys Tab
  focused "combo box" "Type*"
  text "inv"
  see "combo box" "Type investment"
  click "push button" "Add"
  # An investment account opens its portfolio from the sidebar.
  click "push button" "Brokerage*"
  see "push button" "+ Transaction"
  shows "Total" "^Total\t\\\$0\.00"
  shot account

  transaction b Buy
  field "Date" "2023-01-10"
  symbol "acme"
  field "Security name (new)" "Acme Corp"
  field "Shares" "10"
  field "Price" "100"
  shot buy-dialog
  save 2023-01-10 Buy
  shot buy

  transaction rei Reinvest
  field "Date" "2023-06-30"
  symbol "ACME"
  see "combo box" "Security ACME — Acme Corp"
  field "Shares" "1"
  field "Price" "110"
  save 2023-06-30 Reinvest
  # The market value before the split: 11 shares at the reinvestment's price.
  shows '$1,110.00' '^▸ACME Acme Corp\t11\t110\.00\t\$1,210\.00\t'
  shot reinvest

  transaction spl Split
  field "Date" "2024-01-02"
  symbol "ACME"
  field "Ratio (new/old, e.g. 2)" "2"
  save 2024-01-02 Split
  # 10 shares bought and 1 reinvested are 22 after the split, at an unchanged cost.
  shows '$1,110.00' '^▸ACME Acme Corp\t22\t'
  # With no price after the split, the one before it counts per new share: the value stays.
  shows '$1,110.00' '^▸ACME Acme Corp\t22\t55\.00\t\$1,210\.00\t'
  shot split

  transaction b Buy
  field "Date" "2025-03-01"
  symbol "ACME"
  field "Shares" "5"
  field "Price" "60"
  save 2025-03-01 Buy

  # Four shares sold today: two from the reinvested lot and two from the second buy.
  local today year
  today=$(date +%F)
  year=${today:0:4}
  transaction se Sell
  symbol "ACME"
  field "Shares" "4"
  field "Price" "70"
  click "push button" "Specific lots"
  # The lots are offered in shares and cost per share after the split.
  shows 2023-06-30 '^2023-06-30\t2\t55\.00\t'
  shows 2023-01-10 '^2023-01-10\t20\t50\.00\t'
  field "Sell shares from lot of 2023-06-30" "2"
  field "Sell shares from lot of 2025-03-01" "2"
  shot sell-lots
  save "$today" Sell

  # Each picked lot's realized gain, and their sum in the head; 20 + 3 shares left.
  shows 2023-06-30 "^\Q$today\E\tACME\t2023-06-30\t2\t\\\$140\.00\t\\\$110\.00\t\\\$30\.00\tLong"
  shows 2025-03-01 "^\Q$today\E\tACME\t2025-03-01\t2\t\\\$140\.00\t\\\$120\.00\t\\\$20\.00\t"
  shows "REALIZED $year" "\tREALIZED $year\t\\\$50\.00(\t|$)"
  shows '$1,180.00' '^▸ACME Acme Corp\t23\t70\.00\t\$1,610\.00\t\$1,180\.00\t\$430\.00\t'
  shot realized
  close_program "$window_tool" "$pid" "$err"
  cp "$out" "$artefacts/desktop-invest-stdout.txt"; cp "$err" "$artefacts/desktop-invest-stderr.txt"

  local txns picks cash
  txns=$(host_sql "$host" "$db" db_query "SELECT t.date, t.action, s.symbol, s.name, t.qty, t.price, t.amount
    FROM inv_txns t JOIN securities s ON s.id = t.security_id ORDER BY t.id")
  picks=$(host_sql "$host" "$db" db_query "SELECT l.date, p.qty FROM lot_picks p JOIN inv_txns l ON l.id = p.lot_id ORDER BY l.date")
  cash=$(host_sql "$host" "$db" db_query "SELECT name, type, balance_cached AS balance FROM accounts")
  echo "$txns"; echo "$picks"; echo "$cash"
  node - "$txns" "$picks" "$cash" "$today" <<'JS'
const [txns, picks, cash] = process.argv.slice(2, 5).map((a) => JSON.parse(a).ok);
const today = process.argv[5];
const fail = (why, rows) => { console.error("FAIL:", why, JSON.stringify(rows)); process.exit(1); };
const want = [
  ["2023-01-10", "buy", 10, 100, 100000], ["2023-06-30", "reinv", 1, 110, 11000], ["2024-01-02", "split", 2, 0, 0],
  ["2025-03-01", "buy", 5, 60, 30000], [today, "sell", 4, 70, 28000],
];
const got = txns.map((t) => [t.date, t.action, t.qty, t.price, t.amount]);
if (JSON.stringify(got) !== JSON.stringify(want)) fail("the investment transactions", txns);
if (txns.some((t) => t.symbol !== "ACME" || t.name !== "Acme Corp")) fail("one security, ACME", txns);
if (JSON.stringify(picks) !== JSON.stringify([{ date: "2023-06-30", qty: 2 }, { date: "2025-03-01", qty: 2 }]))
  fail("the picked lots", picks);
// The buys take cash and the sale brings it; the reinvested dividend leaves it.
if (cash.length !== 1 || cash[0].type !== "investment" || cash[0].balance !== -100000 - 30000 + 28000)
  fail("the account's cash", cash);
console.log("data file holds the five transactions, the picked lots and the cash");
JS
  echo "PASS"
}

run_window_test "$@"
