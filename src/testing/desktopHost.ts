// The real back end behind the bridge stand-in for component tests: a command
// host on a new data file in a temporary folder, opened and migrated by the
// page's own openDb through the desktop driver.
import { rmSync } from "node:fs";
import { join } from "node:path";
import { desktopBridge } from "./desktopBridge";
import { startCommandHost, tempDir, type CommandHost, type CommandHostOptions } from "./commandHost";
import { makeDesktopDriver } from "../core/db/desktopDriver";
import { openDb } from "../core/schema/open";
import type { Db } from "../core/db/db";

export type DesktopHost = { dir: string; dataFile: string; host: CommandHost; db: Db; close(): Promise<void> };

export async function startDesktopHost(options: CommandHostOptions = {}): Promise<DesktopHost> {
  const dir = tempDir();
  const dataFile = join(dir, "books.sqlite3");
  const host = startCommandHost(dataFile, options);
  desktopBridge.host = host;
  const db = await openDb(makeDesktopDriver(host.invoke.bind(host)));
  return {
    dir,
    dataFile,
    host,
    db,
    async close() {
      await host.close();
      rmSync(dir, { recursive: true, force: true });
    },
  };
}
