// The desktop boot of this stage of the page: it proves the bridge end to end
// by asking the back end for the data file's path and running one query on it,
// recording performance marks on the way.
import { errorText, invokeCommand, isDesktop } from "./desktop";
import { flushPerfLog, perfMark, setPerfEnabled } from "./perf";

export type BootResult =
  | { mode: "desktop"; dbPath: string; sqliteVersion: string }
  | { mode: "browser" }
  | { mode: "failed"; error: string };

export async function bootDesktop(): Promise<BootResult> {
  setPerfEnabled(true);
  perfMark("boot_start");
  try {
    const dbPath = await invokeCommand<string>("db_path");
    const rows = await invokeCommand<Array<{ version: string }>>("db_query", {
      sql: "SELECT sqlite_version() AS version",
      params: [],
    });
    const version = rows[0]?.version;
    if (typeof version !== "string") throw new Error("db_query answered no version row");
    perfMark("db_open", dbPath);
    return { mode: "desktop", dbPath, sqliteVersion: version };
  } catch (e) {
    const stack = e instanceof Error && e.stack ? e.stack : "";
    perfMark("boot_failed", `${errorText(e)}\n${stack}`);
    await flushPerfLog("boot_failed");
    return { mode: "failed", error: errorText(e) };
  }
}

export async function boot(): Promise<BootResult> {
  return isDesktop ? bootDesktop() : { mode: "browser" };
}

// After the first render: the page is interactive, and the boot's marks go out.
export async function finishBoot(result: BootResult): Promise<void> {
  if (result.mode !== "desktop") return;
  perfMark("interactive");
  await flushPerfLog("boot");
}
