#!/usr/bin/env bash
# A keyboard user's habits in the register's entry row, in the real program's window: a payee whose
# newest row is a split fills its lines, the Tab past the category and the memo reaches Payment, and the
# amount typed there is refused with the lines' sum shown (never dropped, never the old total stored);
# with the split removed the amount typed is stored. Then the next row's date is typed straight after
# Enter, over the date the row starts with. Screenshots of the refusal and of the two rows saved are kept;
# after the window is closed the data file is read back through the command host.
# Usage: desktop_register_keys.sh <brackwin> <window_tool> <a11y_tool> <command_host> <artefact folder>
set -euo pipefail
source "$(dirname "$0")/program_wait.sh"

inner() {
  local program=$1 window_tool=$2 host=$4 artefacts=$5 work=$6
  local out=$work/stdout err=$work/stderr db=$work/books.varnel
  WINDOW_TOOL=$2 A11Y_TOOL=$3 SHOTS=$artefacts/desktop-register-keys
  mkdir -p "$artefacts"
  window_env "$work"

  # The page makes the schema on its first boot; the books are written afterwards.
  start_program "$program" "$db" "$out" "$err"
  close_program "$window_tool" "$pid" "$err"
  host_sql "$host" "$db" db_exec "INSERT INTO accounts (id, name, type) VALUES (1, 'Checking', 'checking');
    INSERT INTO categories (id, name) VALUES (1, 'Groceries'), (2, 'Home');
    INSERT INTO payees (id, name) VALUES (1, 'Market');
    INSERT INTO transactions (id, account_id, date, payee_id, memo, amount, inl, category_id) VALUES
      (1, 1, '2025-03-01', 1, NULL, -4500, 0, NULL);
    INSERT INTO splits (txn_id, category_id, memo, amount) VALUES (1, 1, NULL, -3000), (1, 2, NULL, -1500);" >/dev/null

  start_program "$program" "$db" "$out" "$err"
  see_text any 'Market'
  # The new row's date field: the 32 px row above the 23 px hint line at the window's bottom.
  local height
  height=$(xdotool getwindowgeometry "$wid" | awk '/Geometry/ { split($2, g, "x"); print g[2] }')
  xdotool mousemove --window "$wid" 320 $((height - 42)) click 1
  focused entry Date
  keys ctrl+a; text "3/5/2025"; keys Tab Tab
  focused "combo box" Payee
  text "Market"; keys Tab
  # The fill makes the lines: the split button takes the category field's place and its focus.
  focused "push button" "— Split (2) —"
  keys Tab
  focused entry Memo
  keys Tab
  focused entry Payment
  text "75.00"; keys Return
  see_text any 'The split lines add up to -45.00, not the -75.00 typed'
  see_text any 'Left to assign'
  shot refused
  # Without the split, the amount typed is the row's.
  click "push button" "Remove split"
  focused "combo box" Category
  text "Groceries"; keys Return
  # The next row: its date typed at once, over the text the field starts with.
  focused entry Date
  text "3/6/2025"; keys Tab Tab
  focused "combo box" Payee
  text "Bakery"; keys Tab Tab Tab
  focused entry Payment
  text "3"; keys Return
  see_text any '^Bakery$'
  focused entry Date
  shot saved
  close_program "$window_tool" "$pid" "$err"
  cp "$out" "$artefacts/desktop-register-keys-stdout.txt"; cp "$err" "$artefacts/desktop-register-keys-stderr.txt"

  local answer
  answer=$(host_sql "$host" "$db" db_query "SELECT t.date, p.name AS payee, t.amount,
      (SELECT GROUP_CONCAT(COALESCE(c.name, '') || ' ' || s.amount) FROM splits s LEFT JOIN categories c ON c.id = s.category_id
        WHERE s.txn_id = t.id) AS splits
    FROM transactions t LEFT JOIN payees p ON p.id = t.payee_id ORDER BY t.id")
  echo "$answer"
  node - "$answer" <<'JS'
const rows = JSON.parse(process.argv[2]).ok;
const fail = (why) => { console.error("FAIL:", why, JSON.stringify(rows)); process.exit(1); };
const want = [
  { date: "2025-03-01", payee: "Market", amount: -4500, splits: "Groceries -3000,Home -1500" },
  { date: "2025-03-05", payee: "Market", amount: -7500, splits: "Groceries -7500" },
  { date: "2025-03-06", payee: "Bakery", amount: -300, splits: " -300" },
];
const got = rows.map((r) => ({ date: r.date, payee: r.payee, amount: r.amount, splits: r.splits }));
if (JSON.stringify(got) !== JSON.stringify(want)) fail("the rows stored are not the amounts and dates typed");
console.log("the amount typed for the split payee was refused, then stored; the next date typed after Enter is the row's");
JS
  echo "PASS"
}

run_window_test "$@"
