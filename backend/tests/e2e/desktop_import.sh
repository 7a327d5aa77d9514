#!/usr/bin/env bash
# Imports in the real program's window, in a virtual X display: a QIF, an OFX and
# a CSV file, each chosen in the native file dialog, previewed and imported; then
# a generated QIF of LARGE_ROWS transactions (default 20,000; the measurement runs
# 1,000,000) through the large-QIF path: its progress, its summary, its commit, and
# one Ctrl+Z that removes the whole import. Screen elements are found by role and
# name through the accessibility bus (screen_tool.py). Screenshots of each step are
# kept; afterwards the data file is read back through the command host.
# Usage: desktop_import.sh <brackwin> <command_host> <artefact folder> [large rows]
set -euo pipefail
source "$(dirname "$0")/program_wait.sh"
tool=$(dirname "$0")/screen_tool.py

host_sql() {
  local host=$1 db=$2 sql=$3
  local line
  line=$(node -e 'console.log(JSON.stringify({cmd: "db_query", args: {sql: process.argv[1], params: []}}))' "$sql")
  printf '%s\n' "$line" | VARNEL_DB=$db "$host" | grep '^{'
}

close_program() {
  local pid=$1 wid=$2
  xdotool windowclose "$wid" 2>/dev/null || xdotool windowkill "$wid" 2>/dev/null || true
  for _ in $(seq 1 150); do kill -0 "$pid" 2>/dev/null || break; sleep 0.2; done
  if kill -0 "$pid" 2>/dev/null; then kill "$pid"; sleep 1; fi
  wait "$pid" || true
}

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

# The windows on screen, one id a line.
shown_windows() { xdotool search --onlyvisible --name '.' 2>/dev/null | sort || true; }

# Types a path into the native file dialog that the last click opened: the window
# that was not on screen before it ($before holds the list taken before the click).
choose_in_dialog() {
  local before=$1 path=$2 dialog=""
  for _ in $(seq 1 150); do
    dialog=$(comm -13 <(printf '%s\n' "$before") <(shown_windows) | tail -1)
    [ -n "$dialog" ] && break
    sleep 0.2
  done
  [ -n "$dialog" ] || { echo "FAIL: no file dialog opened"; return 1; }
  sleep 1
  xdotool windowfocus --sync "$dialog" 2>/dev/null || true
  xdotool key --delay 60 ctrl+l; sleep 0.5
  xdotool type --delay 20 -- "$path"; sleep 0.5
  [ -z "${3:-}" ] || screenshot "$3"
  xdotool key Return
}

inner() {
  local program=$1 host=$2 artefacts=$3 work=$4 large=$5
  local out=$work/stdout err=$work/stderr db=$work/books.varnel
  export XDG_DATA_HOME=$work/data HOME=$work/home
  mkdir -p "$HOME"
  unset VARNEL_PERF_LOG VARNEL_BENCH VARNEL_BENCH_MODE VARNEL_UI_SOAK NO_AT_BRIDGE GTK_A11Y
  write_files "$work" "$large"
  shot() { screenshot "$artefacts/desktop-import-$1.png"; }
  screen() { /usr/bin/python3 "$tool" "$@" || { screenshot "$artefacts/desktop-import-failed.png"; return 1; }; }

  VARNEL_DB=$db "$program" >"$out" 2>"$err" &
  local pid=$!
  wait_for_boot "$out" "$pid"
  grep -q '^PERF .*"label":"boot"' "$out" || { echo "FAIL: no boot"; cat "$out" "$err"; return 1; }
  local wid
  wid=$(xdotool search --onlyvisible --name '^Brackwin$' | head -1)
  screen click "push button" "Import"
  screen wait heading "Import"
  shot 1-start

  # The three small files, each through the dialog of the page's file field.
  local file before
  for file in books.qif statement.ofx card.csv; do
    before=$(shown_windows)
    screen click any "Import file"
    choose_in_dialog "$before" "$work/$file" "$artefacts/desktop-import-2-${file%%.*}-dialog.png"
    if [ "$file" = card.csv ]; then
      screen wait heading "Map CSV columns"
      shot "2-${file%%.*}-mapping"
      screen click "push button" "Preview"
    fi
    screen text "column header" '(?i)^status$' >/dev/null
    shot "2-${file%%.*}-preview"
    screen click "push button" "Import" last
    screen wait heading "Import complete"
    shot "3-${file%%.*}-done"
    screen click "push button" "Import another file"
  done

  # The large QIF through the back end's staged import; a watcher keeps the first sight of its progress bar.
  local t0
  t0=$(date +%s%N)
  before=$(shown_windows)
  screen click "push button" "Large QIF file (100k+ transactions)…"
  choose_in_dialog "$before" "$work/large.qif" "$artefacts/desktop-import-4-large-dialog.png"
  # Its output goes nowhere: a waiter left holding the test's output would keep ctest waiting.
  (SCREEN_WAIT=600 /usr/bin/python3 "$tool" wait "progress bar" "Import progress" >/dev/null 2>&1 &&
    shot 4-large-progress && touch "$work/progress-seen") >/dev/null 2>&1 &
  local watcher=$!
  screen text "page tab" '^All \(' >/dev/null
  local summary_ms=$(( ($(date +%s%N) - t0) / 1000000 ))
  shot 5-large-summary
  t0=$(date +%s%N)
  screen click "push button" "Import" last
  screen wait heading "Import complete"
  local commit_ms=$(( ($(date +%s%N) - t0) / 1000000 ))
  shot 6-large-done
  pkill -P "$watcher" 2>/dev/null || true
  kill "$watcher" 2>/dev/null || true
  wait "$watcher" 2>/dev/null || true
  local seen=no imported
  [ -e "$work/progress-seen" ] && seen=yes
  imported=$(screen text any '^[0-9,]+ transactions imported' | sed 's/ .*//; s/,//g')
  echo "{\"bench\":\"window_large_qif\",\"rows\":$large,\"toSummaryMs\":$summary_ms,\"commitMs\":$commit_ms,\"progressSeen\":\"$seen\",\"cores\":$(nproc),\"load\":\"$(cut -d' ' -f1 /proc/loadavg)\"}"
  screen click "push button" "Done"
  xdotool key ctrl+z
  screen text any '^Undid: Import' >/dev/null
  shot 7-large-undone
  close_program "$pid" "$wid"

  local answer
  answer=$(host_sql "$host" "$db" "SELECT (SELECT COUNT(*) FROM transactions) AS n, (SELECT COUNT(*) FROM accounts) AS accounts")
  echo "imported $imported; after the undo $answer"
  node - "$answer" "$imported" "$large" "$seen" <<'JS'
const [answer, imported, large, seen] = process.argv.slice(2);
const row = JSON.parse(answer).ok[0];
const fail = (m) => { console.error("FAIL:", m, JSON.stringify(row)); process.exit(1); };
if (Number(imported) !== Number(large)) fail(`the large import wrote ${imported} of ${large} rows`);
// 2 QIF rows, 3 OFX rows and 2 CSV rows (into the QIF's account) stay; the undo took the large import and its account.
if (row.n !== 7) fail("one undo did not remove the whole large import");
if (row.accounts !== 2) fail("the accounts of the small files, and only those, should remain");
if (Number(large) >= 200000 && seen !== "yes") fail("no progress was shown while a large file was read");
JS
  echo "PASS"
}

if [ "${1:-}" = --inner ]; then
  shift
  inner "$@"
  exit
fi

program=$1 host=$2 artefacts=$3 large=${4:-20000}
mkdir -p "$artefacts"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- "$0" --inner "$program" "$host" "$artefacts" "$work" "$large"
