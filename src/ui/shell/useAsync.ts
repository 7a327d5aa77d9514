// The loader hook of every screen: the newest value its loader produced. Old
// values stay on screen while a new load runs; a result that arrives after the
// dependencies changed again, or after the component went away, is dropped. A
// loader that answers no promise loads nothing and keeps the value it has.
import { useEffect, useState, type DependencyList } from "react";

export interface AsyncState<T> {
  value: T | undefined;
  /** From the start of a load until its result or failure arrives (a failure keeps the old value). */
  loading: boolean;
}

function useLoader<T>(loader: () => Promise<T> | undefined, deps: DependencyList, tellLoading: boolean): AsyncState<T> {
  const [state, setState] = useState<AsyncState<T>>({ value: undefined, loading: true });
  useEffect(() => {
    const running = loader();
    if (running === undefined) return;
    let current = true;
    if (tellLoading) setState((s) => (s.loading ? s : { ...s, loading: true }));
    running.then(
      (value) => {
        if (current) setState((s) => (Object.is(s.value, value) && !s.loading ? s : { value, loading: false }));
      },
      (e: unknown) => {
        console.error(e);
        if (current && tellLoading) setState((s) => ({ ...s, loading: false }));
      },
    );
    return () => {
      current = false;
    };
    // The caller's dependency list decides when to load again.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, deps);
  return state;
}

export function useAsync<T>(loader: () => Promise<T> | undefined, deps: DependencyList): T | undefined {
  return useLoader(loader, deps, false).value;
}

/** `useAsync` that also tells whether a load is running, for screens that show it. */
export function useAsyncState<T>(loader: () => Promise<T> | undefined, deps: DependencyList): AsyncState<T> {
  return useLoader(loader, deps, true);
}
