#!/usr/bin/env bash
# The real program in its headless native benchmark mode (no display needed):
# the default mode on a small row count, the soak, a QIF import, and the ways a
# run fails: each failure exits with status 1, says why on standard error and
# prints no report (crash-import prints no "done"); a file the bench did not
# make is refused and left as it was.
# Usage: native_bench.sh <brackwin> <qif fixture> <artefact folder>
set -euo pipefail
program=$1 qif=$2 artefacts=$3
mkdir -p "$artefacts"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unset VARNEL_DB VARNEL_BENCH_N VARNEL_BENCH_KEEP VARNEL_PAGE_SIZE VARNEL_UI_SOAK VARNEL_BENCH_QIF VARNEL_IMPORT_JOURNAL
export TMPDIR=$work

# bench <name> <mode> [VAR=value ...]: runs the bench, keeps its streams, records its status.
bench() {
  local name=$1 mode=$2
  shift 2
  local status=0
  env "$@" VARNEL_NATIVE_BENCH="$mode" "$program" >"$work/$name.out" 2>"$work/$name.err" || status=$?
  echo "$status" >"$work/$name.status"
  cp "$work/$name.out" "$artefacts/native-bench-$name.stdout.txt"
  cp "$work/$name.err" "$artefacts/native-bench-$name.stderr.txt"
  echo "--- $name: exit $status"; cat "$work/$name.out" "$work/$name.err"
}

bench default small VARNEL_BENCH_N=2000 VARNEL_PAGE_SIZE=8192
bench zero default VARNEL_BENCH_N=0
bench soak soak VARNEL_UI_SOAK=1000
bench qif_missing qif
bench crash_missing crash-import VARNEL_BENCH_QIF="$work/no-such.qif"
bench crash_seeded crash-import VARNEL_BENCH_N=300 VARNEL_DB="$work/crash.sqlite3"
# A second seeding into the kept file meets the ids of the first: a failure, so no "done".
bench crash_again crash-import VARNEL_BENCH_N=300 VARNEL_DB="$work/crash.sqlite3" VARNEL_BENCH_KEEP=1
printf 'my books\n' >"$work/books.sqlite3"
bench foreign default VARNEL_DB="$work/books.sqlite3" VARNEL_BENCH_N=10
bench import qif VARNEL_BENCH_QIF="$qif"

node - "$work" "$qif" <<'JS'
const { readFileSync, existsSync, readdirSync, statSync } = require("node:fs");
const [work, qif] = process.argv.slice(2);
const read = (name, ext) => readFileSync(`${work}/${name}.${ext}`, "utf8");
const lines = (name) => read(name, "out").split("\n").filter((l) => l !== "");
const status = (name) => Number(read(name, "status"));
let failures = 0;
const check = (ok, what) => {
  if (!ok) failures++;
  console.log(`${ok ? "ok  " : "FAIL"} ${what}`);
};
const report = (name) => {
  const [line, ...rest] = lines(name);
  check(status(name) === 0 && rest.length === 0, `${name}: exit 0 and one report line`);
  return JSON.parse(line);
};
const sorted = (o) => Object.keys(o).join() === Object.keys(o).sort().join();

const d = report("default");
check(sorted(d), "default report keys in byte order");
check(d.mode === "small" && d.native === true && d.transactions === 2000 && d.quick_check === "ok", "default report names its run");
check(d.extrapolated_500k_import_ms === Math.trunc((500000 / 2000) * d.import_ms), "the extrapolation is 250 x import_ms");
check(Number.isInteger(d.import_500k_ms) && d.import_500k_ms > 0 && d.import_500k_ms === d.extrapolated_500k_import_ms &&
  d.import_budget_met === (500000 / 2000) * d.import_ms <= 10000,
  "below 500,000 rows the budget is judged on the extrapolation");
check(d.file_bytes > 0 && d.rss_kb > 0 && d.snapshot_build_ms >= 0 && d.listAccounts_cached_p95_ms >= 0, "default figures");
check(d.file_bytes === statSync(d.path).size, `the file's length is read with the log copied back (${d.file_bytes})`);
const z = report("zero");
check(z.transactions === 0 && z.extrapolated_500k_import_ms === 0 && z.import_budget_met === true, "no rows meet the budget");
check(d.path.startsWith(`${work}/varnel-native-bench-`), "the default file lives in TMPDIR");
check(readdirSync(work).every((f) => !f.includes("budget")), "the budget's own file is removed");

const s = report("soak");
check(sorted(s), "soak report keys in byte order");
check(s.ops === 1000 && s.rss_samples_kb.map((x) => x.at).join() === "start,i0,i500,end", "soak samples start, i0, i500, end");
check(s.rss_start_kb === s.rss_samples_kb[0].rss_kb && s.rss_delta_kb === s.rss_end_kb - s.rss_start_kb, "soak memory figures");

const q = report("import");
check(sorted(q), "qif report keys in byte order");
check(q.mode === "qif" && q.qif === qif && q.schema === "real" && q.quick_check === "ok", "qif report names its file");
check(q.summary.total > 0 && q.commit.transactions > 0, `the QIF's rows are committed (${q.commit.transactions})`);
check(/^read \d+ ms, parse\+read \d+ ms$/m.test(read("import", "err")), "read and parse times on standard error");

for (const [name, why] of [
  ["qif_missing", "native bench failed: VARNEL_BENCH_QIF path required"],
  ["foreign", `native bench failed: ${work}/books.sqlite3 exists and was not made by the native bench; it is left in place (name another VARNEL_DB)`],
]) {
  check(status(name) === 1 && lines(name).length === 0 && read(name, "err").trim() === why, `${name}: exit 1, no report, says why`);
}
check(readFileSync(`${work}/books.sqlite3`, "utf8") === "my books\n", "the foreign file is left as it was");

const start = (name) => JSON.parse(lines(name)[0]);
check(status("crash_seeded") === 0 && lines("crash_seeded")[1] === '{"phase":"done"}', "crash-import seeds and says done");
check(start("crash_seeded").phase === "start" && start("crash_seeded").n === 300 && start("crash_seeded").path === `${work}/crash.sqlite3`,
  "crash-import's start line");
for (const name of ["crash_missing", "crash_again"]) {
  check(status(name) === 1 && lines(name).length === 1 && start(name).phase === "start" && /^native bench failed: ./.test(read(name, "err")),
    `${name}: a failed import is no "done" and exits 1`);
}
check(existsSync(`${work}/crash.sqlite3`), "a kept file stays");
check(!existsSync(start("crash_missing").path), "a failed run removes its bench file");
if (failures > 0) process.exit(1);
console.log("PASS");
JS
