#!/usr/bin/env bash
# Runs a command in a virtual X display and a session bus of its own (the accessibility
# bus hangs off it). The X server picks a free display number itself and says which
# (-displayfd), so tests started at the same moment never share a display, and it ends
# with the command. Answers the command's exit status.
# Usage: own_display.sh [Xvfb options] -- command [arguments]
set -euo pipefail
options=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do options+=("$1"); shift; done
[ $# -gt 1 ] || { echo "usage: own_display.sh [Xvfb options] -- command [arguments]" >&2; exit 2; }
shift

dir=$(mktemp -d)
server=""
cleanup() {
  if [ -n "$server" ]; then kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; fi
  rm -rf "$dir"
}
trap cleanup EXIT
# The number arrives through a pipe: reading it waits exactly until the server is ready.
mkfifo "$dir/display"
Xvfb -displayfd 3 -nolisten tcp "${options[@]}" 3>"$dir/display" 2>"$dir/server.log" &
server=$!
number=""
read -r number <"$dir/display" || true
[ -n "$number" ] || { echo "own_display.sh: the virtual display did not start" >&2; cat "$dir/server.log" >&2; exit 1; }

status=0
env -u XAUTHORITY DISPLAY=":$number" dbus-run-session -- "$@" || status=$?
exit "$status"
