// The command bridge: small functions that each call one back-end command, with
// an answer defined for browser mode too, so screens need not test the mode
// (switchDataFile and restoreBackup are called by desktop-only screens). Also
// the one loader of sql.js, SQLite compiled to WebAssembly.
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

/** True when a backup was made, or when the user chooses to import without one. */
export async function backupBeforeImport(): Promise<boolean> {
  if (!isDesktop) return true;
  try {
    await invokeCommand("pre_import_backup");
    return true;
  } catch (e) {
    return window.confirm(
      `Couldn't make a backup before importing (${errorText(e)}). Import anyway? You can still undo the import.`,
    );
  }
}

export async function restoreBackup(backupPath: string, newPath: string): Promise<void> {
  await invokeCommand("restore_backup", { backupPath, newPath });
}

/** Saves a text file: a save dialog on the desktop, a download in the browser. False when cancelled. */
export async function saveTextFile(defaultName: string, contents: string, ext = "csv"): Promise<boolean> {
  if (isDesktop) {
    const path = await pickPath("save", `Export ${ext.toUpperCase()}`, [ext], defaultName);
    if (path === null) return false;
    await invokeCommand("write_text_file", { path, contents });
    return true;
  }
  const url = URL.createObjectURL(new Blob([contents], { type: "text/csv;charset=utf-8" }));
  const link = document.createElement("a");
  link.href = url;
  link.download = defaultName;
  link.click();
  setTimeout(() => URL.revokeObjectURL(url), 1000);
  return true;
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
