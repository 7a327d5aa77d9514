// The page entry: boot, then mount the first screen on #root.
import { createRoot } from "react-dom/client";
import { boot, finishBoot } from "./core/boot";
import { App } from "./ui/App";

const result = await boot();
const root = document.getElementById("root");
if (root) createRoot(root).render(<App result={result} />);
// React commits the first render before the next task runs.
await new Promise<void>((resolve) => setTimeout(resolve, 0));
await finishBoot(result);
