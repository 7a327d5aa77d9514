// The crash log: the 20 newest interface failures, kept in the page's local
// storage for support. Writing it never fails; a log it cannot read is left alone.
export const crashLogKey = "varnel.crashLog";
const kept = 20;

export interface CrashRecord {
  at: string;
  message: string;
  stack?: string;
  componentStack?: string;
}

export function logCrash(error: unknown, info?: { componentStack?: string | null }): void {
  try {
    const record: CrashRecord = {
      at: new Date().toISOString(),
      message: error instanceof Error ? error.message : String(error),
    };
    if (error instanceof Error && error.stack !== undefined) record.stack = error.stack;
    if (info?.componentStack) record.componentStack = info.componentStack;
    const stored = localStorage.getItem(crashLogKey);
    const list: unknown = stored === null ? [] : JSON.parse(stored);
    if (!Array.isArray(list)) return;
    localStorage.setItem(crashLogKey, JSON.stringify([record, ...list].slice(0, kept)));
  } catch {
    // No storage, a full one, or content that is no JSON: the record is lost.
  }
}
