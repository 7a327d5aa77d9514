#!/usr/bin/env bash
# Measures page imports as a user runs them in the real program's window, in a
# virtual X display: a generated OFX and a generated CSV file of ROWS rows
# (default 100,000), each into a fresh data file, chosen in the native file
# dialog, previewed and imported. Prints one JSON line per file: the time from
# the moment its name is entered in the dialog to the preview on screen and to
# "Import complete", with the core count and the load. A measurement, not a test.
# Usage: measure_window_import.sh <brackwin> <window_tool> <a11y_tool> [rows]
set -euo pipefail
source "$(dirname "$0")/program_wait.sh"
source "$(dirname "$0")/import_steps.sh"

# The same rows as the page's import benchmark writes: 40 a day from 2015, 500 payees.
write_statements() {
  node -e '
    const [work, n] = [process.argv[1], Number(process.argv[2])];
    const day = (i) => new Date(Date.UTC(2015, 0, 1) + Math.floor(i / 40) * 86400000).toISOString().slice(0, 10);
    const cents = (i) => {
      const a = ((i * 7919) % 200000) - 150000;
      return `${a < 0 ? "-" : ""}${Math.floor(Math.abs(a) / 100)}.${String(Math.abs(a) % 100).padStart(2, "0")}`;
    };
    const ofx = ["OFXHEADER:100", "DATA:OFXSGML", "", "<OFX><BANKMSGSRSV1><STMTTRNRS><STMTRS><CURDEF>USD",
      "<BANKACCTFROM><ACCTID>123456789<ACCTTYPE>CHECKING</BANKACCTFROM><BANKTRANLIST>"];
    const csv = ["Date,Description,Amount,Memo"];
    for (let i = 0; i < n; i++) {
      ofx.push(`<STMTTRN><TRNTYPE>OTHER<DTPOSTED>${day(i).replaceAll("-", "")}<TRNAMT>${cents(i)}<FITID>F${i}<NAME>Payee ${i % 500}<MEMO>Row ${i}</STMTTRN>`);
      csv.push(`${day(i)},"Payee ${i % 500}",${cents(i)},Row ${i}`);
    }
    ofx.push("</BANKTRANLIST></STMTRS></STMTTRNRS></BANKMSGSRSV1></OFX>");
    const fs = require("node:fs");
    fs.writeFileSync(`${work}/statement.ofx`, ofx.join("\n") + "\n");
    fs.writeFileSync(`${work}/statement.csv`, csv.join("\n") + "\n");
  ' "$1" "$2"
}

inner() {
  local program=$1 window_tool=$2 rows=$4 work=$5
  WINDOW_TOOL=$2 A11Y_TOOL=$3 SHOTS=$work/shot
  window_env "$work"
  write_statements "$work" "$rows"
  local format before chosen_at clicked_at preview_ms done_ms commit_ms imported
  for format in ofx csv; do
    start_program "$program" "$work/$format.varnel" "$work/$format.out" "$work/$format.err"
    press "push button" "Import"
    wait_for heading "Import"
    before=$(shown_windows)
    press any "Import file"
    choose_in_dialog "$before" "$work/statement.$format"
    if [ "$format" = csv ]; then
      wait_for heading "Map CSV columns"
      press "push button" "Preview"
    fi
    shown_text "column header" '(?i)^status$' >/dev/null
    preview_ms=$(( ($(date +%s%N) - chosen_at) / 1000000 ))
    press "push button" "Import" last
    clicked_at=$(date +%s%N)
    wait_for heading "Import complete"
    done_ms=$(( ($(date +%s%N) - chosen_at) / 1000000 ))
    commit_ms=$(( ($(date +%s%N) - clicked_at) / 1000000 ))
    imported=$(shown_text any '^[0-9,]+ transactions and' | sed 's/ .*//; s/,//g')
    echo "{\"bench\":\"desktop_window_import\",\"format\":\"$format\",\"rows\":$rows,\"imported\":$imported,\"toPreviewMs\":$preview_ms,\"toCommittedMs\":$done_ms,\"clickToCommittedMs\":$commit_ms,\"cores\":$(nproc),\"load\":\"$(cut -d' ' -f1 /proc/loadavg)\"}"
    grep w19 "$work/$format.out" >&2 || true
    close_program "$window_tool" "$pid" "$work/$format.err"
  done
}

[ "${1:-}" = --inner ] || [ $# -ge 4 ] || set -- "$@" 100000
run_window_test "$@"
