// The dialog that turns a loan's saved terms into a scheduled split bill: the
// principal as a transfer to the loan, the interest (and an optional escrow) as
// expenses. Only accounts in the loan's currency can pay it, since the bill's
// amounts are the loan currency's. The interest category may have any name (Zinsen,
// Intereses, Finance Charge): the bill marks its interest line, and each payment
// entered from it is re-split by that line.
import { useRef, useState } from "react";
import { ensureCategoryPath } from "../../books/categories";
import { parseAmount } from "../../money/parse";
import { loanPaymentBill } from "../../planning/loans";
import { saveSchedule } from "../../planning/schedules";
import { useApp } from "../shell/context";
import { Modal } from "../shell/pieces";
import { SuggestInput } from "../shell/SuggestInput";
import { useSaveOnce } from "../shell/useSaveOnce";
import { amountRefusal } from "../register/editorForm";

export const loanDialogErrors = {
  noAccount: "Pick the account the payment comes from",
} as const;

const payingTypes: readonly string[] = ["checking", "savings", "cash"];

export function ScheduleLoanPaymentDialog({ loanId, onClose }: { loanId: number; onClose: () => void }) {
  const { accounts, cats, act, nav, notify } = useApp();
  const escrowField = useRef<HTMLInputElement>(null);
  const expenseCats = cats.filter((c) => !c.is_income).map((c) => c.path);
  const loan = accounts.find((a) => a.id === loanId);
  const name = loan?.name ?? "";
  const home = /mortgage|home/i.test(name);
  const payers = accounts.filter((a) => !a.closed && payingTypes.includes(a.type) && a.currency === loan?.currency);
  const [from, setFrom] = useState(payers[0] ? String(payers[0].id) : "");
  const [interest, setInterest] = useState(
    () =>
      cats.find((c) => c.path.toLowerCase().includes("mortgage interest"))?.path ??
      (home ? "Housing:Mortgage Interest" : "Interest Exp"),
  );
  const [escrow, setEscrow] = useState("");
  const [escrowCategory, setEscrowCategory] = useState(home ? "Housing:Escrow" : "Fees");

  const schedule = useSaveOnce(async () => {
    // An escrow typed but unreadable is refused, not scheduled as no escrow at all.
    const unread = amountRefusal(escrow, loan?.currency ?? "USD");
    if (unread !== undefined) {
      notify(unread);
      escrowField.current?.focus();
      escrowField.current?.select();
      return false;
    }
    const ok = await act(async (t) => {
      const payer = payers.find((a) => String(a.id) === from);
      if (!payer) throw new Error(loanDialogErrors.noAccount);
      const amount = parseAmount(escrow, loan?.currency);
      const interestId = await ensureCategoryPath(t, interest, false);
      const escrowOption =
        amount !== undefined && amount !== 0
          ? { categoryId: await ensureCategoryPath(t, escrowCategory, false), amount }
          : null;
      await saveSchedule(t, await loanPaymentBill(t, loanId, payer.id, interestId, { escrow: escrowOption }));
    }, "Schedule loan payment");
    if (ok) {
      onClose();
      nav({ name: "bills" });
    }
    return ok;
  });

  return (
    <Modal title={`Schedule ${name} payment`} onClose={onClose}>
      <form
        className="form"
        onSubmit={(e) => {
          e.preventDefault();
          schedule();
        }}
      >
        <label>
          Pay from
          <select value={from} onChange={(e) => setFrom(e.target.value)}>
            {payers.map((a) => (
              <option key={a.id} value={String(a.id)}>
                {a.name}
              </option>
            ))}
          </select>
        </label>
        <label>
          Interest category
          <SuggestInput
            label="Interest category"
            options={expenseCats}
            value={interest}
            onChange={setInterest}
          />
        </label>
        <label>
          Escrow / other amount (optional)
          <input ref={escrowField} placeholder="0.00" value={escrow} onChange={(e) => setEscrow(e.target.value)} />
        </label>
        {escrow !== "" && (
          <label>
            Escrow category
            <SuggestInput label="Escrow category" options={expenseCats} value={escrowCategory} onChange={setEscrowCategory} />
          </label>
        )}
        <p className="small muted">
          {`Adds a bill with the principal as a transfer to ${name} and the interest as an expense. Each time you enter it, the split is recalculated from the loan's balance, so interest falls and principal grows like your lender's statement.`}
        </p>
        <div className="modal-foot">
          <button type="button" onClick={onClose}>
            Cancel
          </button>
          <button type="submit" className="primary">
            Schedule
          </button>
        </div>
      </form>
    </Modal>
  );
}
