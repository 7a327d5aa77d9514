// The first screen of a data file without open accounts, and the add-account
// dialog that starts one. The import and demo-data choices join the welcome
// screen with the importers and the demo data.
import { useState } from "react";
import { createAccount, accountTypes, type AccountType } from "../../books/accounts";
import { setBaseCurrency } from "../../books/fx";
import { parseAmount } from "../../money/parse";
import { parseDate, todayIso } from "../../money/dates";
import { appName, useApp } from "./context";
import { CurrencySelect, Modal } from "./pieces";

export function WelcomePage({ onNewAccount }: { onNewAccount: () => void }) {
  const { act, fx } = useApp();
  return (
    <div className="page">
      <div className="scroll">
        <div className="welcome">
          <h1>Welcome to {appName}</h1>
          <p>Your money, in one file on this computer. No account, no cloud, no subscription.</p>
          <div className="choices">
            <button type="button" className="choice" onClick={onNewAccount}>
              <strong>Start fresh</strong>
              <span>Add your first account and type in an opening balance.</span>
            </button>
          </div>
          <p className="small muted">
            Main currency:{" "}
            <CurrencySelect
              value={fx.base}
              onChange={(code) => void act((t) => setBaseCurrency(t, code), "Base currency")}
            />{" "}
            · used for totals and reports; each account can have its own currency.
          </p>
        </div>
      </div>
    </div>
  );
}

const owed: readonly AccountType[] = ["credit", "loan", "liability"];

export function AddAccountDialog({ onClose }: { onClose: () => void }) {
  const { act, fx } = useApp();
  const [name, setName] = useState("");
  const [type, setType] = useState<AccountType>("checking");
  const [balance, setBalance] = useState("");
  const [date, setDate] = useState(todayIso());
  const [currency, setCurrency] = useState(fx.base);

  const add = async () => {
    const ok = await act(async (t) => {
      if (!name.trim()) throw new Error("Name is required");
      const typed = parseAmount(balance, currency) ?? 0;
      const amount = owed.includes(type) ? -Math.abs(typed) : typed;
      await createAccount(t, {
        name, type, currency, openingBalance: amount, openingDate: parseDate(date) ?? todayIso(),
      });
    }, "Add account");
    if (ok) onClose();
  };

  return (
    <Modal title="Add account" onClose={onClose}>
      <form
        className="form"
        onSubmit={(e) => {
          e.preventDefault();
          void add();
        }}
      >
        <label>
          Name
          <input autoFocus value={name} onChange={(e) => setName(e.target.value)} />
        </label>
        <label>
          Type
          <select value={type} onChange={(e) => setType(e.target.value as AccountType)}>
            {accountTypes.map((t) => (
              <option key={t} value={t}>
                {t}
              </option>
            ))}
          </select>
        </label>
        <label>
          {owed.includes(type) ? "Amount owed" : "Opening balance"}
          <input placeholder="0.00" value={balance} onChange={(e) => setBalance(e.target.value)} />
        </label>
        <label>
          As of
          <input value={date} onChange={(e) => setDate(e.target.value)} />
        </label>
        <label>
          Currency
          <CurrencySelect value={currency} onChange={setCurrency} />
        </label>
        <p className="small muted full">
          Investment accounts: add holdings afterwards in Portfolio (Buy or Shares in), or import a QIF/QFX.
        </p>
        <div className="modal-foot full">
          <button type="button" onClick={onClose}>
            Cancel
          </button>
          <button type="submit" className="primary">
            Add
          </button>
        </div>
      </form>
    </Modal>
  );
}
