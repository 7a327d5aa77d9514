// A stand-in for the window's injected bridge in component tests: calls go to
// the real back end (a command host), except the file dialog, whose answer
// stands for the user's choice. Installed when imported, so a test imports it
// before any page module (the page decides desktop or browser mode as it loads).
type Host = { invoke(cmd: string, args: Record<string, unknown>): Promise<unknown> };

export const desktopBridge = {
  host: null as Host | null,
  picked: null as string | null,
  picks: [] as Array<Record<string, unknown>>,
  calls: [] as string[],
};

(globalThis as Record<string, unknown>).__BRACKWIN__ = {
  invoke(cmd: string, args: Record<string, unknown>) {
    desktopBridge.calls.push(cmd);
    if (cmd === "pick_path") {
      desktopBridge.picks.push(args);
      return Promise.resolve(desktopBridge.picked);
    }
    return desktopBridge.host!.invoke(cmd, args);
  },
  listen: () => () => undefined,
};
