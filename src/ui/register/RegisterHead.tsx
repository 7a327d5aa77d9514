// The register's head: the account's name, the count line (how many rows, how
// many matches, whether a search is still running), the cleared balance and
// balance, the filter box, export, a loan's amortization and reconcile.
import type { Account } from "../../books/accounts";
import { useApp } from "../shell/context";
import { Money } from "../shell/pieces";
import type { RegisterRows } from "./useRegisterRows";
import { formatCount } from "../../money/count";

function countLine(account: Account | undefined, count: number, rows: RegisterRows, loaded: number): string {
  const { query, current, result } = rows;
  let sub = `${account?.type ?? ""} · ${formatCount(count)} transactions`;
  if (query === "") {
    if (count > loaded) sub += " (showing newest; filter to search all)";
  } else if (current && result && result.total !== undefined) {
    sub += ` · ${formatCount(result.total)} match${result.total === 1 ? "" : "es"}`;
    if (result.total > loaded) sub += ` (showing newest ${formatCount(loaded)})`;
  } else {
    sub += " · searching…";
  }
  return sub;
}

export function RegisterHead(props: {
  account: Account | undefined;
  currency: string;
  rows: RegisterRows;
  filter: string;
  onFilter: (text: string) => void;
  onExport: () => void;
  onReconcile: () => void;
}) {
  const { account, currency, rows } = props;
  const { nav } = useApp();
  const loaded = rows.result?.rows ?? [];
  const count = rows.stats.count ?? loaded.length;
  const cleared = rows.stats.cleared ?? loaded.filter((r) => r.status !== "").reduce((s, r) => s + r.amount, 0);
  return (
    <div className="page-head">
      <div>
        <h1 title={account?.name}>{account?.name ?? ""}</h1>
        <div className="sub">{countLine(account, count, rows, loaded.length)}</div>
      </div>
      <div className="stats">
        <div>
          <label>Cleared</label>
          <Money v={cleared} cur={currency} />
        </div>
        <div>
          <label>Balance</label>
          <Money v={account?.balance ?? 0} cur={currency} />
        </div>
      </div>
      <div className="tools">
        <input
          className="search"
          placeholder="Filter…  (payee, category, memo, amount)"
          value={props.filter}
          onChange={(e) => props.onFilter(e.target.value)}
        />
        <button type="button" title="Export the transactions shown (respects the filter)" onClick={props.onExport}>
          Export CSV
        </button>
        {account && (account.type === "loan" || account.type === "liability") && (
          <button
            type="button"
            title="Payment schedule: interest vs principal"
            onClick={() => nav({ name: "loan", accountId: account.id })}
          >
            Amortization…
          </button>
        )}
        <button type="button" onClick={props.onReconcile}>
          Reconcile…
        </button>
      </div>
    </div>
  );
}
