// A topic's update stream kept open: a broken stream is opened again after a pause that grows
// with each failure in a row, or, while the service cannot be reached, once it answers again; the
// owner hears when it broke and when it is back.
import type { TopicUpdateEvent } from "../api/records";
import { isServiceReachable, onServiceReach } from "../api/serviceReach";
import { subscribeToTopicUpdates } from "../api/topicUpdates";

/** Pauses before reopening a broken stream: short at first, growing, then steady. */
const RETRY_MS = [500, 1000, 2000, 4000, 8000, 15000];

export interface LiveStreamHandlers {
  onEvent: (event: TopicUpdateEvent) => void;
  /** The stream broke; it is opened again after a pause. */
  onBroken: () => void;
  /** Open again after a break: what happened meanwhile is not in the events. */
  onResumed: () => void;
  /** Ended for good: after no_update, or refused by the service. */
  onEnded: () => void;
}

export class LiveStream {
  /** Whether the stream is connected or connecting (false while waiting to reopen, and once ended). */
  open = true;
  /** Settles once the service has answered the first request, or once it has ended. */
  readonly ready: Promise<void>;
  private settle: () => void = () => {};
  private closed = false;
  private failures = 0;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private stopWaiting: (() => void) | null = null;
  private closeCurrent: () => void = () => {};

  constructor(
    private readonly topicId: string,
    private readonly handlers: LiveStreamHandlers,
  ) {
    this.ready = new Promise<void>((resolve) => (this.settle = resolve));
    this.connect(false);
  }

  close() {
    this.closed = true;
    this.open = false;
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
    this.stopWaiting?.();
    this.stopWaiting = null;
    this.closeCurrent();
    this.settle();
  }

  private connect(resuming: boolean) {
    this.open = true;
    this.closeCurrent = subscribeToTopicUpdates(
      this.topicId,
      (event) => {
        if (!this.closed) this.handlers.onEvent(event);
      },
      {
        onOpen: () => {
          this.settle();
          if (this.closed) return;
          this.failures = 0;
          if (resuming) this.handlers.onResumed();
        },
        onEnd: (how) => {
          this.open = false;
          this.settle();
          if (this.closed) return;
          if (how !== "broken") {
            this.handlers.onEnded();
            return;
          }
          const pause = RETRY_MS[Math.min(this.failures, RETRY_MS.length - 1)];
          this.failures++;
          this.handlers.onBroken();
          // While the service cannot be reached (the stream reported what it saw), the stream
          // waits for it to answer instead of trying on its own.
          this.timer = setTimeout(() => {
            this.timer = null;
            if (this.closed) return;
            if (isServiceReachable()) {
              this.connect(true);
              return;
            }
            this.stopWaiting = onServiceReach((reachable) => {
              if (!reachable || this.closed) return;
              this.stopWaiting?.();
              this.stopWaiting = null;
              this.connect(true);
            });
          }, pause);
        },
      },
    );
  }
}
