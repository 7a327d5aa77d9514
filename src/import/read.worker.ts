// The worker that reads a large import file: one job in, the model (or the
// reader's failure text) out.
import { runReadJob, type ReadJob } from "./read";

const scope = globalThis as unknown as {
  onmessage: ((e: MessageEvent<ReadJob>) => void) | null;
  postMessage(message: unknown): void;
};

scope.onmessage = (e) => {
  try {
    scope.postMessage({ ok: runReadJob(e.data) });
  } catch (err) {
    scope.postMessage({ err: err instanceof Error ? err.message : String(err) });
  }
};
