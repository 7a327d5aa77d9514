// The boot: decides the mode, opens and prepares the database (daily backup,
// undo journal, and what the page entry hands in: the benchmark and soak runs
// an outside harness asks for, the browser's demo data) and answers what the
// shell needs, or fails with the text the recovery screen shows. Modules only
// one mode needs are loaded on demand, so browser mode loads nothing of the
// desktop bridge.
import type { Db } from "./db/db";
import { installUndoJournal } from "./db/undo";
import { invokeCommand } from "./bridge";
import { errorText, isDesktop, listen } from "./desktop";
import { flushPerfLog, perfMark, setPerfEnabled } from "./perf";
import { openDb, repairCachedBalances } from "./schema/open";
import { todayIso } from "../money/dates";

export interface BootResult {
  db: Db;
  path: string;
  /**
   * Desktop mode: the back end checks the file beside the first reads and lets
   * nothing write before that check has passed. This settles with the failure
   * when it fails (the screen then becomes the recovery screen); never otherwise.
   */
  checkFailure?: Promise<BootError>;
  /** Work left until the first screen is painted; true when it changed what the shell shows. */
  afterFirstPaint?: () => Promise<boolean>;
  /**
   * Desktop mode: settles with what the shell says after the boot (recent files passed over at
   * start, today's backup that could not be made), else null.
   */
  bootNotice?: Promise<string | null>;
}

/** The shell's notice of a backup that could not be made, with the back end's reason. */
export function backupFailureText(reason: string): string {
  return `Today's backup of this data file could not be made (${reason}). Your books are open, but have no new backup.`;
}

/** The shell's notice of a recent file start-up passed over, with the back end's reason. */
export function passedOverText(path: string, reason: string): string {
  return `The recent file ${path} was not opened: ${reason} To work on it, copy it to a folder of its own and open the copy.`;
}

export const browserPath = "In-memory demo (browser mode)";

/** What the page entry lends the boot: the modules above the core that a boot may run. */
export interface BootHooks {
  /** Desktop mode, once the undo journal is in place: the runs an outside harness may ask for. */
  runRequested?: (db: Db) => Promise<void>;
  /** Browser mode: fills a fresh file with demo data as of `today`. */
  seedDemo?: SeedDemo;
}

export type SeedDemo = (db: Db, today: string) => Promise<void>;

const noDemo: SeedDemo = () => Promise.reject(new Error("Demo data is not available here."));

/** A failed boot; `dbPathHint` names the data file whose backups can help. */
export class BootError extends Error {
  dbPathHint: string | undefined;
  constructor(message: string, dbPathHint?: string) {
    super(message);
    this.dbPathHint = dbPathHint;
  }
}

/** Settles with the failure the back end reports through the event "open-failed". */
function checkFailureEvent(): { failure: Promise<BootError>; ready: Promise<unknown> } {
  let found!: (e: BootError) => void;
  const failure = new Promise<BootError>((resolve) => (found = resolve));
  const ready = listen<[string, string]>("open-failed", ({ payload }) => found(new BootError(payload[1], payload[0])));
  return { failure, ready };
}

async function bootDesktop(hooks: BootHooks): Promise<BootResult> {
  setPerfEnabled(true);
  // Listening before asking: a failure comes either in the answer or, later, as the event.
  const checkFailure = checkFailureEvent();
  await checkFailure.ready;
  const failure = await invokeCommand<[string, string] | null>("open_failure");
  if (failure) throw new BootError(failure[1], failure[0]);
  // A recent file left unopened (one kept in a backups folder, say) is said, not only logged.
  const passedOver = (await invokeCommand<Array<[string, string]>>("passed_over")).map(([p, why]) => passedOverText(p, why));
  perfMark("boot_start");
  const driverModule = await import("./db/desktopDriver");
  let db: Db;
  try {
    db = await openDb(driverModule.desktopDriver, { balancesLater: true });
  } catch (e) {
    // The file did open but cannot be used as it is (a failed migration, a damaged
    // file): its backups are the way out, so the screen lists them.
    let path: string | undefined;
    try {
      path = await driverModule.dbPath();
    } catch {
      path = undefined;
    }
    const error = new BootError(errorText(e), path);
    if (e instanceof Error && e.stack) error.stack = e.stack;
    throw error;
  }
  perfMark("db_open");
  // Not waited for: the back end lets nothing change a file that had a schema when it
  // opened before its backup is made, and after the migrations of a file that had none
  // (which waited for the back end's check) this call comes before any change can.
  // A missing backup must not keep the user from the books, but the user is told.
  const bootNotice = invokeCommand("ensure_daily_backup").then(
    () => null,
    (e: unknown) => backupFailureText(errorText(e)),
  ).then((backup) => [...passedOver, ...(backup === null ? [] : [backup])].join(" ") || null);
  await installUndoJournal(db);
  perfMark("undo_ready");
  await hooks.runRequested?.(db);
  // "interactive" and the flush of the boot's marks wait for the first painted screen.
  return {
    db,
    path: await driverModule.dbPath(),
    checkFailure: checkFailure.failure,
    afterFirstPaint: () => repairCachedBalances(db),
    bootNotice,
  };
}

/**
 * Fills a fresh browser-mode database from the page address's query: demo data
 * as of `today` (else the local date) unless `empty` is present. The undo journal
 * comes after, so the demo data is no step to undo.
 */
export async function prepareBrowserDb(db: Db, search: string, seedDemo: SeedDemo): Promise<void> {
  const query = new URLSearchParams(search);
  if (!query.has("empty")) await seedDemo(db, query.get("today") ?? todayIso());
  await installUndoJournal(db);
}

async function bootBrowser(search: string, hooks: BootHooks): Promise<BootResult> {
  const [sqlJs, driverModule] = await Promise.all([import("./bridge").then((b) => b.loadSqlJs()), import("./db/sqljsDriver")]);
  const db = await openDb(driverModule.sqljsDriver(new sqlJs.Database()));
  await prepareBrowserDb(db, search, hooks.seedDemo ?? noDemo);
  return { db, path: browserPath };
}

/** `search` is the page address's query (browser mode reads `empty` and `today` from it). */
export function bootApp(search = "", hooks: BootHooks = {}): Promise<BootResult> {
  return isDesktop ? bootDesktop(hooks) : bootBrowser(search, hooks);
}

/** Records and sends the failure's mark; answers what the recovery screen shows. */
export function reportBootFailure(e: unknown): { error: string; dbPathHint: string | undefined } {
  const text = errorText(e);
  const stack = e instanceof Error && e.stack ? e.stack : "";
  perfMark("boot_failed", `${text}\n${stack}`);
  void flushPerfLog("boot_failed").catch(() => undefined);
  return { error: text, dbPathHint: e instanceof BootError ? e.dbPathHint : undefined };
}

/** KB and MB with one decimal; nothing larger. */
export function formatFileSize(bytes: number): string {
  if (bytes < 1024) return `${Math.trunc(bytes)} B`;
  if (bytes < 1024 * 1024) return `${(bytes / 1024).toFixed(1)} KB`;
  return `${(bytes / 1048576).toFixed(1)} MB`;
}
