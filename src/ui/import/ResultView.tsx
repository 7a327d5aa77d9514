// The result of an import: the counts, and for each account whose file carried
// them, a check of the statement's share balances and of its balance against
// the account.
import { useRef, useState } from "react";
import { addBalanceAdjustment, statementDifference } from "../../books/reconcile";
import { compareHoldings } from "../../investments/matchHoldings";
import { statementIn } from "../../import/commit";
import type { ImportPreview, ImportResult, ParsedBalance, ParsedHolding } from "../../import/model";
import { MatchHoldingsDialog } from "../investments/MatchHoldingsDialog";
import { useApp } from "../shell/context";
import { Money } from "../shell/pieces";
import { useAsync } from "../shell/useAsync";
import { useShownFromTop } from "./importMark";
import { formatCount } from "../../money/count";

export function BalanceCheckCard(props: { accountId: number; statement: ParsedBalance; name: string }) {
  const { db, version, accounts, act } = useApp();
  const { accountId, statement } = props;
  // By value: the statement is made again on each draw of the result. Each reading is an object of its own, so a
  // press can tell the difference it was made for from the one read again after it.
  const read = useAsync(
    async () => ({ d: await statementDifference(db, accountId, statement) }),
    [db, accountId, statement.amount, statement.date, version],
  );
  const d = read?.d;
  // One adjustment per difference read: a second click, or Enter again, before the difference is read again after
  // the first (while it still shows the old amount) would add it twice and put the balance out by as much again.
  const adjusted = useRef<typeof read>(undefined);
  const adjust = (detail: number) => {
    if (detail > 1 || read === undefined || adjusted.current === read || d === undefined) return;
    adjusted.current = read;
    void act((t) => addBalanceAdjustment(t, accountId, d, statement.date), "Balance adjustment").then((ok) => {
      if (!ok && adjusted.current === read) adjusted.current = undefined;
    });
  };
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
            onClick={(e) => adjust(e.detail)}
          >
            Add a <Money v={d} cur={cur} /> balance adjustment
          </button>
        </>
      )}
    </div>
  );
}

export function HoldingsCheckCard(props: { accountId: number; holdings: ParsedHolding[]; name: string }) {
  const { db, version } = useApp();
  const { accountId } = props;
  const [matching, setMatching] = useState(false);
  const [holdings] = useState(() => props.holdings.map((h) => ({ security: h.security, symbol: h.symbol ?? null, qty: h.qty })));
  const diffs = useAsync(() => compareHoldings(db, accountId, holdings), [db, accountId, holdings, version]);
  const n = diffs?.length ?? 0;
  return (
    <div className="card">
      <h3>{props.name}: holdings check</h3>
      {diffs === undefined ? null : n === 0 ? (
        <p>✓ Share balances match the file ({formatCount(holdings.length)} securities).</p>
      ) : (
        <>
          <p>
            {formatCount(n)} securit{n === 1 ? "y differs" : "ies differ"} from the share balances in the file (often because the download
            did not go back far enough).
          </p>
          <button type="button" onClick={() => setMatching(true)}>
            Review and match holdings…
          </button>
        </>
      )}
      {matching && <MatchHoldingsDialog accountId={accountId} target={holdings} onClose={() => setMatching(false)} />}
    </div>
  );
}

export function ResultView(props: { result: ImportResult; preview: ImportPreview; onAnother(): void }) {
  const { result, preview } = props;
  const { accounts } = useApp();
  const currencyOf = (id: number) => accounts.find((x) => x.id === id)?.currency ?? "USD";
  const top = useShownFromTop<HTMLDivElement>();
  return (
    <>
      <div className="card" ref={top}>
        <h2>Import complete</h2>
        <p>
          <b>{formatCount(result.transactions)}</b> transactions and <b>{formatCount(result.investments)}</b> investment transactions imported;{" "}
          <b>{formatCount(result.skipped)}</b> skipped; <b>{formatCount(result.accountsCreated)}</b> accounts created.
        </p>
        <button type="button" onClick={props.onAnother}>
          Import another file
        </button>
      </div>
      {preview.accounts.map((a, i) => {
        const id = result.accountIds[i];
        if (id === undefined) return null;
        return (
          <div key={i}>
            {a.source.holdings && <HoldingsCheckCard accountId={id} holdings={a.source.holdings} name={a.name} />}
            {a.source.balance && <BalanceCheckCard accountId={id} statement={statementIn(a.source, currencyOf(id))} name={a.name} />}
          </div>
        );
      })}
    </>
  );
}
