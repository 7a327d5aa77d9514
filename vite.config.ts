// The page build: one HTML document and hashed modules under dist/assets/, which
// the back end embeds. Tests run in Node; component tests (*.test.tsx) ask for a
// DOM (happy-dom) themselves.
import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";

const pageSuites = ["src/**/*.test.ts", "src/**/*.test.tsx"];
const zoneSuites = ["src/money/dates.test.ts"];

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
    // Suites run in worker threads, which start and speak to the runner for less than processes do; the
    // time-zone suite sets TZ, which a thread cannot change for its process, so it runs in a process of its own.
    projects: [
      { extends: true, test: { name: "page", pool: "threads", include: pageSuites, exclude: zoneSuites } },
      { extends: true, test: { name: "zones", pool: "forks", include: zoneSuites } },
    ],
    // The database suites start command-host processes; a fixed number of
    // workers keeps a run alike on a 2-core machine and on a large one
    // (make test runs the suites in six parts of one worker each instead).
    maxWorkers: 2,
    // Empty books migrated once for the run, copied by each test that opens books.
    globalSetup: ["src/testing/migratedBooks.setup.ts"],
    // A loaded or 2-core machine runs the database suites several times slower:
    // a test fails on what it finds, not on the machine's speed.
    testTimeout: 60_000,
    hookTimeout: 60_000,
    // expect.poll waits as long as Testing Library's queries do (src/testing/ui.tsx).
    expect: { poll: { timeout: 15_000 } },
  },
});
