# Sourced by the window tests: the display they run in, the program's start and end, keys and
# clicks, the data file read back, and screenshots.

# Every window test runs itself again inside a virtual display with a session bus of its own
# (the accessibility bus hangs off it), so window tests run side by side; `inner` gets the
# script's arguments and a fresh work folder (its data and home folders) last. Call as the
# script's last line: run_window_test "$@".
run_window_test() {
  if [ "${1:-}" = --inner ]; then
    shift
    inner "$@"
    exit
  fi
  # A name of its own, so that nothing sweeping anonymous tmp.* folders takes it mid-test.
  work=$(mktemp -d -t brackwin-window.XXXXXX)
  trap 'rm -rf "$work"' EXIT
  # No key repeat: on a busy machine a key's release can come late, and a repeated Tab moves the focus on.
  "$(dirname "$0")/../support/own_display.sh" -screen 0 1600x1000x24 -ardelay 60000 -arinterval 60000 \
    -- "$0" --inner "$@" "$work"
}

# A program of its own: data and home folders in the work folder, no benchmark or timing switches.
# The accessibility bus stays on, so a11y_tool can find what to click.
window_env() {
  local work=$1
  export XDG_DATA_HOME=$work/data HOME=$work/home
  mkdir -p "$HOME"
  unset VARNEL_PERF_LOG VARNEL_BENCH VARNEL_BENCH_MODE VARNEL_UI_SOAK NO_AT_BRIDGE GTK_A11Y
}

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

# Starts the program on a data file and waits for its boot; sets `pid` to the program and
# `wid` to its window, which gets the focus.
start_program() {
  local program=$1 db=$2 out=$3 err=$4
  VARNEL_DB=$db "$program" >"$out" 2>"$err" &
  pid=$!
  wait_for_boot "$out" "$pid"
  grep -q '^PERF .*"label":"boot"' "$out" || { echo "FAIL: no boot"; cat "$out" "$err"; return 1; }
  wid=$(xdotool search --onlyvisible --name '^Brackwin$' | head -1)
  xdotool windowfocus --sync "$wid" || true
}

# Closes the window as a user would and waits for the program to end; its exit status must be 0.
close_program() {
  local window_tool=$1 pid=$2 err=${3:-/dev/null} status=0
  "$window_tool" close Brackwin || true
  # Generous: window tests run side by side, and a loaded machine takes a while to tear WebKit down.
  for _ in $(seq 1 600); do kill -0 "$pid" 2>/dev/null || break; sleep 0.2; done
  if kill -0 "$pid" 2>/dev/null; then echo "FAIL: the program did not end" >&2; kill -9 "$pid"; fi
  wait "$pid" || status=$?
  [ "$status" -eq 0 ] || { echo "FAIL: exit status $status" >&2; cat "$err" >&2; return 1; }
}

# Waits up to 20 s for the answer of a command host started in the background (its pid $2) in the file $1, and
# fails unless it is "ok": a refused command answers "err" and a host that died answers nothing, and a wait for "ok"
# alone would then last until the test's time limit, with no reason given.
host_answered() {
  local answers=$1 host_pid=$2
  for _ in $(seq 1 400); do
    grep -q '^{"\(ok\|err\)"' "$answers" && break
    kill -0 "$host_pid" 2>/dev/null || break
    sleep 0.05
  done
  grep -q '^{"ok"' "$answers" || { echo "FAIL: the command host did not answer ok: $(cat "$answers")"; return 1; }
}

# One command of the command host (db_query or db_exec) on a data file; prints its answer line.
host_sql() {
  local host=$1 db=$2 cmd=$3 sql=$4
  local line
  line=$(node -e 'console.log(JSON.stringify({cmd: process.argv[1], args: {sql: process.argv[2], params: []}}))' "$cmd" "$sql")
  printf '%s\n' "$line" | VARNEL_DB=$db "$host" | grep '^{'
}

# Keeps a screenshot of the whole virtual display once it is still: grabs taken one after the
# other until two agree (the page has finished drawing), by window_tool (set WINDOW_TOOL) in one
# process, else by an image program per grab. A failed one is reported, not fatal.
screenshot() {
  # A failed shot leaves no picture of an earlier screen behind under its name.
  rm -f "$1"
  if [ -n "${WINDOW_TOOL:-}" ]; then
    "$WINDOW_TOOL" shot "$1" || echo "screenshot $1 failed" >&2
    return 0
  fi
  command -v import >/dev/null || return 0
  local before="" now
  for _ in $(seq 1 40); do
    import -window root "$1" || { echo "screenshot $1 failed" >&2; return 0; }
    now=$(md5sum <"$1")
    [ "$now" = "$before" ] && return 0
    before=$now
  done
}

# The test's screenshots are named "$SHOTS-<name>.png"; a test sets SHOTS first.
shot() { screenshot "$SHOTS-$1.png"; }

# Keys and text typed into the focused window. Keys queue in the X server and arrive in order; a
# test waits for what the page shows before a step that relies on the page's asynchronous work.
keys() { xdotool key --delay 40 "$@"; }
text() { xdotool type --delay 30 -- "$1"; }

# Clicks the centre of the element of that accessible role and name ("*" ends a name's prefix),
# once a11y_tool (set A11Y_TOOL) has found it: it waits up to 20 s. A miss keeps a screenshot.
click() {
  local at
  at=$("$A11Y_TOOL" find "$1" "$2") || { echo "FAIL: no $1 \"$2\" in the window"; shot failed; return 1; }
  # Without --delay, xdotool sleeps 100 ms after the click; a step that relies on the click having been handled
  # waits for it on the accessibility bus (click_focus, focused, selected_row) instead.
  # shellcheck disable=SC2086
  xdotool mousemove $at click --delay 0 1
}

# Waits until the element of that role and name holds the keyboard focus: keys sent before then go wherever the
# focus happens to be on a busy machine (a click not yet handled, a dialog or list not yet open).
focused() {
  "$A11Y_TOOL" focused "$1" "$2" >/dev/null || { echo "FAIL: the $1 \"$2\" has not got the focus"; shot failed; return 1; }
}

# Waits until the element of that role and name is enabled: a Tab skips a disabled button.
enabled() {
  "$A11Y_TOOL" enabled "$1" "$2" >/dev/null || { echo "FAIL: the $1 \"$2\" stays disabled"; shot failed; return 1; }
}

# Clicks a field or button and waits until it holds the focus, so that the keys that follow reach it; a click that
# a busy page did not take (the element still moving into place) is made again.
click_focus() {
  local _
  for _ in 1 2; do
    click "$1" "$2" || return 1
    "$A11Y_TOOL" focused "$1" "$2" 5 >/dev/null && return 0
  done
  click "$1" "$2" && focused "$1" "$2"
}

# Waits until no field holds the keyboard focus: a click meant to take the focus out of a text field (so that Ctrl+Z
# is the window's undo, not the field's) may not have been handled yet on a busy machine.
out_of_fields() {
  local role
  for role in entry "combo box" text "password text"; do
    "$A11Y_TOOL" unfocused "$role" "*" >/dev/null || { echo "FAIL: a $role keeps the focus"; shot failed; return 1; }
  done
}

# Waits until the register row showing the text $1 is drawn selected (its band of the screen in the selection's
# colour): a click on a row and the key after it travel separately to the page, and a key that overtakes the
# click finds no row selected.
selected_row() {
  local y _
  read -r _ y < <("$A11Y_TOOL" find any "$1") || { echo "FAIL: no row showing \"$1\""; shot failed; return 1; }
  "${WINDOW_TOOL:?set WINDOW_TOOL}" row "$y" E8F0FE 20 60 && return 0
  echo "FAIL: the row showing \"$1\" is not drawn selected"; shot failed; return 1
}

# Waits until no such element is in the window (a dialog closed, a row filtered out).
unseen() { "$A11Y_TOOL" gone "$1" "$2" >/dev/null || { echo "FAIL: still a $1 \"$2\" in the window"; shot failed; return 1; }; }

# Waits until the text of the first element of that role matching the pattern is no longer $3
# (a balance after a payment); polls the accessibility bus for 20 s at most.
changed() {
  local now=""
  for _ in $(seq 1 100); do
    now=$("$A11Y_TOOL" text "$1" "$2" 0 2>/dev/null) || true
    [ -n "$now" ] && [ "$now" != "$3" ] && return 0
    sleep 0.2
  done
  echo "FAIL: the $1 /$2/ still shows \"$now\""; shot failed; return 1
}

# Fails unless the text of an element of that role matches the pattern (within a11y_tool's wait).
see_text() {
  "$A11Y_TOOL" text "$1" "$2" >/dev/null || { echo "FAIL: no $1 matching /$2/ in the window"; shot failed; return 1; }
}

# Fails unless such an element is in the window (within a11y_tool's wait).
see() { "$A11Y_TOOL" find "$1" "$2" >/dev/null || { echo "FAIL: no $1 \"$2\" in the window"; shot failed; return 1; }; }

# Makes the program's window (wid, as start_program leaves it) WxH ($2) and waits, with window_tool ($1), until it is,
# and until the page has that size too: on a busy machine the page takes the new size some time after the X window,
# and what is found on it before then stands where the old size put it (a click there misses).
window_size() {
  local now="" page=""
  xdotool windowsize --sync "$wid" "${2%x*}" "${2#*x}" || true
  for _ in $(seq 1 100); do
    now=$("$1" size Brackwin | cut -d' ' -f1)
    [ "$now" = "$2" ] && break
    sleep 0.1
  done
  [ "$now" = "$2" ] || { echo "FAIL: the window is $now, not $2"; return 1; }
  for _ in $(seq 1 100); do
    page=$("$A11Y_TOOL" box "document web" "*" 1 2>/dev/null | awk '{ print $3 - $1 "x" $4 - $2 }') || true
    [ "$page" = "$2" ] && return 0
    sleep 0.2
  done
  echo "FAIL: the page is $page, not $2"; shot failed; return 1
}

# Fails unless the element of role $3 and name $4 lies between the left and right edges of the element of role $1
# and name $2 (a field inside its dialog, a column inside its card), by their edges on the accessibility bus.
within() {
  local -a o i
  read -ra o < <("$A11Y_TOOL" box "$1" "$2") || { echo "FAIL: no $1 \"$2\""; shot failed; return 1; }
  read -ra i < <("$A11Y_TOOL" box "$3" "$4") || { echo "FAIL: no $3 \"$4\""; shot failed; return 1; }
  # One pixel for the rounding of the two boxes' edges.
  if [ "${i[0]}" -lt $((o[0] - 1)) ] || [ "${i[2]}" -gt $((o[2] + 1)) ]; then
    echo "FAIL: the $3 \"$4\" spans x ${i[0]} to ${i[2]}, outside ${o[0]} to ${o[2]} of the $1 \"$2\""; shot failed; return 1
  fi
}
