// A new data file migrated to the newest version through one of the drivers (the
// test run's migrated books, migratedBooks.ts).
import { writeFileSync } from "node:fs";
import { makeDesktopDriver } from "../core/db/desktopDriver";
import { openDb } from "../core/schema/open";
import { startCommandHost } from "./commandHost";
import { sqljsKind, type DriverKind } from "./drivers";

/** Writes a new data file at `path`, migrated to the newest version through the driver `kind`. */
export async function writeMigratedBooks(kind: DriverKind, path: string): Promise<void> {
  if (kind.name === sqljsKind.name) {
    const file = await kind.open();
    try {
      await openDb(file.driver);
      writeFileSync(path, file.bytes!());
    } finally {
      await file.close();
    }
    return;
  }
  const host = startCommandHost(path);
  try {
    await openDb(makeDesktopDriver(host.invoke.bind(host)));
  } finally {
    await host.close();
  }
}
