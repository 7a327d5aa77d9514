// The command bridge: small functions that each call one back-end command, with
// an answer defined for browser mode too, so screens need not test the mode
// (switchDataFile, restoreBackup and writeTextFile are called by desktop-only
// paths). Also the one loader of sql.js, SQLite compiled to WebAssembly. What
// asks the user or touches the document lives in src/ui/shell/dialogs.ts.
import type { SqlJsStatic } from "sql.js";
import { errorText, invokeCommand, isDesktop } from "./desktop";

export { invokeCommand, isDesktop };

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

let sqlJs: Promise<SqlJsStatic> | null = null;

/** sql.js, its glue and WebAssembly file loaded once for the life of the page. */
export function loadSqlJs(): Promise<SqlJsStatic> {
  sqlJs ??= (async () => {
    const [glue, wasm] = await Promise.all([import("sql.js"), import("sql.js/dist/sql-wasm-browser.wasm?url")]);
    return glue.default({ locateFile: () => wasm.default });
  })();
  return sqlJs;
}
