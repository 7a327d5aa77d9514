// Work the first screen does not show waits until that screen is painted, and
// the frame after it, then for a quiet moment (where the browser tells of one),
// so the frames that first show the rows carry nothing else.
import { useEffect, useState } from "react";

/** Runs `then` once two more frames are painted and the page has a moment to spare; answers a cancel. */
function afterPaintWhenIdle(then: () => void): () => void {
  let frame = 0;
  let timer: ReturnType<typeof setTimeout> | undefined;
  let idle: number | undefined;
  // A frame callback runs before its paint; a task queued there runs after it.
  const afterFrames = (left: number) => {
    frame = requestAnimationFrame(() => {
      if (left > 1) return afterFrames(left - 1);
      timer = setTimeout(() => {
        if (typeof requestIdleCallback === "function") idle = requestIdleCallback(then, { timeout: 500 });
        else then();
      }, 0);
    });
  };
  afterFrames(2);
  return () => {
    cancelAnimationFrame(frame);
    if (timer !== undefined) clearTimeout(timer);
    if (idle !== undefined) cancelIdleCallback(idle);
  };
}

/** False until `shown` has been true for two painted frames and an idle moment after them; true from then on. */
export function useAfterPaint(shown: boolean): boolean {
  const [done, setDone] = useState(false);
  useEffect(() => {
    if (!shown || done) return;
    return afterPaintWhenIdle(() => setDone(true));
  }, [shown, done]);
  return done;
}
