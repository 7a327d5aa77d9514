// The one path from page code to the back end. The desktop program injects the
// global __BRACKWIN__ into its own pages before any page script runs; its
// presence, read once when the page loads, is how the page knows it runs in the
// window. Every command call and event listener goes through this module; page
// code calls commands through core/bridge.ts, which names them.

export interface DesktopEvent<T> {
  event: string;
  payload: T;
}

export interface DesktopBridge {
  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (event: DesktopEvent<unknown>) => void): () => void;
}

export type UnlistenFn = () => void;

function injected(): DesktopBridge | undefined {
  return (globalThis as { __BRACKWIN__?: DesktopBridge }).__BRACKWIN__;
}

export const isDesktop: boolean = injected() !== undefined;

function bridge(): DesktopBridge {
  const b = injected();
  if (!b) throw new Error("the desktop bridge is absent (browser mode)");
  return b;
}

/** The bridge's transport: resolves with the command's JSON answer; rejects with its error text (a string). */
export async function sendCommand(name: string, args: Record<string, unknown> = {}): Promise<unknown> {
  return bridge().invoke(name, args);
}

/** Calls the handler with each event of that name the back end emits (such as "import-progress"). */
export async function listen<T = unknown>(event: string, handler: (event: DesktopEvent<T>) => void): Promise<UnlistenFn> {
  return bridge().listen(event, handler as (event: DesktopEvent<unknown>) => void);
}

// The text of a failure: a command rejects with a string, page code with an Error.
export function errorText(e: unknown): string {
  if (e instanceof Error) return e.message;
  if (typeof e === "object" && e !== null && "message" in e) return String((e as { message: unknown }).message);
  return String(e);
}
