// The harness's own promise about the command host: one that did not end of itself when its input closed
// (crashed or killed after its last answer) fails the test that closes it, as one that dies mid-command
// fails that command.
import { rmSync } from "node:fs";
import { join } from "node:path";
import { expect, it } from "vitest";
import { startCommandHost, tempDir } from "./commandHost";

// The host runs as in the suites; the shell around it then ends as the case says.
it.each([
  ["ends of itself", "true", null],
  ["crashes after its last answer", "kill -SEGV $$", /SIGSEGV/],
  ["is killed after its last answer", "kill -KILL $$", /SIGKILL/],
  ["does not end when its input closes", "exec sleep 60", /did not end within 5 s/],
])("a command host that %s is closed as it ended", async (_case, after, failure) => {
  const dir = tempDir();
  try {
    const host = startCommandHost(join(dir, "books.sqlite3"), {
      wrap: ["sh", "-c", `ulimit -c 0; "$@"; ${after}`, "sh"],
      endMs: 5_000,
    });
    await host.invoke("db_path", {});
    if (failure) await expect(host.close()).rejects.toThrow(failure);
    else await host.close();
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});
