// Which mode the page runs in, fixed when the page loads, and the one way page
// code calls a back-end command. The command module is loaded on first use, so
// a plain browser never loads it.
import { desktopBridge } from "../platform/global";

export const isDesktop: boolean = desktopBridge() !== undefined;

export async function invokeCommand<T = unknown>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  const core = await import("../platform/core");
  return core.invoke<T>(name, args);
}

// The text of a failure: a command rejects with a string, page code with an Error.
export function errorText(e: unknown): string {
  if (e instanceof Error) return e.message;
  if (typeof e === "object" && e !== null && "message" in e) return String((e as { message: unknown }).message);
  return String(e);
}
