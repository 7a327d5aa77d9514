// For tests and benchmarks in Node: the real back end's command host as a child
// process on a real data file, spoken to in JSON lines. Its invoke has the shape
// of the window's bridge, so the desktop driver runs over it unchanged.
import { spawn, type ChildProcessWithoutNullStreams } from "node:child_process";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");

/** The command host binary: $BRACKWIN_COMMAND_HOST, else build/command_host of this checkout. */
export function commandHostPath(): string {
  const path = process.env.BRACKWIN_COMMAND_HOST ?? join(root, "build", "command_host");
  if (!existsSync(path))
    throw new Error(`no command host at ${path}: build it first (make build) or set BRACKWIN_COMMAND_HOST`);
  return path;
}

export function tempDir(prefix = "brackwin-"): string {
  return mkdtempSync(join(tmpdir(), prefix));
}

export interface CommandHost {
  readonly dbPath: string;
  /** Commands sent so far. */
  calls: number;
  /** Everything the host wrote so far: its standard output line by line, and its standard error. */
  output(): { stdout: string[]; stderr: string };
  invoke<T = unknown>(cmd: string, args: Record<string, unknown>): Promise<T>;
  close(): Promise<void>;
}

interface Waiter {
  resolve(value: unknown): void;
  reject(error: unknown): void;
}

export interface CommandHostOptions {
  /** A command line the host runs inside (such as the private keyring wrapper). */
  wrap?: string[];
  /** Set over the host's environment; an undefined value leaves the variable out (VARNEL_DB, say). */
  env?: Record<string, string | undefined>;
  /** Called with each event the back end sends (such as "open-failed"). */
  onEvent?: (event: string, payload: unknown) => void;
  /** How long the host may take to end once its input is closed (default 30 s). */
  endMs?: number;
}

/** Starts a command host on the data file `dbPath` (created when missing). */
export function startCommandHost(dbPath: string, options: CommandHostOptions = {}): CommandHost {
  const dataHome = tempDir("brackwin-xdg-");
  const [program, ...args] = [...(options.wrap ?? []), commandHostPath()];
  const child: ChildProcessWithoutNullStreams = spawn(program!, args, {
    env: { ...process.env, VARNEL_DB: dbPath, XDG_DATA_HOME: dataHome, ...options.env },
    stdio: ["pipe", "pipe", "pipe"],
  });
  const waiting: Waiter[] = [];
  let stderr = "";
  let ended: string | null = null;
  const lines: string[] = [];
  child.stderr.on("data", (chunk: Buffer) => (stderr += chunk.toString()));
  // The host answers in the order of the requests, a task's answer too.
  createInterface({ input: child.stdout }).on("line", (line) => {
    lines.push(line);
    const msg = JSON.parse(line) as { ok?: unknown; err?: string; event?: string; payload?: unknown };
    if (msg.event !== undefined) {
      options.onEvent?.(msg.event, msg.payload);
      return;
    }
    const w = waiting.shift();
    if (!w) return;
    if (msg.err !== undefined) w.reject(msg.err);
    else w.resolve(msg.ok ?? null);
  });
  let killedBy: NodeJS.Signals | null = null;
  const exited = new Promise<void>((done) =>
    child.on("close", (code, signal) => {
      killedBy = signal;
      ended = `command host exited (${code ?? signal}): ${stderr.trim()}`;
      for (const w of waiting.splice(0)) w.reject(new Error(ended));
      done();
    }),
  );
  const host: CommandHost = {
    dbPath,
    calls: 0,
    output: () => ({ stdout: [...lines], stderr }),
    invoke<T>(cmd: string, args: Record<string, unknown>): Promise<T> {
      if (ended) return Promise.reject(new Error(ended));
      host.calls++;
      return new Promise<T>((resolve, reject) => {
        waiting.push({ resolve: resolve as (v: unknown) => void, reject });
        child.stdin.write(`${JSON.stringify({ cmd, args })}\n`);
      });
    },
    async close() {
      if (!ended) child.stdin.end();
      // A host that does not end when its input closes would outlive the test run: it is killed and the test fails.
      const endMs = options.endMs ?? 30_000;
      let stuck = false;
      const timer = setTimeout(() => {
        stuck = true;
        child.kill("SIGKILL");
        child.stdout.destroy();
        child.stderr.destroy();
      }, endMs);
      await exited;
      clearTimeout(timer);
      rmSync(dataHome, { recursive: true, force: true });
      if (stuck) throw new Error(`command host did not end within ${endMs / 1000} s of its input closing`);
      // A host that crashed or was killed after its last answer is no pass: its file may not be what it said.
      if (killedBy) throw new Error(ended!);
    },
  };
  return host;
}
