// Starts the interface benchmark after the first render when `bench_mode`
// (VARNEL_BENCH_MODE) begins with "ui". Desktop only; failures are ignored.
import { invokeCommand, isDesktop } from "../../core/bridge";
import { uiBenchRequest } from "../../diagnostics/benchParams";

export async function startUiBenchIfAsked(): Promise<void> {
  if (!isDesktop) return;
  try {
    const request = uiBenchRequest(await invokeCommand("bench_mode"));
    if (!request) return;
    const { runUiBench } = await import("./uiBench");
    await runUiBench(request.rounds, request.variant);
  } catch {
    // A harness that asked for the benchmark sees the missing report.
  }
}
