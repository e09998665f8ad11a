// The benchmark page: the watched topics' record of the UI, checked by the UI's own schedule and
// request path against a local server; for reference, the same requests with their answers only
// parsed. Tracing in the measuring script sees how long the main thread is busy in each.
import { getTopic } from "../../ui/api/operations";
import { CheckSchedule } from "../../ui/alerts/checkSchedule";
import { applyCheck, EMPTY_RECORD, newWatch, serializeRecord, type AlertsRecord } from "../../ui/alerts/watchedTopics";

const ids = (count: number) => Array.from({ length: count }, (_, i) => String(i + 1));
let record: AlertsRecord = EMPTY_RECORD;

/** Watches `count` topics as the star does, from their current answers. */
async function watchAll(count: number): Promise<number> {
  const topics: AlertsRecord["topics"] = {};
  for (const id of ids(count)) topics[id] = newWatch(await getTopic(id));
  record = { ...EMPTY_RECORD, topics };
  return Object.values(record.topics).reduce((sum, topic) => sum + topic.seen.length, 0);
}

/** One check of every watched topic, as the window's schedule runs it, then the record's write. */
function check(): Promise<{ fresh: number }> {
  return new Promise((done) => {
    let fresh = 0;
    const schedule = new CheckSchedule({
      check: async (id) => {
        const result = applyCheck(record, id, await getTopic(id), Date.now());
        record = result.record;
        fresh += result.fresh?.length ?? 0;
      },
      onIdle: () => {
        schedule.stop();
        localStorage.setItem("alerts:bench", serializeRecord(record));
        done({ fresh });
      },
    });
    schedule.setTopics(Object.keys(record.topics));
  });
}

/** The reference: the same requests, four at a time, answers parsed and dropped. */
async function reference(count: number): Promise<void> {
  const queue = ids(count);
  const worker = async () => {
    for (let id = queue.shift(); id !== undefined; id = queue.shift()) await (await fetch(`/api/topics/${id}`)).json();
  };
  await Promise.all([worker(), worker(), worker(), worker()]);
}

const storedSize = () => (localStorage.getItem("alerts:bench") ?? "").length;
const forget = () => {
  record = EMPTY_RECORD;
  localStorage.removeItem("alerts:bench");
};

Object.assign(window, { watchAll, check, reference, storedSize, forget });
