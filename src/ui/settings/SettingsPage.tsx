// The settings screen: the data file, every account's name, type, currency and
// closed flag, the currencies with their exchange rates, and the import rules.
// Each change is one undoable step through the shell's act.
import { useEffect, useRef, useState } from "react";
import { accountTypes, updateAccount, type Account, type AccountType } from "../../books/accounts";
import { useApp } from "../shell/context";
import { CurrencySelect } from "../shell/pieces";
import { keepClosedChoice } from "../shell/savingSelect";
import { CurrenciesCard } from "./CurrenciesCard";
import { ImportRulesCard } from "./ImportRulesCard";

export function SettingsPage() {
  const { dbPath } = useApp();
  return (
    <div className="page">
      <div className="page-head">
        <h1>Settings</h1>
      </div>
      <div className="scroll">
        <section className="card">
          <h2>Data file</h2>
          <code>{dbPath}</code>
          <p className="small muted">
            A single SQLite file you own. A dated backup is written to the adjacent <code>.backups</code> folder once a
            day (14 kept). Set <code>VARNEL_DB=/path/file.sqlite3</code> to open a different file.
          </p>
        </section>
        <AccountsCard />
        <CurrenciesCard />
        <ImportRulesCard />
      </div>
    </div>
  );
}

function AccountsCard() {
  const { accounts } = useApp();
  return (
    <section className="card">
      <h2>Accounts</h2>
      <table className="table compact">
        <thead>
          <tr>
            <th>Name</th>
            <th>Type</th>
            <th>Currency</th>
            <th>Closed</th>
          </tr>
        </thead>
        <tbody>
          {accounts.map((a) => (
            <AccountRow key={a.id} account={a} />
          ))}
        </tbody>
      </table>
    </section>
  );
}

function AccountRow({ account: a }: { account: Account }) {
  const { act } = useApp();
  // The closed box shows a press at once, as a tick box does, until the stored flag read again replaces it: shown
  // only once stored, a second Space pressed meanwhile closed the account again from the box still shown empty.
  const [pressed, setPressed] = useState<{ closed: boolean; over: Account } | null>(null);
  const closed = pressed !== null && pressed.over === a ? pressed.closed : a.closed === 1;
  // Return stores the name as leaving the field does; the blur that follows it, or a second Return, stores nothing
  // more. The field stored is drawn anew under its new name: the focus Return left in it goes into the new one.
  const sent = useRef<string | null>(null);
  const nameField = useRef<HTMLInputElement>(null);
  const keepFocus = useRef(false);
  useEffect(() => {
    if (!keepFocus.current) return;
    keepFocus.current = false;
    nameField.current?.focus();
  }, [a.name]);
  const rename = (text: string, fromKey = false) => {
    if (text.trim() === "" || text === a.name || text === sent.current) return;
    sent.current = text;
    keepFocus.current = fromKey;
    void act((t) => updateAccount(t, a.id, { name: text }), "Change").then((ok) => {
      if (ok) return;
      sent.current = null;
      keepFocus.current = false;
    });
  };
  return (
    <tr>
      <td>
        {/* Keyed by the stored name: a rename that failed keeps the typed text, a stored one shows afresh. */}
        <input
          key={a.name}
          ref={nameField}
          aria-label={`Name of ${a.name}`}
          defaultValue={a.name}
          onBlur={(e) => rename(e.currentTarget.value)}
          onKeyDown={(e) => {
            if (e.key !== "Enter" || e.shiftKey) return;
            e.preventDefault();
            rename(e.currentTarget.value, true);
          }}
        />
      </td>
      <td>
        <select
          aria-label={`Type of ${a.name}`}
          value={a.type}
          onKeyDown={keepClosedChoice}
          onChange={(e) => {
            // Read now: the select shows the stored type again until the change is loaded.
            const type = e.target.value as AccountType;
            void act((t) => updateAccount(t, a.id, { type }), "Change");
          }}
        >
          {accountTypes.map((t) => (
            <option key={t} value={t}>
              {t}
            </option>
          ))}
        </select>
      </td>
      <td>
        <CurrencySelect
          label={`Currency of ${a.name}`}
          value={a.currency}
          savesAtOnce
          onChange={(code) => void act((t) => updateAccount(t, a.id, { currency: code }), "Account currency")}
        />
      </td>
      <td>
        <input
          type="checkbox"
          aria-label={`${a.name} closed`}
          checked={closed}
          onChange={(e) => {
            const press = { closed: e.target.checked, over: a };
            setPressed(press);
            void act((t) => updateAccount(t, a.id, { closed: press.closed }), "Change").then((ok) => {
              if (!ok) setPressed((now) => (now === press ? null : now));
            });
          }}
        />
      </td>
    </tr>
  );
}
