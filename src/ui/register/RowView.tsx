// One row of the register as shown (not being edited). Memoised: a row whose
// data, category text and marks did not change is not rendered again when the
// register is (the loaded rows keep their identity across reloads when unchanged).
import { memo } from "react";
import type { RegisterRow } from "../../books/register";
import { splitCommaList } from "../../books/memoTags";
import { formatAmount } from "../../money/format";

export const RowView = memo(function RowView(props: {
  row: RegisterRow;
  /** The category cell's text. */
  category: string;
  currency: string;
  selected: boolean;
  future: boolean;
  /** Under the open editor, which stands for it meanwhile (to assistive technology too). */
  covered: boolean;
  /** Room kept below the row for the part of its editor that is taller than a row (the split panel). */
  below: number;
  /** The main button pressed on the row, at the time it went down, with the click's count (2: a double click's). */
  onPress: (row: RegisterRow, at: number, detail: number) => void;
  /** With the click's count: the second click of a double click says 2. */
  onClick: (row: RegisterRow, detail: number) => void;
  onDoubleClick: (row: RegisterRow) => void;
  onToggle: (row: RegisterRow) => void;
}) {
  const { row, currency } = props;
  const cls = `grid row${props.selected ? " sel" : ""}${props.future ? " future" : ""}`;
  return (
    <div
      className={cls}
      style={props.below > 0 ? { marginBottom: props.below } : undefined}
      aria-hidden={props.covered || undefined}
      onMouseDown={(e) => {
        if (e.button === 0) props.onPress(row, e.timeStamp, e.detail);
      }}
      onClick={(e) => props.onClick(row, e.detail)} onDoubleClick={() => props.onDoubleClick(row)}>
      <span>{row.date}</span>
      <span>{row.num ?? ""}</span>
      {/* The text columns are cut to the window's width; the whole text shows on hover. */}
      <span title={row.payee || undefined}>{row.payee ?? ""}</span>
      <span className={row.splits.length > 1 ? "muted" : undefined} title={props.category || undefined}>
        {props.category}
      </span>
      <span title={memoTitle(row) || undefined}>
        {row.memo ?? ""}
        {splitCommaList(row.tags).map((t) => (
          <i key={t} className="tag">{`#${t}`}</i>
        ))}
      </span>
      {/* An amount of billions is cut in a narrow window as well; its whole figure shows on hover. */}
      <AmountCell text={row.amount < 0 ? formatAmount(-row.amount, currency) : ""} />
      <AmountCell text={row.amount > 0 ? formatAmount(row.amount, currency) : ""} />
      <span
        className={`c clr st-${row.status}`}
        title={row.status === "R" ? "Reconciled" : "Click to toggle cleared"}
        // A double click on the mark is one press of it: its second click would turn the mark back, and the double
        // click would open the row's editor as well.
        onClick={(e) => {
          e.stopPropagation();
          if (e.detail <= 1) props.onToggle(row);
        }}
        onDoubleClick={(e) => e.stopPropagation()}
        // A press on the mark is the mark's alone, as its click is: it leaves the selection where it was.
        onMouseDown={(e) => e.stopPropagation()}
      >
        {row.status || "·"}
      </span>
      <AmountCell text={formatAmount(row.balance, currency)} neg={row.balance < 0} />
    </div>
  );
});

function AmountCell({ text, neg }: { text: string; neg?: boolean }) {
  return (
    <span className={neg ? "num r neg" : "num r"} title={text || undefined}>
      {text}
    </span>
  );
}

/** The memo cell's whole text: the memo and its tags as the cell shows them. */
function memoTitle(row: RegisterRow): string {
  return [row.memo ?? "", ...splitCommaList(row.tags).map((t) => `#${t}`)].filter(Boolean).join(" ");
}
