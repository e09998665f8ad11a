// What the long tasks of a page are made of, from a Chromium trace: for each task of the page's
// main thread over a threshold, its time by kind of work (script by function, style, layout,
// paint, garbage collection, parsing), self time only. For diagnosis (KESTRANE_BENCH_TRACE=1).

const CATEGORIES = [
  "devtools.timeline",
  "disabled-by-default-devtools.timeline",
  "v8",
  "v8.execute",
  "blink",
  "blink.user_timing",
  "loading",
].join(",");

/** Traces `page` while `work()` runs; resolves with work's result and the trace's events. */
export async function traced(browser, page, work) {
  await browser.startTracing(page, { categories: CATEGORIES.split(",") });
  let result;
  let buffer;
  try {
    result = await work();
  } finally {
    buffer = await browser.stopTracing();
  }
  const parsed = JSON.parse(buffer.toString("utf8"));
  return { result, events: Array.isArray(parsed) ? parsed : parsed.traceEvents };
}

/** The renderer main threads in a trace, as "pid:tid" keys. */
function mainThreads(events) {
  const keys = new Set();
  for (const event of events) if (event.ph === "M" && event.name === "thread_name" && event.args?.name === "CrRendererMain") keys.add(`${event.pid}:${event.tid}`);
  return keys;
}

/** Complete events ({ name, ts, dur, args }) of one thread, B/E pairs joined, in start order. */
function spans(events, key) {
  const out = [];
  const open = [];
  for (const event of events) {
    if (`${event.pid}:${event.tid}` !== key) continue;
    if (event.ph === "X" && typeof event.dur === "number") out.push({ name: event.name, ts: event.ts, dur: event.dur, tdur: event.tdur, args: event.args });
    else if (event.ph === "B") open.push(event);
    else if (event.ph === "E") {
      const begin = open.pop();
      if (begin) out.push({ name: begin.name, ts: begin.ts, dur: event.ts - begin.ts, tdur: event.tts - begin.tts, args: { ...begin.args, ...event.args } });
    }
  }
  return out.sort((a, b) => a.ts - b.ts || b.dur - a.dur);
}

const isTask = (span) => span.name === "RunTask" || span.name === "ThreadControllerImpl::RunTask";

/** A readable label for a span: script by function and place. */
function label(span) {
  const data = span.args?.data ?? span.args?.beginData ?? {};
  if (span.name === "FunctionCall" || span.name === "TimerFire" || span.name === "FireAnimationFrame" || span.name === "EventDispatch") {
    const where = data.url ? `${data.url.split("/").pop()}:${data.lineNumber ?? "?"}` : "";
    const what = data.functionName || data.type || "";
    return `${span.name} ${what} ${where}`.trim();
  }
  if (span.name === "EvaluateScript" || span.name === "v8.compile" || span.name === "v8.compileModule") return `${span.name} ${(data.url ?? "").split("/").pop()}`;
  return span.name;
}

/**
 * The tasks over `thresholdMs` of the page's main thread, with the self time of what ran inside
 * them grouped by label, largest first (at most `top` lines each).
 */
export function longTaskReport(events, thresholdMs = 50, top = 12) {
  const lines = [];
  for (const key of mainThreads(events)) {
    const all = spans(events, key);
    const origin = all.reduce((least, span) => Math.min(least, span.ts), Infinity);
    for (const task of all.filter((span) => isTask(span) && span.dur / 1000 > thresholdMs)) {
      const end = task.ts + task.dur;
      const inside = all.filter((span) => span !== task && span.ts >= task.ts && span.ts + span.dur <= end && !isTask(span));
      // Self time: a span's duration minus that of the spans directly inside it.
      const self = new Map();
      const stack = [];
      let covered = 0;
      for (const span of inside) {
        while (stack.length && stack[stack.length - 1].ts + stack[stack.length - 1].dur <= span.ts) stack.pop();
        const parent = stack[stack.length - 1];
        if (parent) parent.childTime = (parent.childTime ?? 0) + span.dur;
        else covered += span.dur;
        stack.push(span);
      }
      for (const span of inside) {
        const name = label(span);
        self.set(name, (self.get(name) ?? 0) + span.dur - (span.childTime ?? 0));
      }
      // Thread time far below the wall time means the thread was waiting for a core: load, not work.
      const cpu = Number.isFinite(task.tdur) ? `, ${(task.tdur / 1000).toFixed(1)} ms on the CPU` : "";
      lines.push(
        `task of ${(task.dur / 1000).toFixed(1)} ms${cpu} at ${((task.ts - origin) / 1000).toFixed(0)} ms (${((task.dur - covered) / 1000).toFixed(1)} ms in no traced event):`,
      );
      for (const [name, time] of [...self].sort((a, b) => b[1] - a[1]).slice(0, top)) lines.push(`    ${(time / 1000).toFixed(1).padStart(7)} ms  ${name}`);
    }
  }
  return lines;
}
