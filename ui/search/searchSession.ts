// The search across every topic for one signed-in session: when the page is first idle, the
// search worker reads the account's store; each topic written to the store afterwards is read
// again; the topics that the store lacks are fetched in the background; and in a window without a
// store the topics opened from then on are handed over as their pages have them.
import { getTopic, getTopicConversation } from "../api/operations";
import type { ConversationMessage, Topic } from "../api/records";
import { isServiceReachable, onServiceReach } from "../api/serviceReach";
import { catalogSnapshot, subscribeCatalog, subscribeTopicTexts } from "../base/searchCatalog";
import { currentAccount, currentStore, listStoredTopics, onStoreChange, writeConversation, writeTopic } from "../store/localStore";
import { BackgroundFill } from "./backgroundFill";
import { searchClient } from "./searchClient";

/** The longest the start waits for an idle moment. */
const IDLE_WAIT_MS = 2_000;

/** Runs `work` when the page is idle; after `timeout` ms at the latest when one is given. */
export function whenIdle(work: () => void, timeout?: number): () => void {
  if (typeof requestIdleCallback === "function") {
    const handle = requestIdleCallback(() => work(), timeout === undefined ? undefined : { timeout });
    return () => cancelIdleCallback(handle);
  }
  const timer = setTimeout(work, 50);
  return () => clearTimeout(timer);
}

const isRecord = (value: unknown): value is Record<string, unknown> => value !== null && typeof value === "object" && !Array.isArray(value);

/** Starts the search of a signed-in session; returns its end (the worker itself ends at a session reset). */
export function startSearchSession(): () => void {
  let ended = false;
  const ends: Array<() => void> = [];
  // The worker starts after the first drawing, when the page is idle (2 s at the latest).
  const start = () => {
    void currentStore().then((store) => {
      if (ended) return;
      searchClient.open(store ? currentAccount() : null);
      // With a store, the worker reads the topics from it: the pages need not hand them over.
      if (store) startFill();
      else ends.push(subscribeTopicTexts((topicId, texts) => searchClient.put({ topicId, ...texts, messages: [] })));
    });
  };
  ends.push(whenIdle(start, IDLE_WAIT_MS));
  ends.push(
    onStoreChange((change) => {
      if (change.kind === "topics" || change.kind === "conversations") searchClient.changed([change.key]);
    }),
  );

  function startFill() {
    const fill = new BackgroundFill({
      storedTopics: async () => (await listStoredTopics()).map((entry) => entry.id),
      fetchTopic: (id) => getTopic(id),
      fetchConversation: (id) => getTopicConversation(id),
      store: async (id, topic, conversation) => {
        if (!isRecord(topic)) return false;
        if (Array.isArray(conversation)) await writeConversation(id, conversation as ConversationMessage[]);
        return writeTopic(id, topic as unknown as Topic);
      },
      // Only while the page is idle: a page that never is (a live stream drawing) waits.
      whenIdle: (work) => whenIdle(work),
      isReachable: isServiceReachable,
      onReach: onServiceReach,
    });
    const topics = () => {
      const ids = catalogSnapshot()
        .places.filter((place) => place.kind === "topic")
        .map((place) => place.key);
      void fill.start(ids);
    };
    topics();
    ends.push(subscribeCatalog(topics), () => fill.stop());
  }

  return () => {
    ended = true;
    for (const end of ends.splice(0)) end();
  };
}
