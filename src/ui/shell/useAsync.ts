// The loader hook of every screen: the newest value its loader produced. Old
// values stay on screen while a new load runs; a result that arrives after the
// dependencies changed again, or after the component went away, is dropped.
import { useEffect, useState, type DependencyList } from "react";

export function useAsync<T>(loader: () => Promise<T>, deps: DependencyList): T | undefined {
  const [value, setValue] = useState<T | undefined>(undefined);
  useEffect(() => {
    let current = true;
    loader().then(
      (v) => {
        if (current) setValue(() => v);
      },
      (e: unknown) => console.error(e),
    );
    return () => {
      current = false;
    };
    // The caller's dependency list decides when to load again.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, deps);
  return value;
}
