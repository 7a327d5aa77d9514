// The page entry: boots once, handing the boot what lives above the core (the
// benchmark and soak runs, the demo data), then mounts the shell inside the
// outer error boundary, or the recovery screen when the boot failed.
import { createRoot } from "react-dom/client";
import { bootApp, reportBootFailure } from "./core/boot";
import { App } from "./ui/shell/App";
import { ErrorBoundary } from "./ui/shell/ErrorBoundary";
import { markInteractiveWhenPainted } from "./ui/shell/firstPaint";
import { RecoveryScreen } from "./ui/shell/RecoveryScreen";
import { startUiBenchIfAsked } from "./ui/bench/start";
import "./styles.css";

const root = createRoot(document.getElementById("root")!);
let recovering = false;
function showRecovery(e: unknown) {
  if (recovering) return;
  recovering = true;
  const { error, dbPathHint } = reportBootFailure(e);
  root.render(<RecoveryScreen error={error} dbPathHint={dbPathHint} />);
}

try {
  const { db, path, checkFailure, afterFirstPaint, bootNotice } = await bootApp(window.location.search, {
    runRequested: async (db) => {
      const [bench, soak] = await Promise.all([import("./diagnostics/importBench"), import("./diagnostics/uiSoak")]);
      await bench.runBenchIfRequested(db);
      await soak.runUiSoakIfRequested(db);
    },
    seedDemo: (db, today) => import("./demo/seed").then((m) => m.seedDemoData(db, today)),
  });
  void checkFailure?.then(showRecovery);
  const painted = markInteractiveWhenPainted(document.getElementById("root")!);
  const changes = painted.then(() => afterFirstPaint?.() ?? false).catch((e: unknown) => {
    console.error(e);
    return false;
  });
  root.render(
    <ErrorBoundary>
      <App db={db} dbPath={path} changedAfterBoot={changes} bootNotice={bootNotice} />
    </ErrorBoundary>,
  );
  // The interface benchmark flushes its own marks: it starts once the boot's marks are sent.
  void painted.then(startUiBenchIfAsked);
} catch (e) {
  showRecovery(e);
}
