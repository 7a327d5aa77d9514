// The portfolio screen: holdings of one investment account or of all of them
// with market value and gains, the lots under each holding, this year's
// realized gains and, for one account, its investment transactions. Its tools
// change the cost-basis method, match holdings to a statement, open the price
// dialog and enter transactions.
import { useState } from "react";
import { listHoldings, realizedGains } from "../../investments/holdings";
import { listInvestmentTxns } from "../../investments/investmentTxns";
import { listSecurities, setCostBasis } from "../../investments/securities";
import { todayIso } from "../../money/dates";
import { useApp } from "../shell/context";
import { Money } from "../shell/pieces";
import { keepClosedChoice } from "../shell/savingSelect";
import { useAsync } from "../shell/useAsync";
import { HoldingsTable, type ShownHolding } from "./HoldingsTable";
import { InvestmentTxnDialog } from "./InvestmentTxnDialog";
import { MatchHoldingsDialog } from "./MatchHoldingsDialog";
import { RealizedTable, TransactionsTable } from "./PortfolioTables";
import { UpdatePricesDialog } from "./UpdatePricesDialog";

type Dialog = "txn" | "match" | "prices" | null;

export function Portfolio({ accountId }: { accountId?: number | undefined }) {
  const { db, version, accounts, act, nav, fx } = useApp();
  const [dialog, setDialog] = useState<Dialog>(null);
  const today = todayIso();
  const year = today.slice(0, 4);
  const invAccounts = accounts.filter((a) => a.type === "investment");
  const account = accountId === undefined ? undefined : accounts.find((a) => a.id === accountId);
  const data = useAsync(async () => {
    const holdings = await listHoldings(db, accountId);
    const secs = await listSecurities(db);
    const txns = accountId === undefined ? [] : await listInvestmentTxns(db, accountId);
    const realized = await realizedGains(db, `${year}-01-01`, `${year}-12-31`, accountId);
    return { holdings, secs, txns, realized };
  }, [db, version, accountId, year]);

  if (invAccounts.length === 0 && accountId === undefined) {
    return (
      <div className="page">
        <div className="page-head">
          <h1>Portfolio</h1>
        </div>
        <div className="scroll">
          <div className="empty card narrow">
            <p>No investment accounts yet.</p>
            <p className="muted">
              Import a Quicken file or an OFX/QFX download from your broker to bring in holdings with their cost basis, or
              add an investment account and enter buys yourself.
            </p>
            <button type="button" className="primary" onClick={() => nav({ name: "import" })}>
              Import…
            </button>
          </div>
        </div>
      </div>
    );
  }
  if (!data) return <div className="page" />;

  const base = fx.base;
  const currencyOf = new Map(accounts.map((a) => [a.id, a.currency || "USD"]));
  const one = account !== undefined;
  const acctCurrency = account?.currency || "USD";
  // Ask for every rate the screen needs, so currencies without any join the missing set; the set holds what
  // other screens asked for too, so only the currencies of these figures are named.
  const shownAccounts = one ? [account] : invAccounts;
  const needed = new Set<string>();
  for (const h of data.holdings) if (h.currency !== base) needed.add(h.currency);
  for (const a of shownAccounts) if ((a.currency || "USD") !== base) needed.add(a.currency || "USD");
  for (const c of needed) fx.rate(c, today);
  const missing = fx.missing.filter((c) => needed.has(c)).sort();

  const shown: ShownHolding[] = data.holdings
    .map((h) => ({ ...h, baseValue: fx.toBase(h.value, h.currency, today), baseCost: fx.toBase(h.cost, h.currency, today) }))
    .sort((a, b) => b.baseValue - a.baseValue);
  const totalValue = shown.reduce((s, h) => s + h.baseValue, 0);
  const totalCost = shown.reduce((s, h) => s + h.baseCost, 0);
  const cash = one
    ? account.balance
    : invAccounts.reduce((s, a) => s + fx.toBase(a.balance, a.currency, today), 0);
  const realized = one
    ? data.realized.reduce((s, r) => s + r.gain, 0)
    : data.realized.reduce((s, r) => s + fx.toBase(r.gain, currencyOf.get(r.accountId), today), 0);
  const suffix = one && acctCurrency === base ? "" : ` (${base})`;
  const allSuffix = one ? "" : ` (${base})`;
  const ownCur = one ? acctCurrency : base;
  const secName = new Map(data.secs.map((s) => [s.id, s]));

  return (
    <div className="page portfolio">
      <div className="page-head">
        <div>
          <h1 title={account?.name}>{account?.name ?? "Portfolio"}</h1>
          <div className="sub">
            {one ? "Investment account" : `All ${invAccounts.length} investment accounts`}
            {missing.length > 0 && ` · missing FX rate for ${missing.join(", ")}`}
          </div>
        </div>
        <div className="stats">
          <div>
            <label>Market value{suffix}</label>
            <Money v={totalValue} cur={base} />
          </div>
          <div>
            <label>Cash{allSuffix}</label>
            <Money v={cash} cur={ownCur} />
          </div>
          <div>
            <label>Unrealized{suffix}</label>
            <Money v={totalValue - totalCost} cur={base} />
          </div>
          <div>
            <label>
              Realized {year}
              {allSuffix}
            </label>
            <Money v={realized} cur={ownCur} />
          </div>
        </div>
        <div className="tools">
          <select
            aria-label="Account"
            value={accountId ?? ""}
            onKeyDown={keepClosedChoice}
            onChange={(e) =>
              nav(e.target.value === "" ? { name: "investments" } : { name: "investments", accountId: Number(e.target.value) })
            }
          >
            <option value="">All accounts</option>
            {invAccounts.map((a) => (
              <option key={a.id} value={a.id}>
                {a.name}
              </option>
            ))}
          </select>
          {one && (
            <>
              <button type="button" onClick={() => nav({ name: "register", accountId: account.id })}>
                Cash register
              </button>
              <select
                title="Cost basis method"
                aria-label="Cost basis method"
                value={account.cost_basis === "average" ? "average" : "fifo"}
                onKeyDown={keepClosedChoice}
                onChange={(e) =>
                  void act((t) => setCostBasis(t, account.id, e.target.value as "fifo" | "average"), "Change cost basis")
                }
              >
                <option value="fifo">Cost basis: FIFO / specific lots</option>
                <option value="average">Cost basis: average cost</option>
              </select>
              <button type="button" onClick={() => setDialog("match")}>
                Match holdings
              </button>
            </>
          )}
          <button type="button" onClick={() => setDialog("prices")}>
            Update prices
          </button>
          {one && (
            <button type="button" className="primary" onClick={() => setDialog("txn")}>
              + Transaction
            </button>
          )}
        </div>
      </div>
      <div className="scroll">
        <HoldingsTable
          holdings={shown}
          secs={secName}
          one={one}
          suffix={suffix}
          totalValue={totalValue}
          totalCost={totalCost}
          today={today}
        />
        <h2 className="section">Realized gains {year}</h2>
        <RealizedTable rows={data.realized} secs={secName} currencyOf={currencyOf} />
        {one && (
          <>
            <h2 className="section">Transactions</h2>
            <TransactionsTable rows={data.txns} currency={acctCurrency} />
          </>
        )}
      </div>
      {dialog === "txn" && one && <InvestmentTxnDialog accountId={account.id} onClose={() => setDialog(null)} />}
      {dialog === "match" && one && <MatchHoldingsDialog accountId={account.id} onClose={() => setDialog(null)} />}
      {dialog === "prices" && <UpdatePricesDialog onClose={() => setDialog(null)} />}
    </div>
  );
}
