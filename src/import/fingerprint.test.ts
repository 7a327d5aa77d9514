// The page's fingerprints against the vectors the back end's suite reads too,
// and the worked examples of the key and of the hash.
import { describe, expect, it } from "vitest";
import vectors from "../../backend/tests/data/fingerprint_vectors.json";
import {
  assignFingerprints,
  fingerprintNumber,
  fnv1aHex,
  invFingerprintKey,
  normalizeFingerprintText,
  txnFingerprintKey,
  txnFingerprintsUnder,
  type FingerprintTxn,
} from "./fingerprint";

interface VectorRow extends FingerprintTxn {
  account: number;
  key: string;
  fingerprint: string | null;
}

describe("shared fingerprint vectors", () => {
  it("hashes UTF-16 code units", () => {
    for (const v of vectors.hashes) expect(fnv1aHex(v.text), v.text).toBe(v.fnv);
  });

  it("lower-cases and folds as the back end does", () => {
    for (const v of vectors.lower) expect(v.text.toLowerCase()).toBe(v.lower);
    for (const v of vectors.fold) expect(normalizeFingerprintText(v.text), v.text).toBe(v.folded);
  });

  it("gives every row its key and fingerprint, account by account", () => {
    for (const file of vectors.files) {
      const rows = file.rows as VectorRow[];
      file.accounts.forEach((account, index) => {
        const own = rows.filter((r) => r.account === index);
        const fps = assignFingerprints(account, own, txnFingerprintKey);
        // The account match's numbers, the rows tried under another account's key first.
        const under = txnFingerprintsUnder(own);
        under(`${account} (old)`);
        const numbers = under(account);
        own.forEach((row, i) => {
          expect(txnFingerprintKey(account, row), file.name).toBe(row.key);
          expect(fps[i], `${file.name} row ${i}`).toBe(row.fingerprint);
          expect(numbers[i], `${file.name} row ${i}`).toBe(fingerprintNumber(row.fingerprint));
        });
      });
    }
  });
});

describe("fingerprints", () => {
  it("numbers equal rows and leaves a collision without a fingerprint", () => {
    const row = { date: "2024-01-15", amount: -1234, payee: "Coffee Shop #12" };
    expect(assignFingerprints("Checking", [row, row], txnFingerprintKey)).toEqual(["8d3ab26f", "8c3ab0dc"]);
    const collide = (amount: number) => ({ ...row, amount });
    expect(assignFingerprints("Checking", [collide(-462789), collide(-679192)], txnFingerprintKey)[1]).toBeNull();
    expect(txnFingerprintsUnder([row, row, collide(-462789), collide(-679192)])("Checking")).toEqual([0x8d3ab26f, 0x8c3ab0dc, expect.any(Number), null]);
    // A stored text that is no fingerprint finds nothing, however it begins.
    expect(["8d3ab26f", "8D3AB26F", "8d3ab26fzz", "0x3ab26f", "", null].map(fingerprintNumber)).toEqual([0x8d3ab26f, null, null, null, null, null]);
  });

  it("ignores payee case and punctuation but not memo case", () => {
    const a = txnFingerprintKey("Checking", { date: "2024-01-01", amount: 5, payee: "Café, Noir", memo: "Lunch" });
    const b = txnFingerprintKey("checking", { date: "2024-01-01", amount: 5, payee: "CAFÉ NOIR", memo: "Lunch" });
    const c = txnFingerprintKey("Checking", { date: "2024-01-01", amount: 5, payee: "Café Noir", memo: "lunch" });
    expect(a).toBe(b);
    expect(a).not.toBe(c);
  });

  it("keeps the set of fingerprints when identical rows are reordered", () => {
    const rows = [
      { date: "2024-01-01", amount: -5, payee: "Bus" },
      { date: "2024-01-02", amount: -5, payee: "Bus" },
      { date: "2024-01-01", amount: -5, payee: "Bus" },
    ];
    const forward = assignFingerprints("Wallet", rows, txnFingerprintKey);
    const backward = assignFingerprints("Wallet", [...rows].reverse(), txnFingerprintKey);
    expect(new Set(backward)).toEqual(new Set(forward));
  });

  it("builds the investment key with ECMAScript number text", () => {
    const row = { date: "2024-03-01", action: "buy", security: "Acme Fund", symbol: "ACME", qty: 10, amount: 150000, fitid: "T1" };
    expect(invFingerprintKey("Brokerage", row)).toBe("brokerage|2024-03-01|buy|acmefund|acme|10|150000|T1");
    expect(assignFingerprints("Brokerage", [row], invFingerprintKey)).toEqual(["529a49c9"]);
    expect(invFingerprintKey("B", { date: "2024-03-01", action: "split", security: "X", qty: 1e-7 })).toBe(
      "b|2024-03-01|split|x||1e-7||",
    );
    expect(invFingerprintKey("B", { date: "2024-03-01", action: "buy", security: "X", qty: 0.5 })).toContain("|0.5|");
  });

  it("treats an absent payee as empty", () => {
    expect(normalizeFingerprintText(undefined)).toBe("");
    expect(normalizeFingerprintText(null)).toBe("");
  });
});
