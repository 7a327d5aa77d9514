#!/usr/bin/env bash
# The register in the real program's window made 1024 x 768 and then its smallest size, 960 x 600, in a virtual
# X display, on a data file with wide amounts and a split row: every column heading, the head's tools and the new
# row's buttons lie inside the window (found through the accessibility bus); the Payment and Deposit headings
# stand over the new row's fields; the focus walked to the split button and the split panel opened leave the
# panel's first line beside the sidebar, not under it. A screenshot of the window at each size is kept.
# Usage: desktop_small_window.sh <brackwin> <window_tool> <a11y_tool> <command_host> <artefact folder>
set -euo pipefail
source "$(dirname "$0")/program_wait.sh"

# The centre "X Y" of an element, relative to the window's corner; waits $4 seconds at most (default 20) for it to
# show (an element cut off by the window's edge does not).
at() {
  local where
  where=$("$A11Y_TOOL" "$1" "$2" "$3" "${4:-20}" 2>/dev/null) || { echo "FAIL: no $2 \"$3\" showing in the window" >&2; return 1; }
  echo "$((${where% *} - left)) $((${where#* } - top))"
}

# Fails unless the element's centre lies in the work area beside the sidebar (260 px) and inside the window.
inside() {
  local x y where
  where=$(at "$@") || { shot failed; return 1; }
  read -r x y <<<"$where"
  if [ "$x" -le 260 ] || [ "$x" -ge "$width" ] || [ "$y" -le 0 ] || [ "$y" -ge "$height" ]; then
    echo "FAIL: $2 \"$3\" at $x,$y is outside the work area of ${width}x$height"; shot failed; return 1
  fi
}

# Fails unless a column's heading (as shown, in capitals) and the new row's field share their centre's x.
over() {
  local hx hy fx fy where
  where=$(at find "column header" "$1") || { shot failed; return 1; }
  read -r hx hy <<<"$where"
  where=$(at find entry "$2") || { shot failed; return 1; }
  read -r fx fy <<<"$where"
  [ $((hx - fx)) -le 1 ] && [ $((fx - hx)) -le 1 ] ||
    { echo "FAIL: the heading \"$1\" at x $hx is not over its field at x $fx (${width}x$height)"; shot failed; return 1; }
}

inner() {
  local program=$1 window_tool=$2 host=$4 artefacts=$5 work=$6
  local out=$work/stdout err=$work/stderr db=$work/books.varnel
  WINDOW_TOOL=$2 A11Y_TOOL=$3 SHOTS=$artefacts/desktop-small-window
  mkdir -p "$artefacts"
  window_env "$work"

  # The page makes the schema on its first boot; the books are written afterwards: 41 rows, the newest a deposit
  # of 4,321.09 that brings the balance to 1,234,567.89, and a split row above it.
  start_program "$program" "$db" "$out" "$err"
  close_program "$window_tool" "$pid" "$err"
  host_sql "$host" "$db" db_exec "INSERT INTO accounts (id, name, type) VALUES (1, 'Checking', 'checking'), (2, 'Savings', 'savings');
    INSERT INTO categories (id, name) VALUES (1, 'Groceries'), (2, 'Household supplies');
    INSERT INTO payees (id, name) VALUES (1, 'Neighbourhood Grocery Cooperative'), (2, 'Hardware Store'), (3, 'Employer');
    INSERT INTO transactions (id, account_id, date, memo, amount, status, inl) VALUES
      (41, 1, '2025-01-01', 'Opening balance', 123095097, 'R', 1);
    WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 38)
      INSERT INTO transactions (id, account_id, date, payee_id, memo, amount, status, inl, category_id)
      SELECT i, 1, date('2025-01-01', '+' || i || ' days'), 1 + i % 2, 'weekly shop and a few other things', -(1000 + i * 37),
        CASE WHEN i % 2 = 0 THEN 'c' ELSE '' END, 1, 1 FROM n;
    INSERT INTO transactions (id, account_id, date, payee_id, memo, amount, status, inl) VALUES
      (39, 1, '2025-02-10', 2, 'split purchase', -5000, '', 0),
      (40, 1, '2025-02-11', 3, 'salary', 432109, 'c', 1);
    INSERT INTO splits (txn_id, category_id, memo, amount) VALUES (39, 1, 'paint', -3000), (39, 2, 'brushes', -2000);" >/dev/null

  start_program "$program" "$db" "$out" "$err"
  see "column header" BALANCE
  local size
  for size in 1024x768 960x600; do
    width=${size%x*} height=${size#*x}
    window_size "$window_tool" "$size"
    eval "$(xdotool getwindowgeometry --shell "$wid" | grep -E '^(X|Y)=')"
    left=$X top=$Y
    # Laid out again at the new size once the last column's heading has stopped moving (polled; it may never come
    # inside).
    local before="" where=""
    for _ in $(seq 1 50); do
      where=$(at find "column header" BALANCE 1 2>/dev/null) || where=none
      [ "$where" = "$before" ] && break
      before=$where
      sleep 0.2
    done
    local heading
    for heading in DATE NUM PAYEE CATEGORY MEMO PAYMENT DEPOSIT CLR BALANCE; do inside find "column header" "$heading"; done
    inside find "push button" "Reconcile…"
    inside find "push button" "Export CSV"
    inside find "push button" "Enter"
    inside last "push button" "Split"
    over PAYMENT Payment
    over DEPOSIT Deposit
    # The newest rows in view for the screenshot (the window's new size kept the rows' scroll position).
    xdotool mousemove $((left + 500)) $((top + 300)) click --repeat 40 --delay 10 5
    screenshot "$work/screen.png"
    convert "$work/screen.png" -crop "${width}x${height}+${left}+${top}" +repage "$SHOTS-register-$size.png"
  done

  # At the smallest size, the focus walked from the new row's date to its split button, which opens the panel:
  # the panel's first line starts beside the sidebar.
  local x y
  read -r x y <<<"$(at find "push button" "Enter")"
  xdotool mousemove $((left + 300)) $((top + y)) click 1
  focused entry Date
  keys ctrl+a; text "2/12/2025"
  local i
  for i in 1 2 3 4 5 6 7; do keys Tab; done
  focused "push button" Split
  keys space
  see "combo box" "Split 1 category"
  inside find "combo box" "Split 1 category"
  inside find "push button" "Enter"
  screenshot "$work/screen.png"
  convert "$work/screen.png" -crop "${width}x${height}+${left}+${top}" +repage "$SHOTS-split-panel-$size.png"
  close_program "$window_tool" "$pid" "$err"
  echo "PASS"
}

run_window_test "$@"
