// Long imports run on the page's one thread: a loop over many rows gives the
// event loop a turn now and then, so the window keeps painting and answering.
// A message-channel turn is not clamped the way nested timers are.

const rowsPerTurn = 1000;

function nextTurn(): Promise<void> {
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      resolve();
    };
    channel.port2.postMessage(null);
  });
}

/** Resolves at once except every `rowsPerTurn`-th row, when it waits for the next event-loop turn. */
export function turnEvery(row: number): Promise<void> | undefined {
  return row > 0 && row % rowsPerTurn === 0 ? nextTurn() : undefined;
}
