// The transaction editor's form and what changes it: the form read from the row
// being edited (or a new one), the split panel, and the categories filled in
// from a payee's last transaction when a new transaction's payee is left. The
// editor of the register's rows stays in place between edits: its form starts
// again from each row it opens on, and is blank while it opens on none.
// A fill is read from the database while the user types on: it lands only in the
// row it was asked for, only while that row still holds its payee, and only on
// fields still blank; Enter waits for it, so a row is never saved half-filled.
// A payee corrected takes back what the earlier payee's fill wrote and the user
// left alone.
import { useRef, useState } from "react";
import { lastSplitsForPayeeIn, listPayeeNames } from "../../books/payees";
import type { RegisterRow } from "../../books/register";
import { formatAmount } from "../../money/format";
import { useApp } from "../shell/context";
import { useAsync } from "../shell/useAsync";
import {
  canFill, formFromRow, withoutFill, formTotal, newForm, payDep, payeeFill, transferTarget, withFill, withoutStaleFill, type EditorForm,
  type Fault, type PayeeFill, type SplitLine,
} from "./editorForm";
import { typedOn, withHeldKey } from "./refusedRow";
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
  // The new row's count of fresh starts, and the fill last asked for in it: a fill asked for a row
  // already saved or cleared has nowhere to land.
  const started = useRef(0);
  const lastFresh = useRef<EditorForm | null>(null);
  const asked = useRef<{ row: number; payee: string; fill: Promise<PayeeFill | undefined> } | null>(null);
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
    started.current += 1;
    const fresh = newForm(date);
    lastFresh.current = fresh;
    setForm(fresh);
    setPanel(false);
    return fresh;
  };

  /**
   * Puts `refused` (with its panel) back after its save failed, saying why; what was typed into the next row since it
   * started as `fresh` is held under it, not dropped.
   */
  const restoreRefused = (fresh: EditorForm, refused: EditorForm, refusedPanel: boolean, fault: Fault) => {
    // Typed on in that next row only: a row started since was the user's own, saved or not.
    const on = (now: EditorForm) => (lastFresh.current === fresh ? typedOn(now, fresh) : []);
    setForm((now) => ({ ...refused, refusal: { ...fault, held: [...(refused.refusal?.held ?? []), ...on(now)] } }));
    setPanel(refusedPanel);
  };

  /** Marks the form refused, keeping what was held after an earlier refusal; the field at fault's lines are shown. */
  const refuse = (fault: Fault) => {
    set({ refusal: { ...fault, held: form.refusal?.held ?? [] } });
    if (fault.field.startsWith("Split ")) setPanel(true);
  };

  /** A key held back from the refused row, added to what is shown as typed after the refusal. */
  const holdKey = (key: string) =>
    setForm((f) => (f.refusal ? { ...f, refusal: { ...f.refusal, held: withHeldKey(f.refusal.held, key) } } : f));

  const togglePanel = () => {
    if (!lines) {
      const first: SplitLine = { category: form.category, memo: "", amount: total === 0 ? "" : formatAmount(total, currency) };
      // The amount typed before splitting is what the lines must come to.
      set({ splits: [first, emptyLine], amountTyped: total !== 0 });
    }
    setPanel((p) => !p);
  };

  const removeSplit = () => {
    const only = lines && lines.length === 1 ? lines[0]!.category : "";
    set({ splits: null, category: only, amountTyped: false, ...(form.amountTyped ? {} : payDep(total, currency)) });
    setPanel(false);
  };

  const setLine = (i: number, patch: Partial<SplitLine>) =>
    set({ splits: (lines ?? []).map((l, j) => (j === i ? { ...l, ...patch } : l)) });
  const addLine = () => set({ splits: [...(lines ?? []), emptyLine] });
  /** An amount typed into Payment or Deposit: over lines it is the row's amount, which the lines must come to. */
  const typeAmount = (patch: { pay: string; dep: string }) => {
    if (!lines) return set(patch);
    set({ ...patch, amountTyped: true });
    setPanel(true);
  };
  const removeLine = (i: number) => set({ splits: (lines ?? []).filter((_, j) => j !== i) });

  /** Asks for the payee's fill (the payee as `typed`, when just taken from its suggestions). */
  const fillFromPayee = (typed?: string) => {
    if (!isNew) return;
    const now = typed === undefined ? form : { ...form, payee: typed };
    const payee = now.payee.trim();
    const left = withoutStaleFill(now);
    if (left !== now) {
      setForm(withoutStaleFill);
      setPanel(left.splits !== null && panel);
    }
    if (payee === "" || !canFill(left)) return;
    const row = started.current;
    const fill = lastSplitsForPayeeIn(db, payee, accountId).then(
      (splits) => (splits && splits.length > 0 ? payeeFill(payee, splits, label, currency) : undefined),
      () => undefined,
    );
    asked.current = { row, payee, fill };
    void fill.then((found) => {
      if (started.current !== row) return;
      setForm((f) => {
        const next = withFill(f, found);
        if (next !== f) setPanel(next.splits !== null);
        return next;
      });
    });
  };

  /** `f` with the fill asked for its payee in this row, once that has come: what Enter saves. */
  const filledForm = async (f: EditorForm): Promise<EditorForm> => {
    const a = asked.current;
    const left = withoutStaleFill(f);
    if (!a || a.row !== started.current || a.payee !== f.payee.trim()) return left;
    return withFill(left, await a.fill);
  };

  /**
   * Ctrl+Z in the field labelled `label` that a payee's fill wrote, left as the fill wrote it: the fill is the field's
   * last change, so it is taken back (all of it), not the books' last step. Answers whether it was.
   */
  const takeBackFill = (label: string): boolean => {
    const f = form.filled;
    const field = ({ Category: "category", Payment: "pay", Deposit: "dep" } as const)[label as "Category"];
    if (!f || f.payee !== form.payee.trim() || field === undefined || f[field] === undefined || form[field] !== f[field]) return false;
    const back = { ...withoutFill(form), declined: f.payee };
    setForm(back);
    setPanel(back.splits !== null && panel);
    return true;
  };

  /** A character typed on the split button of lines a fill put there: a category typed over the fill replaces it. */
  const typeOverSplitFill = (ch: string): boolean => {
    if (!lines || lines !== form.filled?.splits) return false;
    set({ splits: null, category: ch });
    setPanel(false);
    return true;
  };

  return {
    account, currency, form, set, panel, setPanel, payees, wantPayees, total, target, otherCurrency, lines,
    restart, restoreRefused, refuse, holdKey, togglePanel, removeSplit, setLine, addLine, removeLine, fillFromPayee, filledForm,
    typeOverSplitFill, typeAmount, takeBackFill,
  };
}

export type EditorState = ReturnType<typeof useEditorForm>;
