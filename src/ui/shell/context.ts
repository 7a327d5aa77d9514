// The application context that every screen reads with useApp: the database,
// the loaded lists, the data version that loaders depend on, and the actions
// (act, notify, nav, refresh). Only the shell provides it.
import { createContext, useContext } from "react";
import type { Db, DbHandle } from "../../core/db/db";
import type { Account } from "../../books/accounts";
import type { Category } from "../../books/categories";
import type { FxConverter } from "../../books/fx";

/** The shell's screens; those with a label are the sidebar's views, in this order. */
export const screens = [
  { name: "register" },
  { name: "welcome" },
  { name: "investments", label: "Portfolio" },
  { name: "reports", label: "Reports" },
  { name: "bills", label: "Bills & reminders" },
  { name: "budgets", label: "Budget" },
  { name: "forecast", label: "Cash-flow forecast" },
  { name: "loan", label: "Loan calculator" },
  { name: "import", label: "Import" },
  { name: "categories", label: "Categories" },
  { name: "settings", label: "Settings" },
] as const;

export type ScreenName = (typeof screens)[number]["name"];

export type Route =
  | { name: "register"; accountId: number }
  | { name: "investments"; accountId?: number }
  | { name: "loan"; accountId?: number }
  | { name: Exclude<ScreenName, "register" | "investments" | "loan"> };

export type Act = (fn: (t: DbHandle) => Promise<unknown>, label?: string) => Promise<boolean>;

export interface AppContextValue {
  db: Db;
  dbPath: string;
  version: number;
  refresh: () => void;
  nav: (route: Route) => void;
  act: Act;
  notify: (text: string) => void;
  accounts: Account[];
  cats: Category[];
  fx: FxConverter;
  catPath: Map<number, string>;
  acctName: Map<number, string>;
}

export const AppContext = createContext<AppContextValue | null>(null);

export function useApp(): AppContextValue {
  const value = useContext(AppContext);
  if (!value) throw new Error("useApp is used outside the shell");
  return value;
}

/** The product name shown in the page. */
export const appName: string = import.meta.env.VITE_APP_NAME ?? "Brackwin";
