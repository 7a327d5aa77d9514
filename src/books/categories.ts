// The category tree: paths written "Parent:Child", levels matched without
// regard to ASCII case, and the income flag that a new top level takes from the
// caller or from its first word and that levels beneath inherit.
import type { DbHandle } from "../core/db/db";

export interface Category {
  id: number;
  name: string;
  parent_id: number | null;
  is_income: number;
  path: string;
}

/** A rename may not make a name that reads as a path of its own. */
export const categoryNameHasSeparator = "A category name cannot hold “:”, which separates the levels of a path";

export async function listCategories(db: DbHandle): Promise<Category[]> {
  const rows = await db.query<Omit<Category, "path">>("SELECT * FROM categories");
  const byId = new Map(rows.map((r) => [r.id, r]));
  const paths = new Map<number, string>();
  const pathOf = (id: number, seen: Set<number>): string => {
    const known = paths.get(id);
    if (known !== undefined) return known;
    const row = byId.get(id)!;
    const parent = row.parent_id === null ? undefined : byId.get(row.parent_id);
    // A missing parent (or a loop) leaves the category at the top of its own path.
    const path = parent && !seen.has(parent.id) ? `${pathOf(parent.id, seen.add(id))}:${row.name}` : row.name;
    paths.set(id, path);
    return path;
  };
  const out = rows.map((r) => ({ ...r, path: pathOf(r.id, new Set()) }));
  return out.sort((a, b) => a.path.localeCompare(b.path));
}

const incomeWord = /^(income|salary|wages)(?![A-Za-z0-9_])/i;

/** The id of the path's last level, creating missing levels. */
export function ensureCategoryPath(db: DbHandle, path: string, isIncome?: boolean): Promise<number> {
  const levels = path
    .split(":")
    .map((s) => s.trim())
    .filter((s) => s !== "");
  if (levels.length === 0) return Promise.reject(new Error("Empty category"));
  return db.tx(async (t) => {
    let parent: number | null = null;
    let income = isIncome ?? incomeWord.test(levels[0]!);
    for (const name of levels) {
      const found: { id: number; is_income: number } | undefined = await t.get(
        "SELECT id, is_income FROM categories WHERE COALESCE(parent_id, 0) = ? AND name = ? COLLATE NOCASE",
        [parent ?? 0, name],
      );
      if (found) {
        parent = found.id;
        income = found.is_income === 1;
      } else {
        parent = await t.insert("INSERT INTO categories (name, parent_id, is_income) VALUES (?,?,?)", [
          name, parent, income ? 1 : 0,
        ]);
      }
    }
    return parent!;
  });
}

export async function renameCategory(db: DbHandle, id: number, name: string): Promise<void> {
  const trimmed = name.trim();
  // A name holding the separator would read as a deeper path everywhere a path is typed or shown, beside the real one.
  if (trimmed.includes(":")) throw new Error(categoryNameHasSeparator);
  if (trimmed === "") throw new Error("Empty category");
  await db.run("UPDATE categories SET name = ? WHERE id = ?", [trimmed, id]);
}

/** How many levels stand above each category: its parents as the rows have them, not the colons of its path. */
export function categoryDepths(cats: ReadonlyArray<Pick<Category, "id" | "parent_id">>): Map<number, number> {
  const byId = new Map(cats.map((c) => [c.id, c]));
  const depths = new Map<number, number>();
  const depthOf = (id: number, seen: Set<number>): number => {
    const known = depths.get(id);
    if (known !== undefined) return known;
    const row = byId.get(id)!;
    const parent = row.parent_id === null ? undefined : byId.get(row.parent_id);
    // As in listCategories: a missing parent (or a loop) leaves the category at the top.
    const depth = parent && !seen.has(parent.id) ? depthOf(parent.id, seen.add(id)) + 1 : 0;
    depths.set(id, depth);
    return depth;
  };
  for (const c of cats) depthOf(c.id, new Set());
  return depths;
}

/**
 * Removes the category and all beneath it; their transactions become uncategorised, and so do the lines of a split
 * bill that named one (a bill holding a gone category's id could never be entered, and a category made later could
 * take the id).
 */
export function deleteCategory(db: DbHandle, id: number): Promise<void> {
  return db.tx(async (t) => {
    const rows = await t.query<{ id: number }>(
      "WITH RECURSIVE t(id) AS (SELECT ? UNION ALL SELECT c.id FROM categories c JOIN t ON c.parent_id = t.id) SELECT id FROM t",
      [id],
    );
    const gone = new Set(rows.map((r) => r.id));
    const ids = JSON.stringify([...gone]);
    for (const table of ["splits", "transactions", "recurring", "inv_txns"])
      await t.run(`UPDATE ${table} SET category_id = NULL WHERE category_id IN (SELECT value FROM json_each(?))`, [ids]);
    for (const bill of await t.query<{ id: number; splits: string }>("SELECT id, splits FROM recurring WHERE splits IS NOT NULL")) {
      const lines = billLinesWithout(bill.splits, gone);
      if (lines !== null) await t.run("UPDATE recurring SET splits = ? WHERE id = ?", [lines, bill.id]);
    }
    await t.run("DELETE FROM categories WHERE id = ?", [id]);
  });
}

/** A split bill's stored lines with the categories of `gone` made uncategorised, or null when none names one. */
function billLinesWithout(text: string, gone: ReadonlySet<number>): string | null {
  let lines: unknown;
  try {
    lines = JSON.parse(text);
  } catch {
    return null;
  }
  if (!Array.isArray(lines)) return null;
  let changed = false;
  const out = lines.map((line: unknown) => {
    if (typeof line !== "object" || line === null) return line;
    const categoryId = (line as { categoryId?: unknown }).categoryId;
    if (typeof categoryId !== "number" || !gone.has(categoryId)) return line;
    changed = true;
    return { ...line, categoryId: null };
  });
  return changed ? JSON.stringify(out) : null;
}
