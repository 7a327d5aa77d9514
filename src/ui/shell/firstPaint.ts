// The boot's "interactive" mark: it means the first screen is on the glass, so it
// waits until the shell has loaded its lists and the routed screen has drawn its
// heading (a register draws it with its rows), and then for the frame after the
// one that paints it. The boot's marks are flushed with it.
import { flushPerfLog, perfMark } from "../../core/perf";

/** What every screen draws once its first content is there. */
export const firstScreenSelector = "main .page h1";
/** A page that never shows a screen still sends its boot marks, without "interactive". */
export const firstScreenWaitMs = 120_000;

function shown(root: ParentNode): Promise<boolean> {
  return new Promise((resolve) => {
    if (root.querySelector(firstScreenSelector)) return resolve(true);
    const observer = new MutationObserver(() => {
      if (!root.querySelector(firstScreenSelector)) return;
      observer.disconnect();
      clearTimeout(timer);
      resolve(true);
    });
    const timer = setTimeout(() => {
      observer.disconnect();
      resolve(false);
    }, firstScreenWaitMs);
    observer.observe(root, { childList: true, subtree: true });
  });
}

// A frame callback runs before its frame is painted; the next one runs after it was.
const afterPaint = () => new Promise<void>((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => resolve())));

export async function markInteractiveWhenPainted(root: ParentNode): Promise<void> {
  if (await shown(root)) {
    await afterPaint();
    perfMark("interactive");
  }
  await flushPerfLog("boot");
}
