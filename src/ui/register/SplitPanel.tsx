// The split lines of a transaction being typed: category, memo and amount per
// line, a line added or removed, the total, and the split removed as a whole.
import { Money } from "../shell/pieces";
import type { EditorState } from "./useEditorForm";

export function SplitPanel({ editor, catList }: { editor: EditorState; catList: string }) {
  const { lines, total, currency } = editor;
  if (!lines) return null;
  return (
    <div className="splits">
      <div className="split-row head">
        <span>Category</span>
        <span>Memo</span>
        <span className="r">Amount (− out / + in)</span>
        <span />
      </div>
      {lines.map((l, i) => (
        <div className="split-row" key={i}>
          <input aria-label={`Split ${i + 1} category`} list={catList} value={l.category} onChange={(e) => editor.setLine(i, { category: e.target.value })} />
          <input aria-label={`Split ${i + 1} memo`} value={l.memo} onChange={(e) => editor.setLine(i, { memo: e.target.value })} />
          <input aria-label={`Split ${i + 1} amount`} className="r" value={l.amount} onChange={(e) => editor.setLine(i, { amount: e.target.value })} />
          <button type="button" className="ghost small" onClick={() => editor.removeLine(i)}>
            ✕
          </button>
        </div>
      ))}
      <div className="row-flex">
        <button type="button" className="small" onClick={editor.addLine}>
          + Line
        </button>
        <span>
          Total <Money v={total} cur={currency} />
        </span>
        <button type="button" className="small" onClick={editor.removeSplit}>
          Remove split
        </button>
      </div>
    </div>
  );
}
