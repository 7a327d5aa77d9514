// A small seeded random source for property tests and generated data, so a
// failing run can be repeated from the seed it printed.

export { mulberry32 as seeded } from "../demo/random";

/** An integer in [lo, hi]. */
export function intIn(rand: () => number, lo: number, hi: number): number {
  return lo + Math.floor(rand() * (hi - lo + 1));
}

export function pick<T>(rand: () => number, items: readonly T[]): T {
  return items[Math.floor(rand() * items.length)]!;
}
