// Running work later without holding up the page: in a task of its own (after input and a due
// frame; never clamped like a timer), or just after the next frame has been drawn.

/** Runs `work` in a task of its own, after what is queued; returns its cancellation. */
export function inNextTask(work: () => void): () => void {
  const channel = new MessageChannel();
  channel.port1.onmessage = () => {
    channel.port1.close();
    work();
  };
  channel.port2.postMessage(null);
  return () => channel.port1.close();
}

/**
 * Runs `work` in a task just after the next frame, so that the frame's layout and paint are not
 * lengthened by it; after `fallbackMs` at the latest (a hidden page has no frames). Returns its
 * cancellation.
 */
export function afterNextFrame(work: () => void, fallbackMs = 100): () => void {
  let done = false;
  let cancelTask = () => {};
  const run = () => {
    if (done) return;
    done = true;
    cancel();
    work();
  };
  const timer = setTimeout(run, fallbackMs);
  const frame = requestAnimationFrame(() => (cancelTask = inNextTask(run)));
  const cancel = () => {
    done = true;
    clearTimeout(timer);
    cancelAnimationFrame(frame);
    cancelTask();
  };
  return cancel;
}

/** Gives the event loop a turn (rendering, input) and continues right after it. */
export function yieldToPage(): Promise<void> {
  const scheduler = (globalThis as { scheduler?: { yield?: () => Promise<void> } }).scheduler;
  if (scheduler?.yield) return scheduler.yield();
  return new Promise((resolve) => inNextTask(resolve));
}
