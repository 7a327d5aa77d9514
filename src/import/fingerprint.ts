// Import fingerprints: a short hash of what a file said about a row, stored in
// import_fp so that importing the same or an overlapping file again finds the
// row even after the user edited it. The back end's staged QIF import computes
// the same value for the same row, so this module and its C++ twin must agree
// bit for bit (both test suites read backend/tests/data/fingerprint_vectors.json).
// Plain functions: no React, no database.

/** What the key reads from a cash row's split. */
export interface FingerprintSplit {
  category?: string | undefined;
  transfer?: string | undefined;
  amount: number;
  memo?: string | undefined;
}

/** What the key reads from a cash row, as the reader produced it. */
export interface FingerprintTxn {
  date: string;
  amount: number;
  payee?: string | undefined;
  memo?: string | undefined;
  num?: string | undefined;
  splits?: readonly FingerprintSplit[] | undefined;
  fitid?: string | undefined;
}

/** What the key reads from an investment row. */
export interface FingerprintInv {
  date: string;
  action: string;
  security: string;
  symbol?: string | undefined;
  qty?: number | undefined;
  amount?: number | undefined;
  fitid?: string | undefined;
}

/**
 * Lower-cased (full Unicode mapping, locale-independent), then everything but
 * a-z and 0-9 dropped: "Coffee Shop #12" gives "coffeeshop12", "Café" gives "caf".
 */
export function normalizeFingerprintText(text: string | null | undefined): string {
  if (text == null || text === "") return "";
  let normal = normalized.get(text);
  if (normal === undefined) {
    // A statement names a few hundred payees over and over: each text is normalised once.
    if (normalized.size >= normalizedKept) normalized.clear();
    normalized.set(text, (normal = text.toLowerCase().replace(/[^a-z0-9]/g, "")));
  }
  return normal;
}

const normalized = new Map<string, string>();
const normalizedKept = 4096;

/**
 * FNV-1a, 32 bits, over the UTF-16 code units of the text (both halves of a
 * surrogate pair), as 8 lower-case hexadecimal digits.
 */
export function fnv1aHex(text: string): string {
  return hexOf(fnv1a(text));
}

/** FNV-1a carried on over more text from the state `h`, so a key and its suffix hash as one text without joining them. */
function fnv1a(text: string, h = 0x811c9dc5): number {
  for (let i = 0; i < text.length; i++) {
    h ^= text.charCodeAt(i);
    h = Math.imul(h, 0x01000193);
  }
  return h;
}

const hexOf = (h: number) => (h >>> 0).toString(16).padStart(8, "0");

function integerText(value: number | undefined): string {
  return value === undefined ? "" : String(value);
}

/** The key of a cash row; `account` is the target account's name. Built by plain concatenation: it runs once per row of a file. */
export function txnFingerprintKey(account: string, row: FingerprintTxn): string {
  let splits = "";
  const lines = row.splits;
  if (lines)
    for (let i = 0; i < lines.length; i++) {
      const s = lines[i]!;
      if (i > 0) splits += ";";
      splits += `${s.category ?? ""}|${s.transfer ?? ""}|${integerText(s.amount)}|${s.memo ?? ""}`;
    }
  return `${account.toLowerCase()}|${row.date}|${integerText(row.amount)}|${normalizeFingerprintText(row.payee)}|${row.memo ?? ""}|${row.num ?? ""}|${splits}|${row.fitid ?? ""}`;
}

/** The key of an investment row; quantities in ECMAScript's shortest form. */
export function invFingerprintKey(account: string, row: FingerprintInv): string {
  return [
    account.toLowerCase(),
    row.date,
    row.action,
    normalizeFingerprintText(row.security),
    normalizeFingerprintText(row.symbol),
    row.qty === undefined ? "" : String(row.qty),
    integerText(row.amount),
    row.fitid ?? "",
  ].join("|");
}

/**
 * Fingerprints of the rows of one account of a file, in row order. Equal keys
 * are numbered (#0, #1, ...) so two genuinely identical rows stay distinct; a
 * row whose fingerprint an earlier row of the account already has (two texts
 * that hash alike) gets none. Each call gives the next row's fingerprint, so a
 * long file can be fingerprinted a block at a time.
 */
export function fingerprintAssigner<R>(accountKey: string, keyFunction: (account: string, row: R) => string): (row: R) => string | null {
  const seenKeys = new Map<string, number>();
  const given = new Set<string>();
  return (row) => {
    const key = keyFunction(accountKey, row);
    const occurrence = seenKeys.get(key) ?? 0;
    seenKeys.set(key, occurrence + 1);
    const fp = hexOf(fnv1a(String(occurrence), fnv1a("#", fnv1a(key))));
    if (given.has(fp)) return null;
    given.add(fp);
    return fp;
  };
}

/**
 * The fingerprints `fingerprintAssigner` gives cash rows, as numbers, under one account key after another: what
 * each row adds to the key and its number among equal rows are worked out once, so the account match, which tries a
 * statement under every account of the books, hashes each row once per account and builds no text for it.
 */
export function txnFingerprintsUnder(rows: readonly FingerprintTxn[]): (accountKey: string) => (number | null)[] {
  // A cash row's key is the account key and what follows it; equal keys under one account key are equal rests.
  const rests = rows.map((row) => txnFingerprintKey("", row));
  const seen = new Map<string, number>();
  const occurrences = rests.map((rest) => {
    const occurrence = seen.get(rest) ?? 0;
    seen.set(rest, occurrence + 1);
    return String(occurrence);
  });
  return (accountKey) => {
    const start = fnv1a(accountKey.toLowerCase());
    const given = new Set<number>();
    return rests.map((rest, i) => {
      const fp = fnv1a(occurrences[i]!, fnv1a("#", fnv1a(rest, start))) >>> 0;
      if (given.has(fp)) return null;
      given.add(fp);
      return fp;
    });
  };
}

/** A stored fingerprint as the number `txnFingerprintsUnder` gives, or null for a text that is none. */
export function fingerprintNumber(text: string | null | undefined): number | null {
  return text != null && /^[0-9a-f]{8}$/.test(text) ? parseInt(text, 16) : null;
}

/** Fingerprints of all the rows of one account of a file, in row order (see `fingerprintAssigner`). */
export function assignFingerprints<R>(
  accountKey: string,
  rows: readonly R[],
  keyFunction: (account: string, row: R) => string,
): (string | null)[] {
  return rows.map(fingerprintAssigner(accountKey, keyFunction));
}

// Fingerprints a worker already gave the rows it read, under the account key it gave them with: the preview
// takes them as they are when it fingerprints the same rows under the same key, so a long file's
// fingerprints are not made again on the page's thread. Held by the rows array, so they go with it.
const givenByRows = new WeakMap<readonly object[], { key: string; fps: readonly (string | null)[] }>();

export function rememberFingerprints(rows: readonly object[], key: string, fps: readonly (string | null)[]): void {
  if (fps.length === rows.length) givenByRows.set(rows, { key, fps });
}

/** The fingerprints remembered for these rows under this key, else undefined. */
export function rememberedFingerprints(rows: readonly object[], key: string): readonly (string | null)[] | undefined {
  const given = givenByRows.get(rows);
  return given !== undefined && given.key === key ? given.fps : undefined;
}
