#!/bin/bash
# own_cores.sh <cores> <command> [arguments]: runs the command on that many cores that no other test started
# through here is using. ctest counts each test's cores so `ctest -j N` never starts more work than N cores hold,
# but Debian's ctest cannot pin a test to its cores: a test that keeps a dozen processes busy (the page's unit tests
# and the command hosts they drive) spreads over every core, and a window test beside it that waits on its screen
# ran at a third of its speed. A core is taken by holding a lock on its file; the command and everything it starts
# inherit the lock, so the core is free again when the last of them ends. The locks are the user's, for every build
# on the machine (BRACKWIN_CORE_LOCKS, else /tmp/brackwin-cores-<user id>): locks of each build's own would pin
# two runs at once to the same cores. When too few cores are free (another run, a process an earlier test left
# running) the command runs unpinned: a slower test, never a refused one. A run given fewer cores in
# CTEST_PARALLEL_LEVEL (`make test JOBS=2`) than a test says runs that test alone, and on no more of them than that.
set -u
want=$1
shift
given=${CTEST_PARALLEL_LEVEL:-}
[[ $given =~ ^[1-9][0-9]*$ ]] && ((given < want)) && want=$given
folder=${BRACKWIN_CORE_LOCKS:-/tmp/brackwin-cores-$(id -u)}
mkdir -p "$folder" 2>/dev/null

# The cores this run may use, from a list such as 0-3,6.
allowed=()
IFS=, read -ra ranges < <(sed -n 's/^Cpus_allowed_list:[[:space:]]*//p' /proc/self/status)
for range in "${ranges[@]}"; do
  first=${range%-*} last=${range#*-}
  for ((core = first; core <= last; core++)); do allowed+=("$core"); done
done

taken=()
held=()
for core in "${allowed[@]}"; do
  ((${#taken[@]} < want)) || break
  exec {fd}>>"$folder/core-$core" 2>/dev/null || continue
  if flock -n "$fd"; then
    taken+=("$core")
    held+=("$fd")
  else
    exec {fd}>&-
  fi
done

if ((${#taken[@]} == want)); then
  list=$(IFS=,; echo "${taken[*]}")
  exec taskset -c "$list" "$@"
fi
for fd in "${held[@]}"; do exec {fd}>&-; done
exec "$@"
