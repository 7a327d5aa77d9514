// The page entry: boots once, then mounts the shell inside the outer error
// boundary, or the recovery screen when the boot failed.
import { createRoot } from "react-dom/client";
import { bootApp, reportBootFailure } from "./core/boot";
import { App } from "./ui/shell/App";
import { ErrorBoundary } from "./ui/shell/ErrorBoundary";
import { markInteractiveWhenPainted } from "./ui/shell/firstPaint";
import { RecoveryScreen } from "./ui/shell/RecoveryScreen";
import { startUiBenchIfAsked } from "./ui/bench/start";
import "./styles.css";

const root = createRoot(document.getElementById("root")!);
try {
  const { db, path } = await bootApp(window.location.search, {
    loadStaging: () => import("./ui/import/LargeQifImport").then((m) => m.staging),
  });
  root.render(
    <ErrorBoundary>
      <App db={db} dbPath={path} />
    </ErrorBoundary>,
  );
  void markInteractiveWhenPainted(document.getElementById("root")!);
  void startUiBenchIfAsked();
} catch (e) {
  const { error, dbPathHint } = reportBootFailure(e);
  root.render(<RecoveryScreen error={error} dbPathHint={dbPathHint} />);
}
