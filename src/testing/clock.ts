// The page's rules of one press read performance.now(): a second key within a double click's time of the first is
// one with it, a key later is its own. A test that sleeps for the gap it means fails on a machine that stalls it
// for longer than the moment (a whole test run on every core); held, the clock moves only by what the test says.
import { onTestFinished, vi } from "vitest";

export interface HeldClock {
  /** Moves the clock the page reads on by `ms`. */
  advance(ms: number): void;
}

/** Holds performance.now() where it stands until the test ends. */
export function holdClock(): HeldClock {
  let now = performance.now();
  const spy = vi.spyOn(performance, "now").mockImplementation(() => now);
  onTestFinished(() => spy.mockRestore());
  return { advance: (ms) => void (now += ms) };
}
