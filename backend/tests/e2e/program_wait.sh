# Sourced by the window tests: waiting for the program's boot and keeping screenshots.

# Waits until the program has flushed its boot marks (a "PERF" line labelled
# boot on its standard output) or has ended. Generous: a cold WebKit start in a
# virtual display can be slow.
wait_for_boot() {
  local out=$1 pid=$2
  for _ in $(seq 1 600); do
    grep -q '^PERF .*"label":"boot' "$out" 2>/dev/null && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.2
  done
}

# Keeps a screenshot of the whole virtual display; a failed one is reported, not fatal.
screenshot() {
  command -v import >/dev/null || return 0
  import -window root "$1" || echo "screenshot $1 failed" >&2
}
