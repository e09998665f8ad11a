// The story worker: groups titles off the page's thread. A request carries an id that comes back
// with its answer (the story of each title, in order).
import { groupStories } from "./storyGroups";

export interface StoryRequest {
  id: number;
  titles: string[];
}

export interface StoryAnswer {
  id: number;
  stories: number[];
}

self.onmessage = (event: MessageEvent<StoryRequest>) => {
  const { id, titles } = event.data;
  const answer: StoryAnswer = { id, stories: groupStories(Array.isArray(titles) ? titles.map(String) : []) };
  self.postMessage(answer);
};
