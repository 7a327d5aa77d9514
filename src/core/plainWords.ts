// The program's own words for the texts SQLite gives when a change or a file
// fails. The back end passes those texts through unchanged; the page says what
// they mean to someone keeping their books, and what to do. A text that is not
// SQLite's comes back as it is.

const damaged = /database disk image is malformed|file is not a database|failed SQLite quick_check/;
const damagedMeaning = "The data file is damaged: parts of it can no longer be read as they were written.";

/** What a damaged data file means and what to do about it while working in it. */
const damagedFileAdvice =
  `${damagedMeaning} Save nothing more to it: restore a backup of it (the daily and pre-import copies in the ` +
  "backups folder beside it) into a new file, or open another data file.";

/** The same on the screen of a file that could not be opened, which lists its backups below. */
const damagedOpenAdvice =
  `${damagedMeaning} Restore one of its backups below into a new file (the damaged file is kept as it is); ` +
  "without a backup, open or create another data file.";

const names: Record<string, string> = {
  accounts: "an account",
  categories: "a category",
  payees: "a payee",
  tags: "a tag",
  securities: "a security",
};

const rules: Array<[RegExp, (m: RegExpExecArray) => string]> = [
  [damaged, () => damagedFileAdvice],
  [/UNIQUE constraint failed: transactions\.account_id, transactions\.fitid/, () => "A transaction with that bank id is already in the account"],
  [/UNIQUE constraint failed: (?:transactions|inv_txns)\.account_id, (?:transactions|inv_txns)\.import_fp/, () => "That transaction is already in the account from an earlier import"],
  [/UNIQUE constraint failed: index 'categories_name'/, () => "A category with that name already exists at that place"],
  [/UNIQUE constraint failed: securities\.symbol/, () => "A security with that symbol already exists"],
  [/UNIQUE constraint failed: (\w+)\.name/, (m) => `${capital(names[m[1]!] ?? "an entry")} with that name already exists`],
  [/UNIQUE constraint failed/, () => "An entry like that already exists"],
  [/FOREIGN KEY constraint failed/, () => "It is still used elsewhere in the books, so it cannot be removed or changed that way"],
  [/NOT NULL constraint failed/, () => "A value that is needed is missing"],
  [/CHECK constraint failed/, () => "A value is not one the books accept there"],
  [/database is locked|database table is locked/, () => "The data file is busy with other work: try again in a moment"],
  [/database or disk is full/, () => "The disk is full: free some space and try again"],
  [/attempt to write a readonly database/, () => "The data file cannot be written: it or its folder is read-only"],
  [/disk I\/O error/, () => "The data file could not be read or written: the disk reported an error"],
  [/unable to open database file/, () => "The data file could not be opened: check that it and its folder exist and may be read"],
];

function capital(s: string): string {
  return s.charAt(0).toUpperCase() + s.slice(1);
}

/** The plain-words text of a failure, or the text itself when it is not one of SQLite's. */
export function inPlainWords(text: string): string {
  for (const [pattern, words] of rules) {
    const m = pattern.exec(text);
    if (m) return words(m);
  }
  return text;
}

/**
 * True when a data file could not be opened for what it holds (SQLite finds it damaged, or the back
 * end refuses it and names its backups as the way out): its recovery choices help, wherever it was opened.
 */
export function isDamagedFileFailure(text: string): boolean {
  return (
    damaged.test(text) ||
    text.includes("Restore from the newest file in the .backups folder") ||
    text.includes("Restore a backup made before the change")
  );
}

/** For the screen of a data file that failed to open: what its failure means and what to do, or null when there is nothing to add. */
export function openFailureAdvice(text: string): string | null {
  if (damaged.test(text)) return damagedOpenAdvice;
  const plain = inPlainWords(text);
  return plain === text ? null : plain;
}
