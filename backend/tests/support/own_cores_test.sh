#!/bin/bash
# own_cores_test.sh <own_cores.sh>: two tests started at once get cores of their own; a third, with none left,
# runs unpinned rather than refused; a core is free again when its test ends; a run given fewer cores than a test
# says holds it to those; the test's exit status is its own.
# Runs on the two cores ctest gives it, with a lock folder of its own.
set -u
own_cores=$1
locks=$(mktemp -d "${TMPDIR:-/tmp}/own-cores-XXXXXX")
export BRACKWIN_CORE_LOCKS=$locks
trap 'rm -rf "$locks"' EXIT
fail() { echo "own_cores: $*" >&2; exit 1; }
cores_of() { sed -n 's/^Cpus_allowed_list:[[:space:]]*//p' "/proc/$1/status"; }

all=$(cores_of $$)
[ "$(nproc)" -ge 2 ] || { echo "own_cores: needs two cores, has $(nproc)"; exit 0; }

# Each holder reports its cores, then waits until the test removes its go file.
hold() {
  bash "$own_cores" 1 bash -c 'sed -n "s/^Cpus_allowed_list:[[:space:]]*//p" /proc/self/status > "$1"
    while [ -e "$2" ]; do sleep 0.05; done' _ "$1" "$2" &
}
seen() { for _ in $(seq 200); do [ -s "$1" ] && { cat "$1"; return; }; sleep 0.05; done; fail "no answer in $1"; }

touch "$locks/go"
hold "$locks/first" "$locks/go"
first=$(seen "$locks/first")
hold "$locks/second" "$locks/go"
second=$(seen "$locks/second")
[[ $first =~ ^[0-9]+$ && $second =~ ^[0-9]+$ ]] || fail "one core each expected, got '$first' and '$second'"
[ "$first" != "$second" ] || fail "both tests were given core $first"

if [ "$(nproc)" -eq 2 ]; then
  third=$(bash "$own_cores" 1 bash -c 'sed -n "s/^Cpus_allowed_list:[[:space:]]*//p" /proc/self/status')
  [ "$third" = "$all" ] || fail "with no core free the test ran on '$third', not unpinned on '$all'"
fi
rm "$locks/go"
wait

again=$(bash "$own_cores" 1 bash -c 'sed -n "s/^Cpus_allowed_list:[[:space:]]*//p" /proc/self/status')
[ "$again" = "${all%%[-,]*}" ] || fail "the first core was not free again after its test ended (got '$again')"

# A run given one core runs a test that says two on one.
capped=$(CTEST_PARALLEL_LEVEL=1 bash "$own_cores" 2 \
  bash -c 'sed -n "s/^Cpus_allowed_list:[[:space:]]*//p" /proc/self/status')
[[ $capped =~ ^[0-9]+$ ]] || fail "a run given one core ran a test on '$capped'"

bash "$own_cores" 1 sh -c 'exit 3'
[ $? -eq 3 ] || fail "the test's exit status was lost"
echo "own_cores: passed"
