// The worker that reads a large import file: one job in, the model in slices
// (or the reader's failure text) out.
import { answerJob, type WorkerJob, type WorkerMessage } from "./read";

const scope = globalThis as unknown as {
  onmessage: ((e: MessageEvent<WorkerJob>) => void) | null;
  postMessage(message: WorkerMessage): void;
};

scope.onmessage = (e) => {
  try {
    answerJob(e.data, (m) => scope.postMessage(m));
  } catch (err) {
    scope.postMessage({ err: err instanceof Error ? err.message : String(err) });
  }
};
