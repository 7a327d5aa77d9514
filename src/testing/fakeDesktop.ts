// For page tests: installs a stand-in for the injected desktop global that
// answers from a table of handlers, the way the back end answers the bridge.
import type { DesktopBridge, DesktopEvent } from "../core/desktop";

export type Handler = (args: Record<string, unknown>) => unknown;

export interface FakeDesktop {
  calls: Array<{ cmd: string; args: Record<string, unknown> }>;
  emit(event: string, payload: unknown): void;
}

export function installDesktop(handlers: Record<string, Handler>): FakeDesktop {
  const calls: FakeDesktop["calls"] = [];
  const listeners = new Map<string, Set<(e: DesktopEvent<unknown>) => void>>();
  const bridge: DesktopBridge = {
    async invoke(cmd, args) {
      calls.push({ cmd, args });
      const handler = handlers[cmd];
      if (!handler) throw `Command ${cmd} not allowed by ACL`;
      return handler(args);
    },
    listen(event, handler) {
      let set = listeners.get(event);
      if (!set) listeners.set(event, (set = new Set()));
      set.add(handler);
      return () => set.delete(handler);
    },
  };
  (globalThis as { __BRACKWIN__?: DesktopBridge }).__BRACKWIN__ = bridge;
  return {
    calls,
    emit(event, payload) {
      for (const h of listeners.get(event) ?? []) h({ event, payload });
    },
  };
}

export function removeDesktop(): void {
  delete (globalThis as { __BRACKWIN__?: DesktopBridge }).__BRACKWIN__;
}
