// The global that the desktop program injects into its own pages before any
// page script runs. Its presence is how the page knows it runs in the window.

export interface DesktopEvent<T> {
  event: string;
  payload: T;
}

export interface DesktopBridge {
  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (event: DesktopEvent<unknown>) => void): () => void;
}

export function desktopBridge(): DesktopBridge | undefined {
  return (globalThis as { __BRACKWIN__?: DesktopBridge }).__BRACKWIN__;
}
