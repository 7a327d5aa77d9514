#!/usr/bin/env bash
# The register's entry row in the real program's window, in a virtual X display, on a
# data file with payees in Chinese and Japanese script and a split transaction: typed
# through xdotool, "[Vi" with Down and Enter takes the suggested transfer account
# "[Visa]" without saving the half-typed row, the row is then finished and saved, and
# Enter on the untouched new row saves nothing. A screenshot of the register (split
# row, CJK payees) is kept; after the window is closed the data file is read back
# through the command host.
# Usage: desktop_register.sh <brackwin> <window_tool> <a11y_tool> <command_host> <artefact folder>
set -euo pipefail
source "$(dirname "$0")/program_wait.sh"

inner() {
  local program=$1 window_tool=$2 host=$4 artefacts=$5 work=$6
  local out=$work/stdout err=$work/stderr db=$work/books.varnel
  WINDOW_TOOL=$2 A11Y_TOOL=$3 SHOTS=$artefacts/desktop-register
  mkdir -p "$artefacts"
  window_env "$work"
  # User text in any script renders when the system has a font for it: the set-up installs one.
  [ -n "$(fc-list :lang=zh family)" ] && [ -n "$(fc-list :lang=ja family)" ] ||
    { echo "FAIL: no font for Chinese or Japanese script" >&2; return 1; }

  # The page makes the schema on its first boot; the books are written afterwards.
  start_program "$program" "$db" "$out" "$err"
  close_program "$window_tool" "$pid" "$err"
  host_sql "$host" "$db" db_exec "INSERT INTO accounts (id, name, type) VALUES (1, 'Checking', 'checking'), (2, 'Visa', 'credit');
    INSERT INTO categories (id, name) VALUES (1, 'Food'), (2, 'Home');
    INSERT INTO payees (id, name) VALUES (1, '山田商店'), (2, '北京烤鸭店'), (3, '東京ストア');
    INSERT INTO transactions (id, account_id, date, payee_id, memo, amount, inl, category_id) VALUES
      (1, 1, '2025-03-01', 1, 'お茶', -1200, 1, 1), (2, 1, '2025-03-02', 2, '晚饭', -8800, 1, 1),
      (3, 1, '2025-03-03', 3, '買い物', -5000, 0, NULL);
    INSERT INTO splits (txn_id, category_id, memo, amount) VALUES (3, 1, '野菜', -3000), (3, 2, '洗剤', -2000);" >/dev/null

  VARNEL_DB=$db "$program" >"$out" 2>"$err" &
  pid=$!
  # The boot's marks come once the register's rows are painted.
  wait_for_boot "$out" "$pid"
  grep -q '^PERF .*"interactive"' "$out" || { echo "FAIL: no interactive mark"; cat "$out" "$err"; return 1; }
  local wid
  wid=$(xdotool search --onlyvisible --name '^Brackwin$' | head -1)
  xdotool windowfocus --sync "$wid" || true
  # The keys and places below do the work; the accessibility bus tells when the window has caught up with
  # them, and which field has the focus before the keys meant for it are sent.
  see_text any '東京ストア'
  shot cjk

  # The new row's date field: the 32 px row above the 23 px hint line at the window's bottom.
  local height
  height=$(xdotool getwindowgeometry "$wid" | awk '/Geometry/ { split($2, g, "x"); print g[2] }')
  xdotool mousemove --window "$wid" 320 $((height - 42)) click 1
  focused entry Date
  keys ctrl+a; text "3/4/2025"; keys Tab Tab; text "Bakery"; keys Tab
  # The category's suggestions: Down highlights "[Visa]", Enter takes it and saves nothing.
  focused "combo box" Category
  text "[Vi"
  see "list item" "[Visa]"
  keys Down; keys Return
  unseen "list item" "[Visa]"
  shot combobox
  focused "combo box" Category
  keys Tab
  focused entry Memo
  text "Bread"; keys Tab; text "12.50"; keys Return
  see_text any '\nBread\n'
  # The new row is untouched again (the focus is back in its date field): Enter saves nothing. Each
  # screenshot waits until the window is still, so a row that Enter saved would be on it.
  focused entry Date
  keys Return
  shot saved
  focused entry Date
  keys Return
  shot saved
  close_program "$window_tool" "$pid" "$err"
  cp "$out" "$artefacts/desktop-register-stdout.txt"; cp "$err" "$artefacts/desktop-register-stderr.txt"

  local answer
  answer=$(host_sql "$host" "$db" db_query "SELECT t.account_id AS account, t.date, p.name AS payee, t.memo, t.amount,
      (SELECT GROUP_CONCAT(COALESCE(s.transfer_account_id, 0)) FROM splits s WHERE s.txn_id = t.id) AS transfers,
      (SELECT COUNT(*) FROM categories WHERE name LIKE '%Vi%') AS junk
    FROM transactions t LEFT JOIN payees p ON p.id = t.payee_id ORDER BY t.id")
  echo "$answer"
  node - "$answer" <<'JS'
const rows = JSON.parse(process.argv[2]).ok;
const fail = (why) => { console.error("FAIL:", why, JSON.stringify(rows)); process.exit(1); };
if (rows[0]?.junk !== 0) fail("a category was made of the typed text");
const added = rows.filter((r) => r.payee === "Bakery");
const out = added.find((r) => r.account === 1), into = added.find((r) => r.account === 2);
if (added.length !== 2 || !out || !into) fail("the row with the suggestion taken is one transfer");
if (out.amount !== -1250 || into.amount !== 1250 || out.memo !== "Bread" || out.date !== "2025-03-04") fail("the transfer's fields");
if (rows.length !== 5) fail("Enter on the untouched new row saved a row");
console.log("the suggestion was taken, the row saved once, the blank row not at all");
JS
  echo "PASS"
}

run_window_test "$@"
