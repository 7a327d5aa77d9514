// Empty books at the newest schema version, one file for each driver, migrated once for
// the whole test run (migratedBooks.setup.ts) and copied for every test that opens
// books: running every migration for each test was much of the suites' time.
// The migrations themselves are tested on empty files (core/schema/schema.test.ts).
import { readFileSync, rmSync } from "node:fs";
import { join } from "node:path";
import { inject } from "vitest";
import { tempDir } from "./commandHost";
import type { DriverKind, TestFile } from "./drivers";
import { writeMigratedBooks } from "./migratedFile";

declare module "vitest" {
  export interface ProvidedContext {
    /** The migrated file of each driver, by the driver's name. */
    migratedBooks: Record<string, string>;
  }
}

const loaded = new Map<string, Promise<Uint8Array>>();

/**
 * A copy of the bytes of the run's migrated file for `kind` (made here when the run made none).
 * Each caller gets its own: sql.js keeps the array it opens as the file and writes into it.
 */
export async function migratedBytes(kind: DriverKind): Promise<Uint8Array> {
  let bytes = loaded.get(kind.name);
  if (!bytes) {
    bytes = load(kind);
    loaded.set(kind.name, bytes);
  }
  return new Uint8Array(await bytes);
}

async function load(kind: DriverKind): Promise<Uint8Array> {
  const made = inject("migratedBooks")?.[kind.name];
  if (made) return readFileSync(made);
  const dir = tempDir("brackwin-migrated-");
  try {
    const path = join(dir, "books.sqlite3");
    await writeMigratedBooks(kind, path);
    return readFileSync(path);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

/** A new file through `kind` holding empty books at the newest version. */
export async function openMigrated(kind: DriverKind): Promise<TestFile> {
  return kind.open(await migratedBytes(kind));
}
