// The page build: one HTML document and hashed modules under dist/assets/, which
// the back end embeds. Tests run in Node; component tests (*.test.tsx) ask for a
// DOM (happy-dom) themselves.
import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";

export default defineConfig({
  plugins: [react()],
  base: "/",
  build: {
    outDir: "dist",
    emptyOutDir: true,
    target: "es2022",
  },
  server: { port: 1420, strictPort: true },
  test: {
    environment: "node",
    // Each suite file runs in a process of its own: the database suites start a command host per test, and
    // a process forks only itself for it, where a worker thread forks the runner and every other thread with
    // it (hundreds of megabytes) and stalls them while it does; the time-zone suite sets TZ, which only a
    // process of its own can do.
    pool: "forks",
    include: ["src/**/*.test.ts", "src/**/*.test.tsx"],
    // The database suites take turns with the command hosts they drive, so a worker keeps about one core
    // busy. Two workers keep a run alike on a 2-core machine and on a large one; make test gives one a core
    // (--maxWorkers=100% of the cores it is given).
    maxWorkers: 2,
    // Empty books migrated once for the run, copied by each test that opens books.
    globalSetup: ["src/testing/migratedBooks.setup.ts"],
    setupFiles: ["src/testing/suiteTempDir.setup.ts"],
    // A loaded or 2-core machine runs the database suites several times slower:
    // a test fails on what it finds, not on the machine's speed.
    testTimeout: 60_000,
    hookTimeout: 60_000,
    // expect.poll waits as long as Testing Library's queries do (src/testing/ui.tsx).
    expect: { poll: { timeout: 15_000 } },
  },
});
