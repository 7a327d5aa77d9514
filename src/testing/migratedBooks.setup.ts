// The test run's global setup: the migrated file of each driver (migratedBooks.ts),
// written once into a temporary folder that goes when the run ends. Without a command
// host (a page-only run before the back end is built) its file is left out.
import { rmSync } from "node:fs";
import { join } from "node:path";
import type { TestProject } from "vitest/node";
import { commandHostPath, tempDir } from "./commandHost";
import { driverKinds, hostKind } from "./drivers";
import { writeMigratedBooks } from "./migratedFile";

export default async function setup(project: TestProject): Promise<() => void> {
  const dir = tempDir("brackwin-migrated-");
  const files: Record<string, string> = {};
  for (const [i, kind] of driverKinds.entries()) {
    if (kind === hostKind) {
      try {
        commandHostPath();
      } catch {
        continue;
      }
    }
    const path = join(dir, `books-${i}.sqlite3`);
    await writeMigratedBooks(kind, path);
    files[kind.name] = path;
  }
  project.provide("migratedBooks", files);
  return () => rmSync(dir, { recursive: true, force: true });
}
