// The categories screen: the tree in path order with how many rows name each
// category directly, and adding, renaming and deleting categories.
import { useLayoutEffect, useRef, useState, type MouseEvent } from "react";
import { flushSync } from "react-dom";
import { categoryDepths, deleteCategory, ensureCategoryPath, renameCategory, type Category } from "../../books/categories";
import { useApp } from "../shell/context";
import { useAsync } from "../shell/useAsync";
import { quietForAMoment, useOnePress } from "../shell/useOnePress";
import { formatCount } from "../../money/count";

const usageSql = "SELECT category_id, COUNT(*) AS n FROM all_splits WHERE category_id IS NOT NULL GROUP BY category_id";

export function CategoriesPage() {
  const { db, version, act, cats } = useApp();
  const usage = useAsync(async () => {
    const rows = await db.query<{ category_id: number; n: number }>(usageSql);
    return new Map(rows.map((r) => [r.category_id, r.n]));
  }, [db, version]);
  const [text, setText] = useState("");
  const [renaming, setRenaming] = useState<number | null>(null);
  const depths = categoryDepths(cats);
  const press = useOnePress(0, true);

  // The field is emptied as the press is taken, not when the save is done: the next category typed straight after
  // Enter goes into an empty field instead of being run into this one ("Auto:ParkingAuto:Fuel") or wiped by the
  // clearing. A refused path is said in the notice and the field stays empty, as it always did.
  const add = () => {
    const path = text;
    if (path.trim() === "") return;
    flushSync(() => setText(""));
    void act((t) => ensureCategoryPath(t, path), "Change");
  };

  return (
    <div className="page">
      <div className="page-head">
        <div>
          <h1>Categories</h1>
          <div className="sub">Use “Parent:Child” to nest. Top-level “Income” categories count as income.</div>
        </div>
        <div className="tools">
          <input
            aria-label="New category"
            placeholder="New category, e.g. Auto:Parking"
            value={text}
            onChange={(e) => setText(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === "Enter") add();
            }}
          />
          <button type="button" className="primary" disabled={text.trim() === ""} onClick={add}>
            Add
          </button>
        </div>
      </div>
      <div className="scroll">
        <table className="table compact">
          <thead>
            <tr>
              <th>Category</th>
              <th>Type</th>
              <th className="r">Transactions</th>
              <th />
            </tr>
          </thead>
          <tbody>
            {cats.map((c, i) => (
              <CategoryRow
                key={c.id}
                cat={c}
                depth={depths.get(c.id) ?? 0}
                count={usage?.get(c.id) ?? 0}
                renaming={renaming === c.id}
                onRename={(on) => setRenaming(on ? c.id : null)}
                onStore={(name) => void act((t) => renameCategory(t, c.id, name), "Change")}
                onDelete={(e) => press(e, `delete ${i}`, () => act((t) => deleteCategory(t, c.id), "Change"))}
              />
            ))}
          </tbody>
        </table>
      </div>
    </div>
  );
}

function CategoryRow(props: {
  cat: Category;
  depth: number;
  count: number;
  renaming: boolean;
  onRename: (on: boolean) => void;
  onStore: (name: string) => void;
  onDelete: (e: MouseEvent) => void;
}) {
  const { cat: c } = props;
  const renameButton = useRef<HTMLButtonElement>(null);
  const keyedOut = useRef(false);
  // Left from the keyboard, the field goes with the focus: it comes back to the row's Rename, which the row keeps
  // wherever the new name sorts, quiet for a moment so that the Enter that stored the name, pressed twice, does not
  // open the field again.
  const leave = (store?: string) => {
    keyedOut.current = true;
    if (store !== undefined) props.onStore(store);
    props.onRename(false);
  };
  useLayoutEffect(() => {
    if (props.renaming || !keyedOut.current) return;
    keyedOut.current = false;
    const button = renameButton.current;
    const at = document.activeElement;
    if (!button || (at !== null && at !== document.body)) return;
    button.focus();
    quietForAMoment(button);
  }, [props.renaming]);
  return (
    <tr>
      <td style={{ paddingLeft: 8 + 18 * props.depth }} onDoubleClick={() => props.onRename(true)}>
        {props.renaming ? (
          <input
            autoFocus
            aria-label={`New name of ${c.path}`}
            defaultValue={c.name}
            onKeyDown={(e) => {
              if (e.key === "Enter") leave(e.currentTarget.value);
              else if (e.key === "Escape") leave();
            }}
          />
        ) : (
          c.name
        )}
      </td>
      <td className={c.is_income ? undefined : "muted"}>{c.is_income ? "Income" : "Expense"}</td>
      <td className="r num">{formatCount(props.count)}</td>
      <td className="nowrap">
        <button ref={renameButton} type="button" className="ghost small" onClick={() => props.onRename(true)}>
          Rename
        </button>
        <button type="button" className="ghost small" title="Transactions become uncategorized" onClick={props.onDelete}>
          Delete
        </button>
      </td>
    </tr>
  );
}
