#!/usr/bin/env bash
# Runs a command in a virtual X display and a session bus of its own (the accessibility
# bus hangs off it). The X server picks a free display number itself and says which
# (-displayfd), so tests started at the same moment never share a display, and it ends
# with the command. The command gets a home, XDG folders and a bus socket in a folder of its own that goes
# when it ends: GTK and WebKit otherwise fill the user's own home (a cache, website data, the recent-files
# list) and the bus leaves its socket in /tmp when it is killed. Answers the command's exit status.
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

mkdir -p "$dir/home" "$dir/run"
chmod 700 "$dir/run"
sed "s|<listen>unix:tmpdir=/tmp</listen>|<listen>unix:dir=$dir/run</listen>|" /usr/share/dbus-1/session.conf >"$dir/bus.conf"
status=0
env -u XAUTHORITY -u XDG_DATA_HOME -u XDG_CONFIG_HOME -u XDG_CACHE_HOME DISPLAY=":$number" HOME="$dir/home" \
  XDG_RUNTIME_DIR="$dir/run" dbus-run-session --config-file="$dir/bus.conf" -- "$@" || status=$?
exit "$status"
