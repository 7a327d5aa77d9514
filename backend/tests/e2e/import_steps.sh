# Sourced by the import window tests (after program_wait.sh): elements found through the
# accessibility bus (A11Y_TOOL) and clicked, and a path typed into the native file dialog.

# Each waits up to 120 s, as a million rows take a while; a miss keeps a screenshot and
# lists what the window shows.
a11y() { "$A11Y_TOOL" "$@" || { shot failed; return 1; }; }
wait_for() { a11y find "$1" "$2" 120 >/dev/null; }
shown_text() { a11y text "$1" "$2" 120; }
# Clicks the first element of that role and name, or with "last" the last one.
press() {
  local at
  at=$(a11y "${3:-find}" "$1" "$2" 120) || return 1
  # shellcheck disable=SC2086
  xdotool mousemove $at click 1
}

# The windows on screen, one id a line.
shown_windows() { xdotool search --onlyvisible --name '.' 2>/dev/null | sort || true; }

# Types a path into the native file dialog that the last click opened: the window
# that was not on screen before it ($before holds the list taken before the click).
choose_in_dialog() {
  local before=$1 path=$2 dialog=""
  for _ in $(seq 1 150); do
    dialog=$(comm -13 <(printf '%s\n' "$before") <(shown_windows) | tail -1)
    [ -n "$dialog" ] && break
    sleep 0.2
  done
  [ -n "$dialog" ] || { echo "FAIL: no file dialog opened"; return 1; }
  # The dialog takes keys once its widgets are on the accessibility bus, and its location field
  # shows the path once every typed key has reached it.
  wait_for "file chooser" "File Chooser Widget"
  xdotool windowfocus --sync "$dialog" 2>/dev/null || true
  xdotool key --delay 60 ctrl+l
  a11y focused text "*" 120 >/dev/null
  xdotool type --delay 20 -- "$path"
  shown_text text "^$(sed 's/[][\.*^$+?(){}|]/\\&/g' <<<"$path")" >/dev/null
  [ -z "${3:-}" ] || shot "$3"
  chosen_at=$(date +%s%N)
  xdotool key Return
}
