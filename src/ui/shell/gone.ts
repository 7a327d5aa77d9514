// What a screen has chosen may go while it is shown: an undo, a redo or a delete
// takes an account or a security out of the books under it. The screen then
// shows one that exists, as at start, rather than a shell of the one that went.
import type { Route } from "./context";

/** The id chosen while it still names one of the rows, else the fallback. */
export function stillThere<F extends number | undefined>(
  chosen: number | undefined,
  rows: ReadonlyArray<{ id: number }>,
  fallback: F,
): number | F {
  return chosen !== undefined && rows.some((r) => r.id === chosen) ? chosen : fallback;
}

/**
 * The route, or what stands in for it once its account is gone: the same screen over all accounts where it has
 * that form, else none (the default route).
 */
export function routeThatStands(route: Route | null, accounts: ReadonlyArray<{ id: number }>): Route | null {
  if (route === null || !("accountId" in route) || route.accountId === undefined) return route;
  if (stillThere(route.accountId, accounts, undefined) !== undefined) return route;
  return route.name === "register" ? null : { name: route.name };
}
