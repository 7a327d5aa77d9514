// Import rules: the case table shared with the back end's staging suite, and
// the rules editor's storage on both drivers.
import { afterEach, describe, expect, it, vi } from "vitest";
import cases from "../../backend/tests/data/rule_cases.json";
import { closeAll, openBooks } from "../testing/books";
import { driverKinds, type TestFile } from "../testing/drivers";
import type { ParsedTxn } from "./model";
import {
  applyRules, deleteRule, listRules, loadRules, nextRuleSort, normalizeRuleText, ruleNeedsText, saveRule, type LoadedRule,
} from "./rules";

// These suites drive real databases and a real back end on a shared machine.
vi.setConfig({ testTimeout: 60_000 });

describe("shared rule cases", () => {
  const rules: LoadedRule[] = cases.rules.map((r, i) => ({
    id: i + 1, sort: i, category_id: null, ...r,
  }));

  it.each(cases.normalize)("normalises $text", ({ text, normalized }) => {
    expect(normalizeRuleText(text)).toBe(normalized);
  });

  it.each(cases.rows.map((r, i) => [i, r] as const))("row %i", (_, row) => {
    const { rule, result, ...input } = row as typeof row & { result?: ParsedTxn };
    const txn = { date: "2024-01-01", amount: -100, ...input } as ParsedTxn;
    const applied = applyRules(rules, txn);
    if (rule === null) expect(applied).toBeNull();
    else expect(applied).toEqual({ ...txn, ...result });
  });
});

const files: TestFile[] = [];
afterEach(() => closeAll(files));

describe.each(driverKinds)("stored rules on $name", (kind) => {
  it("saves trimmed values, lists by sort then id, loads category paths and deletes", async () => {
    const { db } = await openBooks(kind, files);
    await db.exec("INSERT INTO categories (id, name) VALUES (1, 'Auto'); INSERT INTO categories (id, name, parent_id) VALUES (2, 'Fuel', 1);");
    const a = await saveRule(db, { match: "equals", pattern: "  Shell ", rename: "  ", category_id: 2, tags: " car ", sort: 1 });
    const b = await saveRule(db, { match: "contains", pattern: "coffee" });
    expect(await listRules(db)).toEqual([
      { id: b, match: "contains", pattern: "coffee", rename: null, category_id: null, tags: null, sort: 0 },
      { id: a, match: "equals", pattern: "Shell", rename: null, category_id: 2, tags: "car", sort: 1 },
    ]);
    expect(await saveRule(db, { id: b, match: "starts", pattern: "cof", rename: "Coffee", sort: 2 })).toBe(b);
    expect((await loadRules(db)).map((r) => [r.pattern, r.rename, r.category])).toEqual([
      ["Shell", null, "Auto:Fuel"], ["cof", "Coffee", null],
    ]);
    await expect(saveRule(db, { match: "contains", pattern: "  " })).rejects.toThrow(ruleNeedsText);
    await deleteRule(db, a);
    expect((await listRules(db)).map((r) => r.id)).toEqual([b]);
  });

  it("gives a new rule a sort past every stored one, also after deletions", async () => {
    const { db } = await openBooks(kind, files);
    expect(await nextRuleSort(db)).toBe(0);
    const ids = [];
    for (const pattern of ["a", "b", "c", "d"]) ids.push(await saveRule(db, { match: "contains", pattern, sort: await nextRuleSort(db) }));
    await deleteRule(db, ids[0]!);
    await deleteRule(db, ids[1]!);
    // Two rules are left (sorts 2 and 3): a sort from their count would list the new rule between them.
    const added = await saveRule(db, { match: "contains", pattern: "e", sort: await nextRuleSort(db) });
    expect((await listRules(db)).map((r) => r.id)).toEqual([ids[2], ids[3], added]);
  });
});
