// Import rules: when an imported cash row's payee matches a rule, the first
// such rule may rename the payee, give the row a category (only when the file
// gave it none) and add tags. The rules editor stores them here; the preview
// applies them; the back end's staged import applies the same matching (both
// suites read backend/tests/data/rule_cases.json). No React.
import type { DbHandle } from "../core/db/db";
import { listCategories } from "../books/categories";
import { splitCommaList } from "../books/memoTags";
import type { ParsedTxn } from "./model";

export type RuleMatch = "contains" | "starts" | "equals";

export interface Rule {
  id?: number | undefined;
  match: RuleMatch | string;
  pattern: string;
  rename?: string | null | undefined;
  category_id?: number | null | undefined;
  tags?: string | null | undefined;
  sort?: number | undefined;
}

/** A row of the rules table. */
export interface StoredRule {
  id: number;
  match: string;
  pattern: string;
  rename: string | null;
  category_id: number | null;
  tags: string | null;
  sort: number;
}

export interface LoadedRule extends StoredRule {
  /** The path of category_id, or null. */
  category: string | null;
}

export const ruleNeedsText = "A rule needs some text to match";

export function listRules(db: DbHandle): Promise<StoredRule[]> {
  return db.query<StoredRule>("SELECT * FROM rules ORDER BY sort, id");
}

function blankToNull(text: string | null | undefined): string | null {
  const t = text?.trim();
  return t ? t : null;
}

export async function saveRule(db: DbHandle, rule: Rule): Promise<number> {
  if (rule.pattern.trim() === "") throw new Error(ruleNeedsText);
  const values = [
    rule.match, rule.pattern.trim(), blankToNull(rule.rename), rule.category_id ?? null, blankToNull(rule.tags),
    rule.sort ?? 0,
  ];
  if (rule.id !== undefined) {
    await db.run("UPDATE rules SET match=?, pattern=?, rename=?, category_id=?, tags=?, sort=? WHERE id=?", [
      ...values, rule.id,
    ]);
    return rule.id;
  }
  return db.insert("INSERT INTO rules (match, pattern, rename, category_id, tags, sort) VALUES (?,?,?,?,?,?)", values);
}

/** The sort that puts a new rule after every stored one, whatever deletions left gaps or duplicates. */
export async function nextRuleSort(db: DbHandle): Promise<number> {
  const row = await db.get<{ next: number }>("SELECT COALESCE(MAX(sort), -1) + 1 AS next FROM rules");
  return row?.next ?? 0;
}

export async function deleteRule(db: DbHandle, id: number): Promise<void> {
  await db.run("DELETE FROM rules WHERE id = ?", [id]);
}

export async function loadRules(db: DbHandle): Promise<LoadedRule[]> {
  const rules = await listRules(db);
  if (rules.length === 0) return [];
  const paths = new Map((await listCategories(db)).map((c) => [c.id, c.path]));
  return rules.map((r) => ({ ...r, category: r.category_id === null ? null : paths.get(r.category_id) ?? null }));
}

export function normalizeRuleText(text: string): string {
  return text.toLowerCase().replace(/\s+/g, " ").trim();
}

export function ruleMatches(rule: Pick<Rule, "match" | "pattern">, payee: string): boolean {
  const p = normalizeRuleText(payee);
  const pattern = normalizeRuleText(rule.pattern);
  if (rule.match === "equals") return p === pattern;
  if (rule.match === "starts") return p.startsWith(pattern);
  return p.includes(pattern);
}

/** The row as the first matching rule changes it, or null when it has no payee or no rule matches. */
export function applyRules(rules: readonly LoadedRule[], row: ParsedTxn): ParsedTxn | null {
  if (row.payee === undefined || row.payee === "") return null;
  const rule = rules.find((r) => ruleMatches(r, row.payee!));
  if (!rule) return null;
  const out: ParsedTxn = { ...row };
  if (rule.rename) out.payee = rule.rename;
  if (rule.category && !row.category && row.transfer === undefined && !(row.splits && row.splits.length > 0))
    out.category = rule.category;
  if (rule.tags) {
    const tags = [...(row.tags ?? [])];
    for (const tag of splitCommaList(rule.tags)) if (!tags.includes(tag)) tags.push(tag);
    if (tags.length > 0) out.tags = tags;
  }
  return out;
}
