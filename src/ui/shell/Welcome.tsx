// The first screen of a data file without open accounts, and the add-account
// dialog that starts one.
import { useState } from "react";
import { createAccount, accountTypes, type AccountType } from "../../books/accounts";
import { setBaseCurrency } from "../../books/fx";
import { seedDemoData } from "../../demo/seed";
import { todayIso } from "../../money/dates";
import { balanceLabel, readAccountForm } from "./accountForm";
import { appName, useApp } from "./context";
import { CurrencySelect, Modal } from "./pieces";
import { useSaveOnce } from "./useSaveOnce";

export function WelcomePage({ onNewAccount }: { onNewAccount: () => void }) {
  const { act, fx, nav } = useApp();
  const toImport = () => nav({ name: "import" });
  // The demo takes a while to write, under the button's focus and pointer: pressed again meanwhile (Enter twice, a
  // double click), it would write the demo a second time and be refused over the accounts the first one made.
  const demo = useSaveOnce(() => act((t) => seedDemoData(t), "Demo data"));
  return (
    <div className="page">
      <div className="scroll">
        <div className="welcome">
          <h1>Welcome to {appName}</h1>
          <p>Your money, in one file on this computer. No account, no cloud, no subscription.</p>
          <h2>Coming from Quicken?</h2>
          <div className="choices">
            <button type="button" className="choice primary-choice" onClick={toImport}>
              <strong>Import from Quicken</strong>
              <span>
                Quicken for Mac: pick your <code>.quicken</code> file and everything comes across — accounts, splits,
                transfers, categories, tags, investments with lots.
              </span>
              <span>Quicken for Windows: File → Export → QIF File, “All accounts”, then import that file.</span>
            </button>
            <button type="button" className="choice" onClick={toImport}>
              <strong>Import from Microsoft Money or a bank</strong>
              <span>
                Money: File → Export (QIF). Banks: OFX, QFX or CSV downloads. Or connect SimpleFIN Bridge for automatic
                downloads.
              </span>
            </button>
          </div>
          <h2>Or</h2>
          <div className="choices">
            <button type="button" className="choice" onClick={onNewAccount}>
              <strong>Start fresh</strong>
              <span>Add your first account and type in an opening balance.</span>
            </button>
            <button type="button" className="choice" onClick={demo}>
              <strong>Explore with demo data</strong>
              <span>Two years of sample accounts, investments and bills. Start a new file (File → New) when you're ready.</span>
            </button>
          </div>
          <p className="small muted">
            Main currency:{" "}
            <CurrencySelect
              value={fx.base}
              label="Main currency"
              savesAtOnce
              onChange={(code) => void act((t) => setBaseCurrency(t, code), "Base currency")}
            />{" "}
            · used for totals and reports; each account can have its own currency.
          </p>
        </div>
      </div>
    </div>
  );
}

export function AddAccountDialog({ onClose }: { onClose: () => void }) {
  const { act, fx } = useApp();
  const [name, setName] = useState("");
  const [type, setType] = useState<AccountType>("checking");
  const [balance, setBalance] = useState("");
  const [date, setDate] = useState(todayIso());
  const [currency, setCurrency] = useState(fx.base);

  const add = useSaveOnce(async () => {
    const ok = await act(
      (t) => createAccount(t, readAccountForm({ name, type, balance, date, currency })),
      "Add account",
    );
    if (ok) onClose();
    return ok;
  });

  return (
    <Modal title="Add account" onClose={onClose}>
      <form
        className="form"
        onSubmit={(e) => {
          e.preventDefault();
          add();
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
          {balanceLabel(type)}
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
