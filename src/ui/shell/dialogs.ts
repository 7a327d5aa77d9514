// The page-facing halves of the bridge: what asks the user or touches the
// document. The yes/no question is the page's own confirm, which the desktop
// window answers with its native dialog and a browser with its own.
import { isDesktop, pickPath, preImportBackup, writeTextFile } from "../../core/bridge";

export function confirmWithUser(question: string): boolean {
  return window.confirm(question);
}

/** True when a backup was made, or when the user chooses to import without one. */
export async function backupBeforeImport(): Promise<boolean> {
  const failure = await preImportBackup();
  return (
    failure === null ||
    confirmWithUser(`Couldn't make a backup before importing (${failure}). Import anyway? You can still undo the import.`)
  );
}

/** Saves a text file: a save dialog on the desktop, a download in the browser. False when cancelled. */
export async function saveTextFile(defaultName: string, contents: string, ext = "csv"): Promise<boolean> {
  if (isDesktop) {
    const path = await pickPath("save", `Export ${ext.toUpperCase()}`, [ext], defaultName);
    if (path === null) return false;
    await writeTextFile(path, contents);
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
