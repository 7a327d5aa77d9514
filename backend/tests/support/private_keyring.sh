#!/bin/sh
# Runs a command on a private D-Bus session bus in a temporary home, so the
# user's own keyring and session are never touched. Mode "daemon" gives the bus
# a gnome-keyring daemon of its own with an unlocked keyring behind a throwaway password;
# mode "none" gives it no Secret Service at all (and nothing it could start).
# The command sees BRACKWIN_KEYRING_MODE set to the mode.
set -eu
mode=$1
shift
tmp=$(mktemp -d "${TMPDIR:-/tmp}/brackwin-keyring-XXXXXX")
trap 'rm -rf "$tmp"' EXIT
export HOME="$tmp/home" XDG_RUNTIME_DIR="$tmp/run"
export XDG_DATA_HOME="$HOME/.local/share" XDG_CONFIG_HOME="$HOME/.config" XDG_CACHE_HOME="$HOME/.cache"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY GNOME_KEYRING_CONTROL SSH_AUTH_SOCK
# No service folders: nothing is started on demand, so "none" really has none. The bus listens on an abstract socket:
# no file, so none left behind, and no path whose length the nested temporary folders could push past a socket's.
cat > "$tmp/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:abstract=brackwin-keyring-$$-${tmp##*-}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
export BRACKWIN_KEYRING_MODE="$mode"
# No exec: the shell stays to run its trap, which takes the temporary home away when the command ends.
case "$mode" in
  none) dbus-run-session --config-file="$tmp/bus.conf" -- "$@"; exit ;;
  daemon) ;;
  *) echo "private_keyring.sh: mode must be daemon or none" >&2; exit 2 ;;
esac
# Inside the bus: start the daemon (a throwaway password unlocks a new login
# keyring), wait until it owns the Secret Service name, run, then stop it.
dbus-run-session --config-file="$tmp/bus.conf" -- sh -c '
  printf "brackwin-test" | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
  daemon=$!
  i=0
  until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q "boolean true"; do
    i=$((i + 1))
    if [ "$i" -gt 100 ]; then echo "gnome-keyring-daemon did not start" >&2; kill "$daemon"; exit 1; fi
    sleep 0.1
  done
  status=0
  "$@" || status=$?
  kill "$daemon" 2>/dev/null || true
  wait "$daemon" 2>/dev/null || true
  exit "$status"
' sh "$@"
