#!/usr/bin/env bash
# Imports in the real program's window, in a virtual X display: a QIF, an OFX, an
# OFX of two statements whose account numbers end alike, and a CSV file, each
# chosen in the native file dialog, previewed and imported; then
# a generated QIF of LARGE_ROWS transactions (default 20,000; the measurement runs
# 1,000,000) through the large-QIF path: its progress, its summary, its commit, and
# one Ctrl+Z that removes the whole import. Screen elements are found by role and
# name through the accessibility bus (a11y_tool). Screenshots of each step are
# kept; afterwards the data file is read back through the command host. The large
# file's times run from the moment its name is entered in the dialog to its
# summary on screen, and from the Import click to the result.
# Usage: desktop_import.sh <brackwin> <window_tool> <a11y_tool> <command_host> <artefact folder> [large rows]
set -euo pipefail
source "$(dirname "$0")/program_wait.sh"
source "$(dirname "$0")/import_steps.sh"

# The files of the test: small statements in each format and the large QIF.
write_files() {
  local work=$1 large=$2
  printf '%s\n' '!Account' 'NEveryday' 'TBank' '^' '!Type:Bank' \
    'D01/05/2025' 'T-42.10' 'PGrocer' 'LFood' '^' 'D01/06/2025' 'T1,500.00' 'PEmployer' 'LSalary' '^' >"$work/books.qif"
  cat >"$work/statement.ofx" <<'OFX'
OFXHEADER:100
DATA:OFXSGML

<OFX><BANKMSGSRSV1><STMTTRNRS><STMTRS><CURDEF>USD
<BANKACCTFROM><ACCTID>99887766<ACCTTYPE>CHECKING</BANKACCTFROM>
<BANKTRANLIST>
<STMTTRN><TRNTYPE>DEBIT<DTPOSTED>20250110<TRNAMT>-12.00<FITID>A1<NAME>Bakery</STMTTRN>
<STMTTRN><TRNTYPE>DEBIT<DTPOSTED>20250111<TRNAMT>-30.00<FITID>A2<NAME>Fuel</STMTTRN>
<STMTTRN><TRNTYPE>CREDIT<DTPOSTED>20250112<TRNAMT>100.00<FITID>A3<NAME>Refund</STMTTRN>
</BANKTRANLIST></STMTRS></STMTTRNRS></BANKMSGSRSV1></OFX>
OFX
  # Two statements whose account numbers end alike, in two currencies: two accounts.
  cat >"$work/two-currencies.ofx" <<'OFX'
OFXHEADER:100
DATA:OFXSGML

<OFX><BANKMSGSRSV1><STMTTRNRS><STMTRS><CURDEF>CAD
<BANKACCTFROM><ACCTID>000-12345-EOP<ACCTTYPE>CHECKING</BANKACCTFROM>
<BANKTRANLIST><STMTTRN><TRNTYPE>DEBIT<DTPOSTED>20250115<TRNAMT>-10.00<FITID>C1<NAME>Grocer</STMTTRN></BANKTRANLIST>
</STMTRS></STMTTRNRS><STMTTRNRS><STMTRS><CURDEF>USD
<BANKACCTFROM><ACCTID>000-11111-EOP<ACCTTYPE>CHECKING</BANKACCTFROM>
<BANKTRANLIST><STMTTRN><TRNTYPE>DEBIT<DTPOSTED>20250116<TRNAMT>-20.00<FITID>U1<NAME>Airline</STMTTRN></BANKTRANLIST>
</STMTRS></STMTTRNRS></BANKMSGSRSV1></OFX>
OFX
  printf '%s\n' 'Date,Description,Amount' '2025-02-01,Cinema,-18.50' '2025-02-02,Books,-25.00' >"$work/card.csv"
  node -e '
    const [path, n] = [process.argv[1], Number(process.argv[2])];
    const out = ["!Account", "NLarge", "TBank", "^", "!Type:Bank"];
    for (let i = 0; i < n; i++) {
      const d = new Date(Date.UTC(2015, 0, 1) + Math.floor(i / 40) * 86400000).toISOString().slice(0, 10).split("-");
      const a = ((i * 7919) % 200000) - 150000;
      out.push(`D${d[1]}/${d[2]}/${d[0]}`, `T${a < 0 ? "-" : ""}${Math.floor(Math.abs(a) / 100)}.${String(Math.abs(a) % 100).padStart(2, "0")}`,
        `PPayee ${i % 500}`, `LCategory ${i % 40}`, "^");
    }
    require("node:fs").writeFileSync(path, out.join("\n") + "\n");
  ' "$work/large.qif" "$large"
}

inner() {
  local program=$1 window_tool=$2 host=$4 artefacts=$5 large=$6 work=$7
  local out=$work/stdout err=$work/stderr db=$work/books.varnel
  WINDOW_TOOL=$2 A11Y_TOOL=$3 SHOTS=$artefacts/desktop-import
  mkdir -p "$artefacts"
  window_env "$work"
  write_files "$work" "$large"

  start_program "$program" "$db" "$out" "$err"
  press "push button" "Import"
  wait_for heading "Import"
  shot 1-start

  # The three small files, each through the dialog of the page's file field.
  local file before
  for file in books.qif statement.ofx card.csv two-currencies.ofx; do
    before=$(shown_windows)
    press any "Import file"
    choose_in_dialog "$before" "$work/$file" "2-${file%%.*}-dialog"
    if [ "$file" = card.csv ]; then
      wait_for heading "Map CSV columns"
      shot "2-${file%%.*}-mapping"
      press "push button" "Preview"
    fi
    shown_text "column header" '(?i)^status$' >/dev/null
    shot "2-${file%%.*}-preview"
    press "push button" "Import" last
    wait_for heading "Import complete"
    shot "3-${file%%.*}-done"
    press "push button" "Import another file"
  done

  # The large QIF through the back end's staged import; a watcher keeps the first sight of its progress bar.
  local t0 chosen_at
  before=$(shown_windows)
  press "push button" "Large QIF file (100k+ transactions)…"
  choose_in_dialog "$before" "$work/large.qif" 4-large-dialog
  # Its output goes nowhere: a waiter left holding the test's output would keep ctest waiting.
  ("$A11Y_TOOL" find "progress bar" "Import progress" 600 >/dev/null 2>&1 &&
    shot 4-large-progress && touch "$work/progress-seen") >/dev/null 2>&1 &
  local watcher=$!
  shown_text "page tab" '^All \(' >/dev/null
  local summary_ms=$(( ($(date +%s%N) - chosen_at) / 1000000 ))
  shot 5-large-summary
  t0=$(date +%s%N)
  press "push button" "Import" last
  wait_for heading "Import complete"
  local commit_ms=$(( ($(date +%s%N) - t0) / 1000000 ))
  shot 6-large-done
  pkill -P "$watcher" 2>/dev/null || true
  kill "$watcher" 2>/dev/null || true
  wait "$watcher" 2>/dev/null || true
  local seen=no imported
  [ -e "$work/progress-seen" ] && seen=yes
  imported=$(shown_text any '^[0-9,]+ transactions imported' | sed 's/ .*//; s/,//g')
  echo "{\"bench\":\"window_large_qif\",\"rows\":$large,\"toSummaryMs\":$summary_ms,\"commitMs\":$commit_ms,\"progressSeen\":\"$seen\",\"cores\":$(nproc),\"load\":\"$(cut -d' ' -f1 /proc/loadavg)\"}"
  press "push button" "Done"
  # The undo key once the result has gone, so that it reaches the screen the user is back on.
  a11y gone "push button" "Done" 120 >/dev/null
  xdotool key ctrl+z
  shown_text any '^Undid: Import' >/dev/null
  shot 7-large-undone
  close_program "$window_tool" "$pid" "$err"

  local answer statements
  answer=$(host_sql "$host" "$db" db_query "SELECT (SELECT COUNT(*) FROM transactions) AS n, (SELECT COUNT(*) FROM accounts) AS accounts")
  statements=$(host_sql "$host" "$db" db_query "SELECT a.name, a.currency, a.external_id AS number, SUM(t.amount) AS amount FROM accounts a JOIN transactions t ON t.account_id = a.id WHERE a.external_id LIKE '%-EOP' GROUP BY a.id ORDER BY a.id")
  echo "imported $imported; after the undo $answer; the two statements: $statements"
  node - "$answer" "$imported" "$large" "$seen" "$statements" <<'JS'
const [answer, imported, large, seen, statements] = process.argv.slice(2);
const row = JSON.parse(answer).ok[0];
const fail = (m) => { console.error("FAIL:", m, JSON.stringify(row)); process.exit(1); };
if (Number(imported) !== Number(large)) fail(`the large import wrote ${imported} of ${large} rows`);
// 2 QIF rows, 3 + 2 OFX rows and 2 CSV rows (in an account of their own: no account holds them) stay; the undo took
// the large import and its account.
if (row.n !== 9) fail("one undo did not remove the whole large import");
if (row.accounts !== 5) fail("the accounts of the small files, and only those, should remain");
// Statements whose numbers end alike are two accounts, each in its own currency with its own row.
const kept = JSON.parse(statements).ok.map((a) => [a.name, a.currency, a.number, a.amount].join(" "));
const expected = ["Account …5-EOP CAD 000-12345-EOP -1000", "Account …1-EOP USD 000-11111-EOP -2000"];
if (kept.join("\n") !== expected.join("\n")) fail(`the two statements were not kept apart: ${statements}`);
if (Number(large) >= 200000 && seen !== "yes") fail("no progress was shown while a large file was read");
JS
  echo "PASS"
}

# The large file has 20,000 rows unless a count is given.
[ "${1:-}" = --inner ] || [ $# -ge 6 ] || set -- "$@" 20000
run_window_test "$@"
