// Node-only: a generated Quicken for Mac file written to disk, for the scripts
// that need one outside a test (the end-to-end run and the benchmark).
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { nodeSqlJs } from "./drivers";
import { buildQuickenFile, generatedQuickenSpec } from "./quickenFixture";

/** Writes `n` generated transactions to `path`; a ".quicken" path becomes a document folder with its "data" file. */
export async function writeQuickenFile(path: string, n: number): Promise<string> {
  const bytes = buildQuickenFile(await nodeSqlJs(), generatedQuickenSpec(n));
  let file = path;
  if (path.endsWith(".quicken")) {
    mkdirSync(path, { recursive: true });
    file = join(path, "data");
  }
  writeFileSync(file, bytes);
  return file;
}
