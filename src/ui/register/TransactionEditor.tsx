// The one form for typing or changing a bank transaction: the new-transaction row
// under the register and, over the register's rows, the row being edited (placed
// over its row, and hidden with blank, unnamed fields while no row is edited, so
// the page holds no second "Payee" and opening it only shows it). Built for the keyboard:
// Enter saves, Escape cancels, date keys step the date, a payee fills in its
// last categories, "[Account]" makes a transfer, a panel takes split lines. The
// form lives in useEditorForm, the keys and saving in useEditorKeys.
// A fill that comes while the user is in a field it writes is selected there, as
// Tab selects a field's text, so what they type next replaces it; lines that take
// the category field's place take its focus too.
import { useEffect, useLayoutEffect, useRef, type KeyboardEvent } from "react";
import { flushSync } from "react-dom";
import type { RegisterRow } from "../../books/register";
import { useApp } from "../shell/context";
import { payDep, type FilledFields } from "./editorForm";
import { SplitIcon } from "./SplitIcon";
import { SplitPanel } from "./SplitPanel";
import { RefusalLine } from "./RefusalLine";
import { SuggestInput } from "../shell/SuggestInput";
import { useEditorForm } from "./useEditorForm";
import { useEditorKeys, type EditWatch } from "./useEditorKeys";

/** The fields a payee's fill writes, by their labels. */
const filledFields = { Category: "category", Payment: "pay", Deposit: "dep" } as const;

/** Whether the fill wrote the field: one the user had begun typing into keeps its text and caret. */
function fillWrote(field: HTMLInputElement, filled: FilledFields): boolean {
  const label = field.getAttribute("aria-label") ?? "";
  return Object.hasOwn(filledFields, label) && filled[filledFields[label as keyof typeof filledFields]] !== undefined;
}

export function TransactionEditor(props: {
  accountId: number;
  txn?: RegisterRow | undefined;
  isNew?: boolean;
  onDone?: () => void;
  watch?: EditWatch | undefined;
  /** Over the register's rows: the editor's top in the rows box. Without a txn it waits there, hidden. */
  over?: { top: number };
  /** Told the editor's height whenever it changes (its split panel opened or closed). */
  onHeight?: (px: number) => void;
}) {
  const { accounts, cats, nav } = useApp();
  const box = useRef<HTMLDivElement>(null);
  const onHeight = props.onHeight;
  const open = useRef(false);
  open.current = props.txn !== undefined;
  useEffect(() => {
    const el = box.current;
    if (!el || !onHeight || typeof ResizeObserver === "undefined") return;
    // In the frame that changed the height: the rows below make room before it is painted. An open editor that grew
    // (its split panel shown, a line added) is then scrolled into view whole: a row at the bottom of the view would
    // otherwise open its panel below the fold.
    const watch = new ResizeObserver(() => {
      flushSync(() => onHeight(el.offsetHeight));
      if (open.current) el.scrollIntoView({ block: "nearest" });
    });
    watch.observe(el);
    return () => watch.disconnect();
  }, [onHeight]);
  // Moved to another row at the same height, it is not resized: brought into view as it opens there.
  const openedOn = props.over ? props.txn?.id : undefined;
  useLayoutEffect(() => {
    if (openedOn !== undefined) box.current?.scrollIntoView({ block: "nearest" });
  }, [openedOn]);
  const isNew = props.isNew ?? false;
  const editor = useEditorForm(props.accountId, props.txn, isNew);
  const keys = useEditorKeys(editor, { accountId: props.accountId, txn: props.txn, isNew, onDone: props.onDone, watch: props.watch, box });
  const splitButton = useRef<HTMLButtonElement>(null);
  const filled = editor.form.filled;
  useLayoutEffect(() => {
    if (!filled) return;
    const at = document.activeElement;
    if (at instanceof HTMLInputElement && box.current?.contains(at)) {
      if (fillWrote(at, filled)) at.select();
    }
    // The category field the focus was in is gone.
    else if (filled.splits && (at === null || at === document.body)) splitButton.current?.focus();
  }, [filled]);
  const categoryField = () => box.current?.querySelector<HTMLInputElement>('input[aria-label="Category"]');
  // The split button the focus was on is gone (its lines went with a corrected payee's fill): the field in its place takes it.
  const split = editor.lines !== null;
  const wasSplit = useRef(split);
  useLayoutEffect(() => {
    const was = wasSplit.current;
    wasSplit.current = split;
    if (was && !split && (document.activeElement === null || document.activeElement === document.body)) categoryField()?.focus();
  }, [split]);
  const typeOverSplit = (e: KeyboardEvent<HTMLButtonElement>) => {
    if (e.key.length !== 1 || e.key === " " || e.ctrlKey || e.metaKey || e.altKey) return;
    if (!flushSync(() => editor.typeOverSplitFill(e.key))) return;
    e.preventDefault();
    const field = categoryField();
    field?.focus();
    field?.setSelectionRange(field.value.length, field.value.length);
  };

  if (props.txn && props.txn.inv_id !== null) {
    return (
      <div className="grid row editing">
        <div style={{ gridColumn: "1 / -1" }}>
          Investment transaction —{" "}
          <button type="button" className="link" onClick={() => nav({ name: "investments", accountId: props.accountId })}>
            edit in Portfolio
          </button>{" "}
          <button type="button" onClick={() => props.onDone?.()}>
            Close
          </button>
        </div>
      </div>
    );
  }

  const { form, set, lines, total, currency, target, otherCurrency } = editor;
  const idle = props.over !== undefined && props.txn === undefined;
  const named = (name: string) => (idle ? undefined : name);
  const rowClass = props.isNew ? "editing new" : props.over === undefined ? "editing" : idle ? "row-editor" : "row-editor editing";
  // With lines the amount fields show their total, or the amount the user typed for them; they stay open to typing,
  // so an amount typed for a payee whose last row was a split, or while such a fill comes, lands where it is typed.
  const shownPayDep = lines && !form.amountTyped ? payDep(total, currency) : { pay: form.pay, dep: form.dep };
  const catOptions = [...cats.map((c) => c.path), ...accounts.filter((a) => a.id !== props.accountId).map((a) => `[${a.name}]`)];

  return (
    <div
      ref={box}
      className={rowClass}
      style={props.over}
      aria-hidden={idle || undefined}
      onKeyDown={keys.onKeyDown}
      onKeyDownCapture={keys.hold.onKeyDownCapture}
      onPointerDownCapture={keys.hold.onPointerDownCapture}
    >
      <div className={idle ? "grid" : "grid row"}>
        <input ref={keys.dateRef} aria-label={named("Date")} value={form.date} onKeyDown={keys.onDateKey} onChange={(e) => set({ date: e.target.value })} />
        <input aria-label={named("Num")} value={form.num} onChange={(e) => set({ num: e.target.value })} />
        <SuggestInput
          label={named("Payee")}
          options={editor.payees}
          placeholder={props.isNew ? "New transaction — payee" : undefined}
          value={form.payee}
          onChange={(payee) => {
            editor.wantPayees();
            set({ payee });
          }}
          onFocus={editor.wantPayees}
          onBlur={() => editor.fillFromPayee()}
          onEnter={editor.fillFromPayee}
        />
        {lines ? (
          <button ref={splitButton} type="button" onClick={() => editor.setPanel((p) => !p)} onKeyDown={typeOverSplit}>
            {`— Split (${lines.length}) —`}
          </button>
        ) : (
          <SuggestInput label={named("Category")} options={catOptions} value={form.category} onChange={(category) => set({ category })} />
        )}
        <input aria-label={named("Memo")} placeholder={named("Memo  #tag")} value={form.memo} onChange={(e) => set({ memo: e.target.value })} />
        <input
          aria-label={named("Payment")}
          className="r"
          value={shownPayDep.pay}
          onChange={(e) => editor.typeAmount({ pay: e.target.value, dep: "" })}
        />
        <input
          aria-label={named("Deposit")}
          className="r"
          value={shownPayDep.dep}
          onChange={(e) => editor.typeAmount({ dep: e.target.value, pay: "" })}
        />
        <div
          className={`c clr st-${form.status}`}
          onClick={() => {
            if (form.status !== "R") set({ status: form.status === "c" ? "" : "c" });
          }}
        >
          {idle ? "" : form.status || "·"}
        </div>
        <div className="nowrap">
          <button type="button" className="ghost small" title={named("Split")} aria-label={named("Split")} onClick={editor.togglePanel}>
            <SplitIcon />
          </button>
          <button type="button" className="primary small" onClick={() => void keys.save()}>
            {props.isNew ? "Enter" : named("Save")}
          </button>
        </div>
      </div>
      {otherCurrency && target && (
        <div className="xfer-cur">
          {`Amount arriving in ${target.name} (${otherCurrency}) `}
          <input
            aria-label="Transfer amount"
            className="r"
            placeholder={props.isNew ? "from exchange rate" : "unchanged"}
            value={form.xamt}
            onChange={(e) => set({ xamt: e.target.value })}
          />
        </div>
      )}
      {editor.panel && <SplitPanel editor={editor} catOptions={catOptions} />}
      {form.refusal && <RefusalLine refusal={form.refusal} />}
    </div>
  );
}
