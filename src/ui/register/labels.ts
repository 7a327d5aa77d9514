// How the register names a split and fills its category cell.
import { useCallback } from "react";
import type { RegisterRow } from "../../books/register";
import type { SplitRow } from "../../books/splits";
import { useApp } from "../shell/context";

export type SplitLabel = (split: Pick<SplitRow, "category_id" | "transfer_account_id">) => string;

export function splitLabelWith(acctName: Map<number, string>, catPath: Map<number, string>): SplitLabel {
  return (s) => {
    if (s.transfer_account_id !== null) return `[${acctName.get(s.transfer_account_id) ?? "?"}]`;
    if (s.category_id !== null) return catPath.get(s.category_id) ?? "";
    return "";
  };
}

export function useSplitLabel(): SplitLabel {
  const { acctName, catPath } = useApp();
  // eslint-disable-next-line react-hooks/exhaustive-deps
  return useCallback(splitLabelWith(acctName, catPath), [acctName, catPath]);
}

export function categoryCellText(row: RegisterRow, label: SplitLabel): string {
  if (row.splits.length > 1) return "— Split —";
  const first = row.splits[0];
  if (row.inv_id !== null && (first === undefined || first.category_id === null))
    return first?.memo || "Investment";
  return first ? label(first) : "";
}
