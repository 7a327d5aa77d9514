// Under a refused row (a transaction, an entry row's rate, rule or budget): why, and what was typed after the
// refusal and held back from the row.
import type { Refusal } from "./editorForm";
import { heldText } from "./refusedRow";

export function RefusalLine({ refusal }: { refusal: Refusal }) {
  const held = heldText(refusal.held);
  return (
    <div className="refusal">
      {refusal.message}
      {held !== "" && <span className="held">{` · Typed after this, not entered: ${held}`}</span>}
    </div>
  );
}

/** The refusal line as a table row under an entry row of `span` columns; nothing while there is none. */
export function RefusalTableRow({ refusal, span }: { refusal: Refusal | null; span: number }) {
  if (!refusal) return null;
  return (
    <tr>
      <td colSpan={span}>
        <RefusalLine refusal={refusal} />
      </td>
    </tr>
  );
}
