// The split lines of a transaction being typed: category, memo and amount per
// line, a line added or removed, the total, and the split removed as a whole.
// While the lines do not add up to the amount typed before splitting, the panel
// says what is left to assign, and a save is refused until they do.
// The focus stays with the lines: "+ Line" hands it to the new line's category,
// a line's ✕ to the ✕ of the line that takes its place (else the one above, else
// "+ Line"), so what is typed next goes into the panel.
import { useLayoutEffect, useRef, type MouseEvent } from "react";
import { Money } from "../shell/pieces";
import { pressQuietMs, useOnePress } from "../shell/useOnePress";
import { leftToAssign } from "./editorForm";
import { SuggestInput } from "../shell/SuggestInput";
import type { EditorState } from "./useEditorForm";

export function SplitPanel({ editor, catOptions }: { editor: EditorState; catOptions: readonly string[] }) {
  const { lines, total, currency } = editor;
  const box = useRef<HTMLDivElement>(null);
  const focusNext = useRef<((panel: HTMLElement) => HTMLElement | null | undefined) | null>(null);
  // The ✕ of the line below slides under the pointer and takes the focus: a double click or Enter Enter takes one line.
  const press = useOnePress(pressQuietMs);
  useLayoutEffect(() => {
    const pick = focusNext.current;
    focusNext.current = null;
    if (pick && box.current) pick(box.current)?.focus();
  }, [lines]);
  if (!lines) return null;
  const addLine = (e: MouseEvent) => press(e, `add to ${lines.length}`, () => {
    const n = lines.length + 1;
    focusNext.current = (panel) => panel.querySelector<HTMLElement>(`input[aria-label="Split ${n} category"]`);
    editor.addLine();
  });
  const removeLine = (e: MouseEvent, i: number) => press(e, `remove ${i}`, () => {
    focusNext.current = (panel) => {
      const crosses = [...panel.querySelectorAll<HTMLElement>(".split-row:not(.head) > button")];
      return crosses[i] ?? crosses[i - 1] ?? panel.querySelector<HTMLElement>(".row-flex > button");
    };
    editor.removeLine(i);
  });
  const left = leftToAssign(editor.form, currency);
  return (
    <div className="splits" ref={box}>
      <div className="split-row head">
        <span>Category</span>
        <span>Memo</span>
        <span className="r">Amount (− out / + in)</span>
        <span />
      </div>
      {lines.map((l, i) => (
        <div className="split-row" key={i}>
          <SuggestInput label={`Split ${i + 1} category`} options={catOptions} value={l.category} onChange={(category) => editor.setLine(i, { category })} />
          <input aria-label={`Split ${i + 1} memo`} value={l.memo} onChange={(e) => editor.setLine(i, { memo: e.target.value })} />
          <input aria-label={`Split ${i + 1} amount`} className="r" value={l.amount} onChange={(e) => editor.setLine(i, { amount: e.target.value })} />
          <button type="button" className="ghost small" onClick={(e) => removeLine(e, i)}>
            ✕
          </button>
        </div>
      ))}
      {left !== undefined && (
        <div className="split-left">
          Left to assign <Money v={left} cur={currency} />
        </div>
      )}
      <div className="row-flex">
        <button type="button" className="small" onClick={addLine}>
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
