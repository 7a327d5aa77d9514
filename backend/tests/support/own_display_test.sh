#!/bin/bash
# own_display_test.sh <own_display.sh>: the command in the virtual display keeps what GTK, WebKit and its session bus
# write in the display's own folder, which goes when it ends: nothing is left in the user's home, nor the bus's socket.
set -u
own_display=$1
fail() { echo "own_display: $*" >&2; exit 1; }
user_home=$(mktemp -d)
answers=$(mktemp)
trap 'rm -rf "$user_home" "$answers"' EXIT
HOME=$user_home "$own_display" -- sh -c 'mkdir -p "$HOME/.cache/made" && echo "$DBUS_SESSION_BUS_ADDRESS" >"$1"' _ \
  "$answers" || fail "the command failed"
left=$(find "$user_home" -mindepth 1)
[ -z "$left" ] || fail "the user's home holds $left"
socket=$(sed -n 's/^unix:path=\([^,]*\).*/\1/p' "$answers")
[ -n "$socket" ] || fail "no bus socket in '$(cat "$answers")'"
# In a folder of the display's own, gone with it: a bus killed with the test cannot leave its socket behind.
[ ! -e "$(dirname "$socket")" ] || fail "the bus's socket was in $(dirname "$socket"), which outlives the display"
echo "own_display: passed"
