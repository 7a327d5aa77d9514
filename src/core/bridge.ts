// The command bridge: the one home of every back-end command the page calls.
// `commandNames` lists them and types every call, so a misspelt command does
// not compile. Small functions call commands with an answer defined for
// browser mode too, so screens need not test the mode (switchDataFile,
// restoreBackup and writeTextFile are called by desktop-only paths); `staging`
// is the client of the back end's staged import. Also the one loader of sql.js,
// SQLite compiled to WebAssembly. What asks the user or touches the document
// lives in src/ui/shell/dialogs.ts.
import type { SqlJsStatic } from "sql.js";
import { errorText, isDesktop, sendCommand } from "./desktop";

export { isDesktop };

/** Every command of the back end that the page calls. */
export const commandNames = [
  // the data file (core/db/desktopDriver.ts)
  "db_path", "db_query", "db_run", "db_exec", "db_batch", "db_query_all", "db_migrate", "meta_set", "meta_del",
  "import_rows", "undo_import",
  // the boot and the data files
  "open_failure", "passed_over", "file_notes", "dismiss_file_note", "rows_back_from_log", "ensure_daily_backup", "db_switch", "recent_files", "list_backups", "pre_import_backup",
  "restore_backup",
  // dialogs and files
  "pick_path", "write_text_file", "qm_snapshot", "discard_temp",
  // the staged and the one-step QIF import
  "import_stage_file", "import_preview_page", "import_set_include", "import_commit", "import_discard", "import_qif_file",
  // online services
  "https_request", "secret_get", "secret_set", "secret_clear",
  // benchmarks, soaks and the performance log
  "perf_log", "bench_input", "bench_mode", "bench_report", "soak_count",
] as const;

export type CommandName = (typeof commandNames)[number];

/** Resolves with the command's JSON answer; rejects with its error text (a string). */
export function invokeCommand<T = unknown>(name: CommandName, args: Record<string, unknown> = {}): Promise<T> {
  return sendCommand(name, args) as Promise<T>;
}

export type PickMode = "open" | "save" | "folder";

/** The chosen path, or null when the dialog was cancelled (always null in browser mode). */
export async function pickPath(
  mode: PickMode,
  title: string,
  exts: string[] = [],
  defaultName?: string,
): Promise<string | null> {
  if (!isDesktop) return null;
  const args: Record<string, unknown> = { mode, title, exts };
  if (defaultName !== undefined) args.defaultName = defaultName;
  return invokeCommand<string | null>("pick_path", args);
}

export function switchDataFile(mode: string, path: string): Promise<unknown> {
  return invokeCommand("db_switch", { mode, path });
}

/**
 * What the back end tells of the data file beyond a command's answer: the file let go while it is current
 * (`letGo`: replaced at its path or written in place by another program, every command on it refused), or,
 * said once, a log set aside at open or a file let go as the window last closed. `kept` is the copy of the
 * window's books, when one was kept.
 */
export interface FileNote {
  message: string;
  path: string;
  kept: string;
  /** A log of changes set aside (never merged), whose rows can be had back in a file of their own. */
  aside: string;
  letGo: boolean;
  /** Left for this start by an earlier one: kept by the back end until the user dismisses it. */
  waiting: boolean;
}

export async function fileNotes(): Promise<FileNote[]> {
  if (!isDesktop) return [];
  return invokeCommand<FileNote[]>("file_notes");
}

/** The user has read a note left for this start: the back end stops keeping it. */
export async function dismissFileNote(message: string): Promise<void> {
  if (!isDesktop) return;
  await invokeCommand("dismiss_file_note", { message });
}

/** Makes a new data file of a set-aside log and the file it was set aside from, checked; answers its path. */
export async function rowsOfSetAsideLog(aside: string): Promise<string> {
  return invokeCommand<string>("rows_back_from_log", { aside });
}

const refusalListeners = new Set<() => void>();

/** Called by the data file's driver as the back end refuses a command: the file may have been let go. */
export function refusalSeen(): void {
  for (const listener of refusalListeners) listener();
}

export function onRefusal(listener: () => void): () => void {
  refusalListeners.add(listener);
  return () => refusalListeners.delete(listener);
}

export async function recentFiles(): Promise<string[]> {
  if (!isDesktop) return [];
  return invokeCommand<string[]>("recent_files");
}

export async function listBackups<T = unknown>(dbPath: string): Promise<T[]> {
  if (!isDesktop) return [];
  return invokeCommand<T[]>("list_backups", { dbPath });
}

/** Null when the backup before an import was made (browser mode keeps none), else why it failed. */
export async function preImportBackup(): Promise<string | null> {
  if (!isDesktop) return null;
  try {
    await invokeCommand("pre_import_backup");
    return null;
  } catch (e) {
    return errorText(e);
  }
}

export async function restoreBackup(backupPath: string, newPath: string): Promise<void> {
  await invokeCommand("restore_backup", { backupPath, newPath });
}

export async function writeTextFile(path: string, contents: string): Promise<void> {
  await invokeCommand("write_text_file", { path, contents });
}

/** What staging a QIF file found, before anything is written. */
export interface StageSummary {
  total: number;
  new: number;
  duplicate: number;
  possible: number;
  counterpart: number;
  accounts: Array<{ idx: number; name: string; existing_id: number | null; ty: string; rows: number }>;
  warnings: string[];
  /** All the warnings; `warnings` holds the first of them. */
  warning_count: number;
  /** Investment records of the file, which this import does not read. */
  investment_records: number;
  date_order: string;
  parse_ms: number | null;
  stage_ms: number | null;
}

/** One staged row as the preview pages show it. */
export interface StagedPreviewRow {
  seq: number;
  account: string;
  date: string;
  payee: string | null;
  memo: string | null;
  amount: number;
  category: string | null;
  transfer: string | null;
  split_count: number;
  status: string;
  include: boolean;
  note: string | null;
}

export interface CommitSummary {
  transactions: number;
  counterparts: number;
  skipped: number;
  accounts_created: number;
  /** The commit's steps and their milliseconds. */
  ms?: Array<[string, number]>;
}

/** The back end's staged import: the file is read and staged there, and paged, chosen and committed by command. */
export const staging = {
  stage: (path: string, dateOrder?: string) =>
    invokeCommand<StageSummary>("import_stage_file", dateOrder === undefined ? { path } : { path, dateOrder }),
  page: (offset: number, limit: number, status: string | null) =>
    invokeCommand<StagedPreviewRow[]>("import_preview_page", status === null ? { offset, limit } : { offset, limit, status }),
  setInclude: (seqs: number[], status: string | null, include: boolean) =>
    invokeCommand<number>("import_set_include", status === null ? { seqs, include } : { seqs, status, include }),
  commit: () => invokeCommand<CommitSummary>("import_commit", { today: new Date().toISOString().slice(0, 10) }),
  discard: () => invokeCommand<null>("import_discard"),
};

export type StagingClient = typeof staging;

let sqlJs: Promise<SqlJsStatic> | null = null;

/** sql.js, its glue and WebAssembly file loaded once for the life of the page. */
export function loadSqlJs(): Promise<SqlJsStatic> {
  sqlJs ??= (async () => {
    const [glue, wasm] = await Promise.all([import("sql.js"), import("sql.js/dist/sql-wasm-browser.wasm?url")]);
    return glue.default({ locateFile: () => wasm.default });
  })();
  return sqlJs;
}
