#!/usr/bin/env bash
# The page's benchmarks in the real program's window, in a virtual X display,
# on a data file the native bench seeds (50,000 rows) plus a few rows whose
# payees the filter phase types: the interface benchmark with a short round
# count, the import benchmark with its register soak on a small QIF file, and
# an import benchmark whose step fails. Each must end the program by itself
# with its report on standard output (status 0, or 1 for the failure).
# Usage: desktop_bench.sh <brackwin> <command_host> <qif fixture> <artefact folder>
set -euo pipefail
source "$(dirname "$0")/program_wait.sh"

# run_bench <name> [VAR=value ...]: runs the program until it ends by itself (4 minutes at most).
run_bench() {
  local name=$1
  shift
  local out=$work/$name.out err=$work/$name.err status=0
  env "$@" "$program" >"$out" 2>"$err" &
  local pid=$!
  for _ in $(seq 1 1200); do kill -0 "$pid" 2>/dev/null || break; sleep 0.2; done
  if kill -0 "$pid" 2>/dev/null; then
    screenshot "$artefacts/desktop-bench-$name-stuck.png"
    echo "FAIL: $name: the program did not end by itself" >&2
    kill -9 "$pid"
  fi
  wait "$pid" || status=$?
  echo "$status" >"$work/$name.status"
  cp "$out" "$artefacts/desktop-bench-$name-stdout.txt"; cp "$err" "$artefacts/desktop-bench-$name-stderr.txt"
  echo "--- $name: exit $status"; grep -v '^PERF ' "$out" || true
}

inner() {
  program=$1 host=$2 qif=$3 artefacts=$4 work=$5
  mkdir -p "$artefacts"
  export NO_AT_BRIDGE=1 GTK_A11Y=none XDG_DATA_HOME=$work/data HOME=$work/home
  mkdir -p "$HOME"
  unset VARNEL_PERF_LOG VARNEL_BENCH VARNEL_BENCH_MODE VARNEL_UI_SOAK VARNEL_NATIVE_BENCH VARNEL_BENCH_KEEP
  local db=$work/books.sqlite3
  VARNEL_NATIVE_BENCH=soak VARNEL_UI_SOAK=1 VARNEL_DB=$db "$program" >/dev/null
  local rows="" payees="" i=0
  for p in Safeway Shell Amazon Netflix Costco; do
    i=$((i + 1))
    payees+="{\"sql\":\"INSERT INTO payees (name) VALUES (?)\",\"params\":[\"$p\"]},"
    rows+="{\"sql\":\"INSERT INTO transactions (account_id, date, payee_id, amount, status) VALUES (1, ?, (SELECT id FROM payees WHERE name = ?), ?, '')\",\"params\":[\"2024-12-0$i\",\"$p\",-$((i * 1000))]},"
  done
  printf '%s\n' "{\"cmd\":\"db_batch\",\"args\":{\"stmts\":[${payees}${rows%,}]}}" | VARNEL_DB=$db "$host" | grep -q '"ok"' \
    || { echo "FAIL: the filter rows were not written" >&2; return 1; }

  run_bench ui VARNEL_DB="$db" VARNEL_BENCH_MODE=ui:2
  screenshot "$artefacts/desktop-bench-after-ui.png"
  run_bench import VARNEL_DB="$db" VARNEL_BENCH="$qif" VARNEL_UI_SOAK=5
  mkdir -p "$work/Old Books.quicken"
  run_bench failing VARNEL_DB="$db" VARNEL_BENCH="$work/Old Books.quicken"

  node - "$work" "$qif" <<'JS'
const { readFileSync } = require("node:fs");
const [work, qif] = process.argv.slice(2);
let failures = 0;
const check = (ok, what) => {
  if (!ok) failures++;
  console.log(`${ok ? "ok  " : "FAIL"} ${what}`);
};
const status = (name) => Number(readFileSync(`${work}/${name}.status`, "utf8"));
const report = (name) => {
  const lines = readFileSync(`${work}/${name}.out`, "utf8").split("\n").filter((l) => l.startsWith("{"));
  check(lines.length === 1, `${name}: one report line`);
  return JSON.parse(lines[0] ?? "null") ?? {};
};

const ui = report("ui").ui_bench ?? {};
check(status("ui") === 0 && ui.error === undefined, `ui: exit 0 without error ${ui.error ?? ""}`);
const keys = Object.keys(ui).filter((k) => k !== "screens_not_built");
check(keys.join() === ["app_open_to_register_ms", "screen_open_ms", "scroll_ms", "filter_complete_ms", "filter_first_key_ms",
  "filter_next_keys_ms", "filter_clear_ms", "edit_open_ms", "edit_save_ms"].join(), `ui: result keys in order (${keys})`);
check(ui.app_open_to_register_ms > 0, "ui: the register showed its rows");
const screens = ui.screen_open_ms ?? {};
const built = ["register", "reports", "portfolio", "bills", "import"];
check(built.every((s) => screens[s]?.n === 2), `ui: two openings of each screen (${Object.keys(screens)})`);
check(Object.keys(screens).length + (ui.screens_not_built ?? []).length === 7, "ui: every screen measured or named as not built");
const n = (k) => ui[k]?.n;
check(n("scroll_ms") === 40 && n("filter_complete_ms") === 2 && n("filter_first_key_ms") === 2 && n("filter_next_keys_ms") === 6 &&
  n("filter_clear_ms") === 2 && n("edit_open_ms") === 4 && n("edit_save_ms") === 4, "ui: sample counts of two rounds");
const s = ui.edit_save_ms ?? {};
check(s.p50 <= s.p95 && s.p95 <= s.max && s.p50 > 0, "ui: stats in order");
const perf = readFileSync(`${work}/ui.out`, "utf8").split("\n").find((l) => l.startsWith("PERF ") && l.includes('"ui_bench"'));
check(perf !== undefined && perf.includes("ui_bench_start") && perf.includes("ui_bench_end"), "ui: its marks were flushed");

const imp = report("import");
check(status("import") === 0 && imp.file === qif && imp.imported?.transactions > 0, "import: exit 0, rows imported");
check(imp.undone === "Import" && imp.soakOps === 5 && imp.duplicatesOnReimport > 0, "import: re-preview, undo and soak");
const fail = report("failing");
check(status("failing") === 1 && fail.step === "parse" && /Quicken/.test(fail.bench_error ?? ""), "failing: exit 1 with its step and why");
if (failures > 0) process.exit(1);
console.log("PASS");
JS
}

run_window_test "$@"
