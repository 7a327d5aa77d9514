// The transaction editor's form and what changes it: the form read from the row
// being edited (or a new one), the split panel, and the categories filled in
// from a payee's last transaction when a new transaction's payee is left. The
// editor of the register's rows stays in place between edits: its form starts
// again from each row it opens on, and is blank while it opens on none.
import { useState } from "react";
import { lastSplitsForPayee, listPayeeNames } from "../../books/payees";
import type { RegisterRow } from "../../books/register";
import { formatAmount } from "../../money/format";
import { useApp } from "../shell/context";
import { useAsync } from "../shell/useAsync";
import { formFromRow, formTotal, newForm, payDep, transferTarget, type EditorForm, type SplitLine } from "./editorForm";
import { useSplitLabel } from "./labels";

const emptyLine: SplitLine = { category: "", memo: "", amount: "" };

export function useEditorForm(accountId: number, txn: RegisterRow | undefined, isNew: boolean) {
  const { db, accounts, version } = useApp();
  const label = useSplitLabel();
  const account = accounts.find((a) => a.id === accountId);
  const currency = account?.currency ?? "USD";
  const startForm = () => (txn ? formFromRow(txn, label, currency) : newForm(isNew ? undefined : ""));
  const [form, setForm] = useState<EditorForm>(startForm);
  const [panel, setPanel] = useState(form.splits !== null);
  // The payee names as of the last change, read when the payee field is used: the new row under the
  // register does not read them again on every change made elsewhere, and an opened row's editor shows
  // without the read's answer coming in before its first frame.
  const [payeesAt, setPayeesAt] = useState<number | null>(null);
  const [formOf, setFormOf] = useState(txn?.id);
  if (formOf !== txn?.id) {
    // Opened on another row, or closed: a fresh form in this same render.
    const fresh = startForm();
    setFormOf(txn?.id);
    setForm(fresh);
    setPanel(fresh.splits !== null);
    setPayeesAt(null);
  }
  const payees = useAsync(() => (payeesAt === null ? undefined : listPayeeNames(db)), [db, payeesAt]) ?? [];
  const wantPayees = () => setPayeesAt(version);

  const set = (patch: Partial<EditorForm>) => setForm((f) => ({ ...f, ...patch }));
  const total = formTotal(form, currency);
  const target = transferTarget(form, accounts);
  const otherCurrency = target && account && target.currency !== account.currency ? target.currency : undefined;
  const lines = form.splits;

  /** Starts the next new transaction, dated as given; answers the fresh form. */
  const restart = (date?: string): EditorForm => {
    const fresh = newForm(date);
    setForm(fresh);
    setPanel(false);
    return fresh;
  };

  /** Puts `earlier` (with its panel) back, unless the form has changed since it became `fresh`. */
  const restoreUnlessChanged = (fresh: EditorForm, earlier: EditorForm, earlierPanel: boolean) => {
    setForm((f) => {
      if (f !== fresh) return f;
      setPanel(earlierPanel);
      return earlier;
    });
  };

  const togglePanel = () => {
    if (!lines) {
      const first: SplitLine = { category: form.category, memo: "", amount: total === 0 ? "" : formatAmount(total, currency) };
      set({ splits: [first, emptyLine] });
    }
    setPanel((p) => !p);
  };

  const removeSplit = () => {
    const only = lines && lines.length === 1 ? lines[0]!.category : "";
    set({ splits: null, category: only, ...payDep(total, currency) });
    setPanel(false);
  };

  const setLine = (i: number, patch: Partial<SplitLine>) =>
    set({ splits: (lines ?? []).map((l, j) => (j === i ? { ...l, ...patch } : l)) });
  const addLine = () => set({ splits: [...(lines ?? []), emptyLine] });
  const removeLine = (i: number) => set({ splits: (lines ?? []).filter((_, j) => j !== i) });

  const fillFromPayee = async () => {
    if (!isNew || form.payee.trim() === "") return;
    if (form.category !== "" || form.pay !== "" || form.dep !== "" || lines) return;
    const splits = await lastSplitsForPayee(db, form.payee);
    if (!splits || splits.length === 0) return;
    const sum = splits.reduce((s, x) => s + x.amount, 0);
    setForm((f) => ({
      ...f,
      category: splits.length === 1 ? label(splits[0]!) : "",
      ...payDep(sum, currency),
      splits:
        splits.length > 1
          ? splits.map((s) => ({ category: label(s), memo: s.memo ?? "", amount: formatAmount(s.amount, currency) }))
          : null,
    }));
    if (splits.length > 1) setPanel(true);
  };

  return {
    account, currency, form, set, panel, setPanel, payees, wantPayees, total, target, otherCurrency, lines,
    restart, restoreUnlessChanged, togglePanel, removeSplit, setLine, addLine, removeLine, fillFromPayee,
  };
}

export type EditorState = ReturnType<typeof useEditorForm>;
