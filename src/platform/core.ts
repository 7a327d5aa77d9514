// The page side of the command bridge, loaded on demand in the desktop window
// only: call a back-end command by name with one argument object, and listen
// to events the back end emits (such as "import-progress").
import { desktopBridge, type DesktopBridge, type DesktopEvent } from "./global";

export type UnlistenFn = () => void;

function bridge(): DesktopBridge {
  const b = desktopBridge();
  if (!b) throw new Error("the desktop bridge is absent (browser mode)");
  return b;
}

// Resolves with the command's JSON answer; rejects with its error text (a string).
export function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  return bridge().invoke(cmd, args) as Promise<T>;
}

export function listen<T = unknown>(event: string, handler: (event: DesktopEvent<T>) => void): Promise<UnlistenFn> {
  return Promise.resolve(bridge().listen(event, handler as (event: DesktopEvent<unknown>) => void));
}
