// The one seeded pseudo-random source of the program: mulberry32, the published
// 32-bit generator. Demo data and the tests' generated books both draw from it,
// so the same seed always gives the same sequence on every engine.

/** mulberry32 from a seed: each call answers the next number in [0, 1). */
export function mulberry32(seed: number): () => number {
  let s = seed >>> 0;
  return () => {
    s = (s + 0x6d2b79f5) >>> 0;
    let t = Math.imul(s ^ (s >>> 15), s | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}
