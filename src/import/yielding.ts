// Long imports run on the page's one thread: a loop over many rows gives the
// event loop a turn whenever it has run for a few milliseconds, so the window
// keeps painting and answering however slow the machine or busy its cores are.
// A message-channel turn is not clamped the way nested timers are.

/** Milliseconds of work between turns. */
const sliceMs = 8;
/** Rows between looks at the clock. */
const rowsPerLook = 32;

let sliceStart = performance.now();

function nextTurn(): Promise<void> {
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      sliceStart = performance.now();
      resolve();
    };
    channel.port2.postMessage(null);
  });
}

/** Resolves at once, except now and then, when the loop has run its slice: then it waits for the next event-loop turn. */
export function turnEvery(row: number): Promise<void> | undefined {
  if (row % rowsPerLook !== 0 || performance.now() - sliceStart < sliceMs) return undefined;
  return nextTurn();
}
