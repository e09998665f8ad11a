// Grouping titles into stories in the story worker, one worker for the page, made at the first
// request; where workers are missing (tests, old engines) the grouping runs here instead.
import type { StoryAnswer, StoryRequest } from "./story.worker";
import { groupStories } from "./storyGroups";

let worker: Worker | null | undefined;
let nextId = 0;
const waiting = new Map<number, (stories: number[]) => void>();

function storyWorker(): Worker | null {
  if (worker !== undefined) return worker;
  try {
    worker = typeof Worker === "function" ? new Worker(new URL("./story.worker.ts", import.meta.url), { type: "module", name: "stories" }) : null;
  } catch {
    worker = null;
  }
  if (worker) {
    worker.onmessage = (event: MessageEvent<StoryAnswer>) => {
      const resolve = waiting.get(event.data.id);
      waiting.delete(event.data.id);
      resolve?.(event.data.stories);
    };
    worker.onerror = () => {
      // A worker that fails answers nothing: what waits is grouped here, and so is what follows.
      worker?.terminate();
      worker = null;
      for (const resolve of waiting.values()) resolve([]);
      waiting.clear();
    };
  }
  return worker;
}

/** The story of each title (equal numbers: one story), grouped off the page's thread. */
export function storiesOf(titles: readonly string[]): Promise<number[]> {
  const target = storyWorker();
  if (!target) return Promise.resolve(groupStories(titles));
  const id = ++nextId;
  return new Promise((resolve) => {
    waiting.set(id, (stories) => resolve(stories.length === titles.length ? stories : groupStories(titles)));
    const request: StoryRequest = { id, titles: [...titles] };
    target.postMessage(request);
  });
}
