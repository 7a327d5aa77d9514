// The loan screen: a calculator, and with a loan, liability or asset account the
// amortization view of that account, whose terms can be saved, compared with the
// register and turned into a scheduled payment. The form is evaluated on every
// keystroke, and the typed text, the figures and the schedule table paint in the
// key's own frame: the table renders only the rows in view, so no schedule
// length makes typing wait, and the form's fields, lists and the account picker
// take stable props, so a key renders again only the field typed in.
import { memo, useMemo, useState, type ReactNode } from "react";
import type { Account } from "../../books/accounts";
import { toCsv } from "../../books/csv";
import { saveTextFile } from "../shell/dialogs";
import { errorText } from "../../core/desktop";
import { todayIso } from "../../money/dates";
import { formatMoney } from "../../money/format";
import { loanFrequencies } from "../../planning/amortization";
import { getLoanTerms, loanAccountTypes, loanStatus, removeLoanTerms, saveLoanTerms } from "../../planning/loans";
import { useApp, type Route } from "../shell/context";
import { keepClosedChoice } from "../shell/savingSelect";
import { useAsync } from "../shell/useAsync";
import { useOnePress } from "../shell/useOnePress";
import { AmortizationTable } from "./AmortizationTable";
import { defaultLoanForm, evaluateLoanForm, loanFormFromTerms, plainAmount, type LoanForm } from "./loanForm";
import { ScheduleLoanPaymentDialog } from "./LoanPaymentDialog";

type FieldChange = (e: { target: { value: string } }) => void;

/** One change handler per form field, made once, so fields a key leaves alone keep their props. */
function fieldSetters(setForm: (update: (f: LoanForm) => LoanForm) => void): Record<keyof LoanForm, FieldChange> {
  const fields: ReadonlyArray<keyof LoanForm> = ["amount", "rate", "years", "periods", "perYear", "first", "payment", "extra", "io", "termBy"];
  return Object.fromEntries(
    fields.map((field) => [field, (e: { target: { value: string } }) => setForm((f) => ({ ...f, [field]: e.target.value }))]),
  ) as Record<keyof LoanForm, FieldChange>;
}

const TextField = memo(function TextField(props: {
  label: string;
  aria?: string;
  placeholder?: string;
  value: string;
  onChange: FieldChange;
}) {
  return (
    <label>
      {props.label}
      <input aria-label={props.aria ?? props.label} placeholder={props.placeholder} value={props.value} onChange={props.onChange} />
    </label>
  );
});

type Choice = { value: string; label: string };
const frequencyChoices: readonly Choice[] = loanFrequencies.map((f) => ({ value: String(f.perYear), label: f.label }));
const termChoices: readonly Choice[] = [
  { value: "years", label: "Years" },
  { value: "payments", label: "Number of payments" },
  { value: "payment", label: "Payment amount" },
];

const ChoiceField = memo(function ChoiceField(props: { label: string; choices: readonly Choice[]; value: string; onChange: FieldChange }) {
  return (
    <label>
      {props.label}
      <select value={props.value} onChange={props.onChange}>
        {props.choices.map((c) => (
          <option key={c.value} value={c.value}>
            {c.label}
          </option>
        ))}
      </select>
    </label>
  );
});

const LoanAccountPicker = memo(function LoanAccountPicker(props: {
  accountId: number | undefined;
  accounts: readonly Account[];
  nav: (route: Route) => void;
}) {
  const { accountId, accounts, nav } = props;
  return (
    <select
      aria-label="Loan account"
      value={String(accountId ?? 0)}
      onKeyDown={keepClosedChoice}
      onChange={(e) => {
        const id = Number(e.target.value);
        nav(id === 0 ? { name: "loan" } : { name: "loan", accountId: id });
      }}
    >
      <option value="0">Calculator only</option>
      {accounts
        .filter((a) => !a.closed && (loanAccountTypes as readonly string[]).includes(a.type))
        .map((a) => (
          <option key={a.id} value={String(a.id)}>
            {a.name}
          </option>
        ))}
    </select>
  );
});

function Figure(props: { label: string; value: string; sub: ReactNode; warn?: boolean }) {
  return (
    <div className={props.warn ? "card warn" : "card"}>
      <label className="muted small">{props.label}</label>
      <div className="num big">{props.value}</div>
      <div className="muted small">{props.sub}</div>
    </div>
  );
}

export function LoanPage({ accountId }: { accountId?: number | undefined }) {
  const { db, version, accounts, fx, act, nav, notify } = useApp();
  // A double click on Save terms, or a second press while the terms are saved, is one save: one step to undo.
  const pressTerms = useOnePress();
  const account = accountId === undefined ? undefined : accounts.find((a) => a.id === accountId);
  const currency = account?.currency ?? fx.base;
  const [form, setForm] = useState<LoanForm>(() => defaultLoanForm(account ? account.balance : null, currency));
  const [paying, setPaying] = useState(false);
  const [on] = useState(() => fieldSetters(setForm));

  // The calculator has nothing saved: it loads nothing, so no reload ever resets what is typed.
  const saved = useAsync(async () => {
    if (accountId === undefined) return null;
    const terms = await getLoanTerms(db, accountId);
    const status = await loanStatus(db, accountId).catch(() => null);
    return { terms, status };
  }, [db, accountId, version]);
  // Saved terms fill the form when they load, set while rendering so no frame shows the old form.
  const [filledFrom, setFilledFrom] = useState(saved);
  if (saved !== filledFrom) {
    setFilledFrom(saved);
    if (saved) setForm(saved.terms ? loanFormFromTerms(saved.terms) : defaultLoanForm(account ? account.balance : null, currency));
  }

  const result = useMemo(() => evaluateLoanForm(form, currency), [form, currency]);
  const valid = "schedule" in result ? result : null;
  const today = todayIso();
  const m = (v: number) => formatMoney(v, currency);
  const hasTerms = saved?.terms != null;
  const status = saved?.status ?? null;
  if (accountId !== undefined && saved === undefined) return <div className="page" />;

  const exportCsv = async () => {
    if (!valid) return;
    const rows = valid.schedule.rows.map((r) => [
      r.n, r.date, plainAmount(r.payment, currency), plainAmount(r.interest, currency),
      plainAmount(r.principal, currency), plainAmount(r.balance, currency),
    ]);
    const csv = toCsv(["Payment", "Date", "Payment amount", "Interest", "Principal", "Balance"], rows);
    try {
      if (await saveTextFile(`${account?.name ?? "loan"}-amortization.csv`, csv)) notify("Schedule exported");
    } catch (e) {
      notify(errorText(e));
    }
  };

  const frequencyLabel = loanFrequencies.find((f) => String(f.perYear) === form.perYear)?.label ?? "";
  let paymentSub = frequencyLabel.toLowerCase();
  if (valid && (valid.terms.extra ?? 0) > 0) paymentSub += ` + ${m(valid.terms.extra!)} extra`;
  if (valid && (valid.terms.ioPeriods ?? 0) > 0) paymentSub += `, after ${valid.terms.ioPeriods} interest-only`;

  // A long account name is cut in the heading; the whole of it shows on hover.
  const heading = account ? `${account.name} — amortization` : "Loan calculator";
  return (
    <div className="page">
      <div className="page-head">
        <div>
          <h1 title={heading}>{heading}</h1>
          <div className="sub">
            {account ? `${account.type} account · ${account.currency}` : "Pick a loan account to save its terms, or just calculate"}
          </div>
        </div>
        <div className="tools">
          <LoanAccountPicker accountId={accountId} accounts={accounts} nav={nav} />
          {account && (
            <button type="button" onClick={() => nav({ name: "register", accountId: account.id })}>
              Register
            </button>
          )}
          <button type="button" disabled={!valid} onClick={() => void exportCsv()}>
            Export CSV
          </button>
        </div>
      </div>
      <div className="scroll">
        <div className="card">
          <div className="form loan-form">
            <TextField label={`Loan amount (${currency})`} aria="Loan amount" value={form.amount} onChange={on.amount} />
            <TextField label="Annual interest rate %" aria="Interest rate" placeholder="6.5" value={form.rate} onChange={on.rate} />
            <ChoiceField label="Payments" choices={frequencyChoices} value={form.perYear} onChange={on.perYear} />
            <ChoiceField label="Term from" choices={termChoices} value={form.termBy} onChange={on.termBy} />
            {form.termBy === "years" && <TextField label="Years" value={form.years} onChange={on.years} />}
            {form.termBy === "payments" && <TextField label="Number of payments" value={form.periods} onChange={on.periods} />}
            {form.termBy === "payment" && (
              <TextField label="Payment (principal + interest)" aria="Payment" value={form.payment} onChange={on.payment} />
            )}
            <TextField label="First payment" value={form.first} onChange={on.first} />
            <TextField
              label="Interest-only payments at start"
              aria="Interest-only payments"
              placeholder="0"
              value={form.io}
              onChange={on.io}
            />
            <TextField
              label="Extra principal per payment (what-if)"
              aria="Extra principal"
              placeholder="0"
              value={form.extra}
              onChange={on.extra}
            />
          </div>
          {"error" in result && <p className="muted">{result.error}</p>}
          {account && (
            <div className="modal-foot">
              {hasTerms && (
                <button type="button" onClick={() => void act((t) => removeLoanTerms(t, account.id), "Remove loan terms")}>
                  Remove saved terms
                </button>
              )}
              {hasTerms && account.type !== "asset" && (
                <button type="button" onClick={() => setPaying(true)}>
                  Schedule payment…
                </button>
              )}
              <button
                type="button"
                className="primary"
                disabled={!valid}
                onClick={(e) =>
                  valid && pressTerms(e, "terms", () => act((t) => saveLoanTerms(t, account.id, { ...valid.terms, extra: 0 }), "Save loan terms"))
                }
              >
                {hasTerms ? "Update terms" : "Save terms"}
              </button>
            </div>
          )}
        </div>
        {valid && (
          <div className="row-flex loan-figures">
            <Figure label="Payment" value={m(valid.schedule.payment)} sub={paymentSub} />
            <Figure label="Total interest" value={m(valid.schedule.totalInterest)} sub={`total paid ${m(valid.schedule.totalPaid)}`} />
            <Figure label="Paid off" value={valid.schedule.payoffDate} sub={`${valid.schedule.periods} payments`} />
            {status && <StatusFigure status={status} m={m} />}
          </div>
        )}
        {valid && <AmortizationTable schedule={valid.schedule} currency={currency} today={today} />}
      </div>
      {paying && account && <ScheduleLoanPaymentDialog loanId={account.id} onClose={() => setPaying(false)} />}
    </div>
  );
}

function StatusFigure({ status, m }: { status: NonNullable<Awaited<ReturnType<typeof loanStatus>>>; m: (v: number) => string }) {
  const { owed, scheduled, next, projected } = status;
  const against =
    owed === scheduled ? "on schedule" : owed < scheduled ? `ahead by ${m(scheduled - owed)}` : `behind by ${m(owed - scheduled)}`;
  return (
    <Figure
      label="Owed now (register) vs schedule"
      value={m(owed)}
      warn={owed > scheduled}
      sub={
        <>
          <div>{`schedule says ${m(scheduled)} · ${against}`}</div>
          {next && <div>{`next ${next.date}: ${m(next.interest)} interest + ${m(next.principal)} principal`}</div>}
          {projected && (
            <div>{`at this payment: paid off ${projected.payoffDate}, ${m(projected.totalInterest)} interest to go`}</div>
          )}
        </>
      }
    />
  );
}
