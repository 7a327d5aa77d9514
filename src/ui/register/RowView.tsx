// One row of the register as shown (not being edited).
import type { RegisterRow } from "../../books/register";
import { splitCommaList } from "../../books/memoTags";
import { formatAmount } from "../../money/format";
import { categoryCellText, type SplitLabel } from "./labels";

export function RowView(props: {
  row: RegisterRow;
  label: SplitLabel;
  currency: string;
  selected: boolean;
  future: boolean;
  onClick: () => void;
  onDoubleClick: () => void;
  onToggle: () => void;
}) {
  const { row, currency } = props;
  const cls = `grid row${props.selected ? " sel" : ""}${props.future ? " future" : ""}`;
  return (
    <div className={cls} onClick={props.onClick} onDoubleClick={props.onDoubleClick}>
      <span>{row.date}</span>
      <span>{row.num ?? ""}</span>
      <span>{row.payee ?? ""}</span>
      <span className={row.splits.length > 1 ? "muted" : undefined}>{categoryCellText(row, props.label)}</span>
      <span>
        {row.memo ?? ""}
        {splitCommaList(row.tags).map((t) => (
          <i key={t} className="tag">{`#${t}`}</i>
        ))}
      </span>
      <span className="num r">{row.amount < 0 ? formatAmount(-row.amount, currency) : ""}</span>
      <span className="num r">{row.amount > 0 ? formatAmount(row.amount, currency) : ""}</span>
      <span
        className={`c clr st-${row.status}`}
        title={row.status === "R" ? "Reconciled" : "Click to toggle cleared"}
        onClick={(e) => {
          e.stopPropagation();
          props.onToggle();
        }}
      >
        {row.status || "·"}
      </span>
      <span className={row.balance < 0 ? "num r neg" : "num r"}>{formatAmount(row.balance, currency)}</span>
    </div>
  );
}
