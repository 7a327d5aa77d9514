// Each suite file's temporary folders go in a folder of its own (TMPDIR, which the command hosts and what they
// start inherit): files that run side by side never meet in one, and a file that leaves anything behind there
// (a folder it did not take away, a host's files) fails here instead of filling /tmp run after run.
import { mkdtempSync, readdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, expect } from "vitest";

const own = mkdtempSync(join(tmpdir(), "brackwin-suite-"));
process.env.TMPDIR = own;

afterAll(() => {
  const left = readdirSync(own);
  rmSync(own, { recursive: true, force: true });
  expect(left, "temporary files this suite file left behind").toEqual([]);
});
