// The result of an import: the counts, and for each account whose file carried
// a statement balance, a check of that balance against the account.
import { addBalanceAdjustment, statementDifference } from "../../books/reconcile";
import type { ImportPreview, ImportResult, ParsedBalance } from "../../import/model";
import { useApp } from "../shell/context";
import { Money } from "../shell/pieces";
import { useAsync } from "../shell/useAsync";

export function BalanceCheckCard(props: { accountId: number; statement: ParsedBalance; name: string }) {
  const { db, version, accounts, act } = useApp();
  const { accountId, statement } = props;
  const d = useAsync(() => statementDifference(db, accountId, statement), [db, accountId, statement, version]);
  const cur = accounts.find((a) => a.id === accountId)?.currency;
  return (
    <div className="card">
      <h3>{props.name}: balance check</h3>
      {d === undefined ? null : d === 0 ? (
        <p>
          ✓ Balance on {statement.date} matches the bank (<Money v={statement.amount} cur={cur} />
          ).
        </p>
      ) : (
        <>
          <p>
            The bank says <Money v={statement.amount} cur={cur} /> on {statement.date}; this account shows{" "}
            <Money v={statement.amount - d} cur={cur} /> (difference <Money v={d} cur={cur} />
            ). Usually the opening balance or older transactions are missing.
          </p>
          <button
            type="button"
            onClick={() => void act((t) => addBalanceAdjustment(t, accountId, d, statement.date), "Balance adjustment")}
          >
            Add a <Money v={d} cur={cur} /> balance adjustment
          </button>
        </>
      )}
    </div>
  );
}

export function ResultView(props: { result: ImportResult; preview: ImportPreview; onAnother(): void }) {
  const { result, preview } = props;
  return (
    <>
      <div className="card">
        <h2>Import complete</h2>
        <p>
          <b>{result.transactions}</b> transactions and <b>{result.investments}</b> investment transactions imported;{" "}
          <b>{result.skipped}</b> skipped; <b>{result.accountsCreated}</b> accounts created.
        </p>
        <button type="button" onClick={props.onAnother}>
          Import another file
        </button>
      </div>
      {preview.accounts.map((a, i) => {
        const id = result.accountIds[i];
        if (id === undefined || !a.source.balance) return null;
        // FIXME: the holdings check joins here once the portfolio's holdings comparison exists.
        return <BalanceCheckCard key={i} accountId={id} statement={a.source.balance} name={a.name} />;
      })}
    </>
  );
}
