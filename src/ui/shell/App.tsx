// The shell: loads the lists every screen needs, provides them with the actions
// through AppContext, draws the sidebar (accounts by group with totals, net
// worth, File menu, views) and routes the main area to one screen. Undo and
// redo run from the keyboard and the File menu; notices show in a toast.
import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import type { Db, DbHandle } from "../../core/db/db";
import { redoStep, undoStep } from "../../core/db/undo";
import { errorText, isDesktop, listen } from "../../core/desktop";
import { dismissFileNote, fileNotes, onRefusal, type FileNote } from "../../core/bridge";
import { inPlainWords } from "../../core/plainWords";
import { listAccounts, type Account, type AccountType } from "../../books/accounts";
import { listCategories, type Category } from "../../books/categories";
import { loadFx, type FxConverter } from "../../books/fx";
import { listHoldings, type Holding } from "../../investments/holdings";
import { todayIso } from "../../money/dates";
import { AppContext, appName, screens, type AppContextValue, type Route, type ScreenName } from "./context";
import { ErrorBoundary } from "./ErrorBoundary";
import { FileMenu } from "./FileMenu";
import { FileNotice } from "./FileNotice";
import { RecoveryScreen } from "./RecoveryScreen";
import { Notices, NoticesContext, SidebarNotice } from "./notices";
import { TypedSince, undoRedoKey } from "./keys";
import { useAsync } from "./useAsync";
import { routeThatStands } from "./gone";
import { Money } from "./pieces";
import { AddAccountDialog, WelcomePage } from "./Welcome";
import { Register } from "../register/Register";
import { ReportsPage } from "../reports/ReportsPage";
import { ImportPage } from "../import/ImportPage";
import { Portfolio } from "../investments/Portfolio";
import { dueSchedules, type DueSchedule } from "../../planning/schedules";
import { BillsPage } from "../planning/BillsPage";
import { BudgetPage } from "../planning/BudgetPage";
import { ForecastPage } from "../planning/ForecastPage";
import { LoanPage } from "../planning/LoanPage";
import { SettingsPage } from "../settings/SettingsPage";
import { CategoriesPage } from "../settings/CategoriesPage";

export const sidebarGroups: ReadonlyArray<{ label: string; types: readonly AccountType[] }> = [
  { label: "Banking", types: ["checking", "savings", "cash"] },
  { label: "Credit cards", types: ["credit"] },
  { label: "Investments", types: ["investment"] },
  { label: "Property & debt", types: ["asset", "loan", "liability"] },
];

const views = screens.flatMap((s) => ("label" in s ? [{ label: s.label, route: s.name }] : []));

interface Loaded {
  accounts: Account[];
  cats: Category[];
  hold: Holding[];
  due: DueSchedule[];
  fx: FxConverter;
}

async function loadLists(db: Db): Promise<Loaded> {
  // One after another: the loads share the one connection anyway.
  const accounts = await listAccounts(db);
  const cats = await listCategories(db);
  const hold = await listHoldings(db);
  const due = await dueSchedules(db);
  const fx = await loadFx(db);
  return { accounts, cats, hold, due, fx };
}

// "Portfolio" and "Loan calculator" stand for the screens without an account.
function viewActive(route: Route, name: ScreenName): boolean {
  if (route.name !== name) return false;
  return !("accountId" in route) || route.accountId === undefined || name === "register";
}

export function defaultRoute(accounts: readonly Account[]): Route {
  const open = accounts.filter((a) => !a.closed);
  const pick = open.find((a) => a.type === "checking") ?? open.find((a) => a.type !== "investment") ?? open[0];
  return pick ? { name: "register", accountId: pick.id } : { name: "welcome" };
}

function screenFor(route: Route, onNewAccount: () => void): ReactNode {
  switch (route.name) {
    case "register":
      return <Register key={route.accountId} accountId={route.accountId} />;
    case "investments":
      return <Portfolio key={route.accountId ?? 0} accountId={route.accountId} />;
    case "welcome":
      return <WelcomePage onNewAccount={onNewAccount} />;
    case "reports":
      return <ReportsPage />;
    case "bills":
      return <BillsPage />;
    case "budgets":
      return <BudgetPage />;
    case "forecast":
      return <ForecastPage />;
    case "loan":
      return <LoanPage key={route.accountId ?? 0} accountId={route.accountId} />;
    case "import":
      return <ImportPage />;
    case "categories":
      return <CategoriesPage />;
    case "settings":
      return <SettingsPage />;
    default: {
      const unknown: never = route;
      return unknown;
    }
  }
}

/** The notes shown with those the back end told since: the file let go replaces its earlier note, the others add up. */
function withNotes(shown: FileNote[], told: FileNote[]): FileNote[] {
  const letGo = told.find((n) => n.letGo) ?? shown.find((n) => n.letGo);
  const said = [...shown.filter((n) => !n.letGo), ...told.filter((n) => !n.letGo)];
  const next = letGo ? [letGo, ...said] : said;
  return next.length === shown.length && next.every((n, i) => n === shown[i] || JSON.stringify(n) === JSON.stringify(shown[i]))
    ? shown
    : next;
}

export interface AppProps {
  db: Db;
  dbPath: string;
  /** Work the boot left for after the first paint; true when it changed the books the shell shows. */
  changedAfterBoot?: Promise<boolean>;
  /** Settles with the boot's notice (a recent file passed over, a backup it could not make), or null. */
  bootNotice?: Promise<string | null> | undefined;
}

export function App({ db, dbPath, changedAfterBoot, bootNotice }: AppProps) {
  const [version, setVersion] = useState(0);
  const [route, setRoute] = useState<Route | null>(null);
  const [adding, setAdding] = useState(false);
  // A file that could not be opened from the File menu: its recovery screen stands in the main area
  // for the route it was opened over, and goes as soon as the user goes anywhere else.
  const [damaged, setDamaged] = useState<{ path: string; error: string; over: Route | null } | null>(null);
  const loaded = useAsync(() => loadLists(db), [db, version]);

  const refresh = useCallback(() => setVersion((v) => v + 1), []);
  useEffect(() => {
    let current = true;
    void changedAfterBoot?.then((changed) => current && changed && refresh());
    return () => {
      current = false;
    };
  }, [changedAfterBoot, refresh]);
  // The notice lives outside the shell's state: showing one draws the notice alone.
  const [notices] = useState(() => new Notices());
  useEffect(() => () => notices.dispose(), [notices]);
  const notify = useCallback((said: string) => notices.show(inPlainWords(said)), [notices]);
  useEffect(() => {
    let current = true;
    void bootNotice?.then((text) => current && text !== null && notify(text));
    return () => {
      current = false;
    };
  }, [bootNotice, notify]);
  // The back end's notes of the data file: read at start, and again as it refuses a command.
  const [notesShown, setNotesShown] = useState<FileNote[]>([]);
  useEffect(() => {
    if (!isDesktop) return;
    let current = true;
    const read = () =>
      void fileNotes().then(
        (notes) => current && notes.length > 0 && setNotesShown((shown) => withNotes(shown, notes)),
        () => undefined,
      );
    read();
    const off = onRefusal(read);
    return () => {
      current = false;
      off();
    };
  }, []);
  // Marked as the change is asked, not when it is done: what the user types while it is saved is typed since.
  const [typing] = useState(() => new TypedSince());
  const act = useCallback(
    async (fn: (t: DbHandle) => Promise<unknown>, label = "Change") => {
      const change = typing.changing();
      try {
        await db.tx(fn, label);
      } catch (e) {
        change.refused();
        notify(errorText(e));
        return false;
      }
      refresh();
      return true;
    },
    [db, notify, refresh, typing],
  );
  const onUndo = useCallback(async () => {
    // The undo of a large import is long work of the back end's, which reports how far it is.
    const unlisten = isDesktop
      ? await listen<{ frac: number }>("undo-progress", (e) =>
          notices.hold(`Undoing the import… ${Math.floor(e.payload.frac * 100)}%`),
        )
      : undefined;
    try {
      const label = await undoStep(db);
      notify(label === null ? "Nothing to undo" : `Undid: ${label}`);
      refresh();
    } catch (e) {
      // The step stays where it was: say why, in place of the progress.
      notify(errorText(e));
    } finally {
      unlisten?.();
    }
  }, [db, notices, notify, refresh]);
  const onRedo = useCallback(async () => {
    try {
      const label = await redoStep(db);
      notify(label === null ? "Nothing to redo" : `Redid: ${label}`);
      refresh();
    } catch (e) {
      console.error(e);
    }
  }, [db, notify, refresh]);

  const keyActions = useRef({ onUndo, onRedo });
  keyActions.current = { onUndo, onRedo };
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const what = undoRedoKey(e, typing);
      if (!what) return;
      e.preventDefault();
      void (what === "undo" ? keyActions.current.onUndo() : keyActions.current.onRedo());
    };
    const onTyped = (e: Event) => typing.typed(e.target);
    window.addEventListener("keydown", onKey);
    window.addEventListener("input", onTyped, true);
    window.addEventListener("change", onTyped, true);
    return () => {
      window.removeEventListener("keydown", onKey);
      window.removeEventListener("input", onTyped, true);
      window.removeEventListener("change", onTyped, true);
    };
  }, [typing]);

  const ctx = useMemo<AppContextValue | null>(() => {
    if (!loaded) return null;
    return {
      db, dbPath, version, refresh, nav: setRoute, act, notify,
      accounts: loaded.accounts, cats: loaded.cats, fx: loaded.fx,
      catPath: new Map(loaded.cats.map((c) => [c.id, c.path])),
      acctName: new Map(loaded.accounts.map((a) => [a.id, a.name])),
    };
  }, [loaded, db, dbPath, version, refresh, act, notify]);

  if (!ctx) return <div className="loading">Opening your data…</div>;
  const standing = routeThatStands(route, ctx.accounts);
  if (standing !== route) setRoute(standing);
  const shown = standing ?? defaultRoute(ctx.accounts);
  const today = todayIso();
  const base = ctx.fx.base;
  const open = ctx.accounts.filter((a) => !a.closed);
  const held = new Map<number, number>();
  for (const h of loaded?.hold ?? []) held.set(h.accountId, (held.get(h.accountId) ?? 0) + h.value);
  const accountTotal = (a: Account) => a.balance + (held.get(a.id) ?? 0);
  const inBase = new Map(open.map((a) => [a.id, ctx.fx.toBase(accountTotal(a), a.currency, today)]));
  const netWorth = open.reduce((s, a) => s + (inBase.get(a.id) ?? 0), 0);
  const active = (a: Account) =>
    (shown.name === "register" || shown.name === "investments") && shown.accountId === a.id;

  // No screen can show anything of a file let go: each says why instead.
  const letGo = notesShown.find((n) => n.letGo);
  const shell = (
    <AppContext.Provider value={ctx}>
      <div className="app">
        <aside className="sidebar">
          <div className="brand">
            <span>{appName}</span>
            <FileMenu
              onUndo={() => void onUndo()}
              onRedo={() => void onRedo()}
              onDamaged={(path, error) => setDamaged({ path, error, over: route })}
            />
          </div>
          <nav className="accounts">
            {sidebarGroups.map((g) => {
              const members = open.filter((a) => g.types.includes(a.type));
              if (members.length === 0) return null;
              const total = members.reduce((s, a) => s + (inBase.get(a.id) ?? 0), 0);
              return (
                <section key={g.label}>
                  <h3>
                    <span>{g.label}</span>
                    <Money v={total} cur={base} />
                  </h3>
                  {members.map((a) => (
                    <button
                      type="button"
                      key={a.id}
                      className={active(a) ? "active" : undefined}
                      onClick={() =>
                        setRoute(a.type === "investment" ? { name: "investments", accountId: a.id } : { name: "register", accountId: a.id })
                      }
                    >
                      <span className="name" title={a.name}>{a.name}</span>
                      <Money v={accountTotal(a)} cur={a.currency} />
                    </button>
                  ))}
                </section>
              );
            })}
          </nav>
          <div className="networth">
            <span>Net worth</span>
            <Money v={netWorth} cur={base} />
          </div>
          <button type="button" className="add" onClick={() => setAdding(true)}>
            + Add account
          </button>
          <SidebarNotice />
          <nav className="views">
            {views.map((v) => (
              <button
                type="button"
                key={v.route}
                className={viewActive(shown, v.route) ? "active" : undefined}
                onClick={() => setRoute({ name: v.route } as Route)}
              >
                {v.label}
                {v.route === "bills" && loaded!.due.length > 0 && <span className="badge">{loaded!.due.length}</span>}
              </button>
            ))}
          </nav>
        </aside>
        <main>
          {notesShown.some((n) => !n.letGo) && (
            <div className="file-notices">
              {notesShown
                .filter((n) => !n.letGo)
                .map((n) => (
                  <FileNotice
                    key={n.message}
                    note={n}
                    onDismiss={() => {
                      setNotesShown((s) => s.filter((m) => m !== n));
                      if (n.waiting) void dismissFileNote(n.message).catch(() => undefined);
                    }}
                  />
                ))}
            </div>
          )}
          {letGo !== undefined ? (
            <div className="scroll">
              <FileNotice note={letGo} />
            </div>
          ) : damaged !== null && damaged.over === route ? (
            <div className="scroll">
              <RecoveryScreen key={damaged.path} error={damaged.error} dbPathHint={damaged.path} stillOpen={dbPath} />
            </div>
          ) : (
            <ErrorBoundary>{screenFor(shown, () => setAdding(true))}</ErrorBoundary>
          )}
        </main>
        {adding && <AddAccountDialog onClose={() => setAdding(false)} />}
      </div>
    </AppContext.Provider>
  );
  return <NoticesContext.Provider value={notices}>{shell}</NoticesContext.Provider>;
}
