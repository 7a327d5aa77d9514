// A data file of demo books for the window's tests and measurements: the page's
// own schema and the demo generator, both through the real back end's command
// host on the file, as the welcome screen's demo data would be written.
import { makeDesktopDriver } from "../core/db/desktopDriver";
import { openDb } from "../core/schema/open";
import { seedDemoData } from "../demo/seed";
import { startCommandHost } from "./commandHost";

/** Writes demo books as of `today` (default: the local date) into a new data file at `path`. */
export async function writeDemoFile(path: string, today?: string): Promise<void> {
  const host = startCommandHost(path);
  try {
    const db = await openDb(makeDesktopDriver(host.invoke.bind(host)));
    await seedDemoData(db, today);
  } finally {
    await host.close();
  }
}
