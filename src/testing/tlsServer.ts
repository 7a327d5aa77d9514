// The local HTTPS server of the online-services tests (the back end's
// tests/support/tls_test_server.py) as a child process: its certificate
// authority is made at start and handed only to the command host of the test
// (BRACKWIN_TEST_CA_FILE). Canned answers come from a routes file the test
// writes; every request is logged to a file the test reads.
import { spawn } from "node:child_process";
import { existsSync, readFileSync, writeFileSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";

const support = resolve(dirname(fileURLToPath(import.meta.url)), "../../backend/tests/support");

/** The wrapper that gives a process a private session bus, with a keyring daemon or with none. */
export function privateKeyring(mode: "daemon" | "none"): string[] {
  return ["sh", join(support, "private_keyring.sh"), mode];
}

export interface CannedAnswer {
  status?: number;
  body: string;
}

export interface LoggedRequest {
  method: string;
  target: string;
  headers: Record<string, string>;
}

export interface TlsServer {
  readonly origin: string;
  readonly ca: string;
  /** Answers by "METHOD /path"; a list answers in turn, then repeats its last entry. */
  setRoutes(routes: Record<string, CannedAnswer | CannedAnswer[]>): void;
  requests(): LoggedRequest[];
  close(): Promise<void>;
}

export async function startTlsServer(dir: string): Promise<TlsServer> {
  const routesFile = join(dir, "routes.json");
  const logFile = join(dir, "requests.log");
  writeFileSync(routesFile, "{}");
  // The distribution's interpreter: a per-user shim can take seconds to start.
  const python = existsSync("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
  const child = spawn(python, [join(support, "tls_test_server.py"), "--dir", dir, "--routes", routesFile, "--log", logFile], {
    stdio: ["pipe", "pipe", "inherit"],
  });
  const exited = new Promise<void>((done) => child.on("close", () => done()));
  const first = await new Promise<string>((done, fail) => {
    const timer = setTimeout(() => fail(new Error("the test HTTPS server did not start")), 60_000);
    createInterface({ input: child.stdout }).once("line", (line) => {
      clearTimeout(timer);
      done(line);
    });
    child.once("close", () => fail(new Error("the test HTTPS server ended at start")));
  });
  const info = JSON.parse(first) as { port: number; ca: string };
  return {
    origin: `https://127.0.0.1:${info.port}`,
    ca: info.ca,
    setRoutes(routes) {
      writeFileSync(routesFile, JSON.stringify(routes));
    },
    requests() {
      if (!existsSync(logFile)) return [];
      return readFileSync(logFile, "utf8")
        .split("\n")
        .filter((l) => l.trim() !== "")
        .map((l) => JSON.parse(l) as LoggedRequest);
    },
    async close() {
      child.stdin.end();
      await exited;
    },
  };
}
