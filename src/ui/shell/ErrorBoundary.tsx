// Catches a screen that fails while rendering: shows the error page in its place
// and writes the failure to the crash log. The data file is never touched here.
import { Component, type ErrorInfo, type ReactNode } from "react";
import { logCrash } from "./crashLog";

interface State {
  error: unknown;
  failed: boolean;
}

export class ErrorBoundary extends Component<{ children?: ReactNode }, State> {
  override state: State = { error: null, failed: false };

  static getDerivedStateFromError(error: unknown): State {
    return { error, failed: true };
  }

  override componentDidCatch(error: unknown, info: ErrorInfo): void {
    logCrash(error, info);
    console.error("Brackwin UI error", error, info);
  }

  override render(): ReactNode {
    if (!this.state.failed) return this.props.children;
    const e = this.state.error;
    const message = e instanceof Error ? e.message : String(e);
    return (
      <div className="page" style={{ padding: 24, maxWidth: 520 }}>
        <h1>Something went wrong in the UI</h1>
        <p>Your data file was not modified by this display error. You can keep working from the sidebar or reload.</p>
        <pre style={{ whiteSpace: "pre-wrap", fontSize: 12, opacity: 0.8 }}>{message}</pre>
        <button type="button" onClick={() => this.setState({ error: null, failed: false })}>
          Try again
        </button>
        <button type="button" className="ghost" style={{ marginLeft: 8 }} onClick={() => location.reload()}>
          Reload
        </button>
      </div>
    );
  }
}
