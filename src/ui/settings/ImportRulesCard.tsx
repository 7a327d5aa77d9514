// The import rules editor, a card of the settings screen: the stored rules in
// the order the importers try them, and an entry row that adds one at the end.
import { useState, type KeyboardEvent } from "react";
import { deleteRule, listRules, nextRuleSort, ruleNeedsText, saveRule, type RuleMatch } from "../../import/rules";
import { stillThere } from "../shell/gone";
import { useApp } from "../shell/context";
import { useAsync } from "../shell/useAsync";
import { useEntryRow } from "../shell/useEntryRow";
import { RefusalTableRow } from "../register/RefusalLine";
import { useOnePress } from "../shell/useOnePress";

/** The match kinds in the order the editor offers them, with their labels. */
export const ruleMatchLabels: Readonly<Record<RuleMatch, string>> = {
  contains: "contains",
  starts: "starts with",
  equals: "is exactly",
};

interface RuleForm {
  match: RuleMatch;
  pattern: string;
  rename: string;
  categoryId: number | null;
  tags: string;
}

const emptyForm: RuleForm = { match: "contains", pattern: "", rename: "", categoryId: null, tags: "" };

export function ImportRulesCard() {
  const { db, version, act, cats, catPath } = useApp();
  const rules = useAsync(() => listRules(db), [db, version]) ?? [];
  const [form, setForm] = useState(emptyForm);
  const set = (changes: Partial<RuleForm>) => setForm((f) => ({ ...f, ...changes }));

  const press = useOnePress(0, true);
  const add = useEntryRow({
    typed: form, cleared: emptyForm, set: setForm,
    empty: (f) => f.pattern === "" && f.rename === "" && f.categoryId === null && f.tags === "",
    fault: (f) => (f.pattern.trim() === "" ? { message: ruleNeedsText, field: "Rule text" } : undefined),
    add: async (t, typed) => {
      // After the largest stored sort, not the count: deletions leave gaps that a count would fall into.
      const sort = await nextRuleSort(t);
      await saveRule(t, {
        // The category chosen may have gone with an undo since: the select shows "(none)", and so the rule has none.
        match: typed.match, pattern: typed.pattern, rename: typed.rename, category_id: stillThere(typed.categoryId ?? undefined, cats, undefined) ?? null, tags: typed.tags,
        sort,
      });
    },
    label: "Add rule",
  });

  // Return in the entry row's text fields adds the rule, as the button does.
  const addOnEnter = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key !== "Enter" || e.shiftKey) return;
    e.preventDefault();
    add.press();
  };

  return (
    <section className="card">
      <h2>Import rules</h2>
      <p className="small muted">
        When an imported transaction's payee matches, rename the payee, set a category (only if the file didn't have
        one) and add tags. The first matching rule wins.
      </p>
      <table className="table compact entry rules">
        <thead>
          <tr>
            <th>If payee</th>
            <th>Text</th>
            <th>Rename to</th>
            <th>Category</th>
            <th>Tags</th>
            <th />
          </tr>
        </thead>
        <tbody>
          {rules.map((r, i) => (
            <tr key={r.id}>
              <td>{ruleMatchLabels[r.match as RuleMatch] ?? r.match}</td>
              <td>
                <code>{r.pattern}</code>
              </td>
              <td>{r.rename}</td>
              <td>{r.category_id === null ? "" : catPath.get(r.category_id) ?? ""}</td>
              <td>{r.tags}</td>
              <td>
                <button
                  type="button"
                  className="ghost small"
                  aria-label={`Delete rule ${r.pattern}`}
                  onClick={(e) => press(e, `delete ${i}`, () => act((t) => deleteRule(t, r.id), "Delete rule"))}
                >
                  Delete
                </button>
              </td>
            </tr>
          ))}
          <tr {...add.rowProps}>
            <td>
              <select aria-label="If payee" value={form.match} onChange={(e) => set({ match: e.target.value as RuleMatch })}>
                {Object.entries(ruleMatchLabels).map(([kind, label]) => (
                  <option key={kind} value={kind}>
                    {label}
                  </option>
                ))}
              </select>
            </td>
            <td>
              <input onKeyDown={addOnEnter} aria-label="Rule text" placeholder="e.g. AMZN" value={form.pattern} onChange={(e) => set({ pattern: e.target.value })} />
            </td>
            <td>
              <input onKeyDown={addOnEnter} aria-label="Rename to" placeholder="(optional)" value={form.rename} onChange={(e) => set({ rename: e.target.value })} />
            </td>
            <td>
              <select
                aria-label="Rule category"
                value={form.categoryId ?? ""}
                onChange={(e) => set({ categoryId: e.target.value === "" ? null : Number(e.target.value) })}
              >
                <option value="">(none)</option>
                {cats.map((c) => (
                  <option key={c.id} value={c.id}>
                    {c.path}
                  </option>
                ))}
              </select>
            </td>
            <td>
              <input onKeyDown={addOnEnter} aria-label="Rule tags" placeholder="tag, tag" value={form.tags} onChange={(e) => set({ tags: e.target.value })} />
            </td>
            <td>
              <button type="button" className="primary small" onClick={add.press}>
                Add rule
              </button>
            </td>
          </tr>
          <RefusalTableRow refusal={add.refusal} span={6} />
        </tbody>
      </table>
    </section>
  );
}
