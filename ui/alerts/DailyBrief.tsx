// The daily brief for the signed-in user: its setting (kept in the account's store), its
// schedule in every window (one of them gives it: the store's record says which day is done), and
// its controls on the Alerts page.
import { useCallback, useEffect, useId, useRef, useState } from "react";
import { accountOf } from "../base/pageStorage";
import { usePageRouter } from "../base/pageRouter";
import { onStoreChange, readState, writeState } from "../store/localStore";
import { useAuth } from "../session/AuthProvider";
import { askBrowserPermission, browserPermission, listenForBriefActivations, showBrief } from "./alertNotifications";
import { useAlerts } from "./AlertsProvider";
import { AlertsSwitch } from "./AlertsSwitch";
import { onReadStateChange, readSnapshot, unseenCounts } from "./readStateStore";
import { briefDue, briefText, changedBrief, dayOf, DEFAULT_BRIEF, isBriefTime, parseBrief, untilNextBrief, type BriefSetting } from "./dailyBrief";

const STATE_NAME = "dailyBrief";
/** Longest single wait: a window asleep past the time sees it within this once it wakes. */
const LONGEST_WAIT_MS = 15 * 60_000;
/** After a brief that could not be recorded, the next try. */
const RETRY_MS = 60_000;
/** How long the brief waits for the watched topics' check before it counts. */
const CHECK_WAIT_MS = 30_000;

interface BriefState {
  account: string | null;
  setting: BriefSetting;
  loaded: boolean;
  change: (change: Partial<Pick<BriefSetting, "on" | "at">>) => Promise<boolean>;
}

function useBriefSetting(): BriefState {
  const { user, isLoggedIn } = useAuth();
  const account = isLoggedIn ? accountOf(user) : null;
  const [state, setState] = useState<{ account: string | null; setting: BriefSetting; loaded: boolean }>({
    account: null,
    setting: DEFAULT_BRIEF,
    loaded: false,
  });

  useEffect(() => {
    setState({ account, setting: DEFAULT_BRIEF, loaded: false });
    if (account === null) return;
    let ended = false;
    const load = () =>
      void readState<unknown>(STATE_NAME, account).then((stored) => {
        if (!ended) setState({ account, setting: parseBrief(stored?.value), loaded: true });
      });
    load();
    const stop = onStoreChange((change) => {
      if (change.kind === "state" && change.key === STATE_NAME) load();
    });
    return () => {
      ended = true;
      stop();
    };
  }, [account]);

  const change = useCallback(
    async (update: Partial<Pick<BriefSetting, "on" | "at">>) => {
      if (account === null) return false;
      const stored = parseBrief((await readState<unknown>(STATE_NAME, account))?.value);
      const next = changedBrief(stored, update, new Date());
      const written = await writeState(STATE_NAME, next, account);
      if (written) setState({ account, setting: next, loaded: true });
      return written;
    },
    [account],
  );

  const current = state.account === account ? state : { account, setting: DEFAULT_BRIEF, loaded: false };
  return { ...current, change };
}

/** Runs `task` while no other window of this account runs it (where the window offers locks). */
async function alone(account: string, task: () => Promise<void>): Promise<void> {
  const locks = typeof navigator !== "undefined" ? navigator.locks : undefined;
  if (locks) await locks.request(`kestrane-daily-brief:${account}`, task);
  else await task();
}

/** Resolves once the read state has counted the stored topics and what was just stored. */
function counted(): Promise<void> {
  return new Promise((resolve) => {
    const settle = () => setTimeout(resolve, 0);
    if (readSnapshot().loaded) return settle();
    const stop = onReadStateChange(() => {
      if (!readSnapshot().loaded) return;
      stop();
      settle();
    });
  });
}

/** The topics with unseen items and how many items, as Today counts them, at this moment. */
function newCounts(): { topics: number; items: number } {
  let topics = 0;
  let items = 0;
  for (const count of unseenCounts().values()) {
    if (count <= 0) continue;
    topics += 1;
    items += count;
  }
  return { topics, items };
}

/**
 * Gives today's brief if it is still due: the day is recorded first, so that one window gives it;
 * the watched topics are checked before the count (for at most CHECK_WAIT_MS).
 */
async function giveBrief(account: string, check: () => Promise<void>, openToday: () => void): Promise<void> {
  await alone(account, async () => {
    const setting = parseBrief((await readState<unknown>(STATE_NAME, account))?.value);
    const now = new Date();
    if (!briefDue(setting, now)) return;
    if (!(await writeState(STATE_NAME, { ...setting, lastDay: dayOf(now) }, account))) return;
    let waited: ReturnType<typeof setTimeout> | undefined;
    const deadline = new Promise<void>((resolve) => (waited = setTimeout(resolve, CHECK_WAIT_MS)));
    await Promise.race([check().catch(() => {}), deadline]);
    // The topics the check stored are counted a moment later, and a start counts the stored ones.
    await Promise.race([counted(), deadline]);
    clearTimeout(waited);
    const { topics, items } = newCounts();
    const text = briefText(topics, items);
    if (text) await showBrief(text, openToday);
  });
}

/** The brief's schedule; rendered once per window while the UI runs. */
export function DailyBrief() {
  const { account, setting, loaded } = useBriefSetting();
  const router = usePageRouter();
  const { checkNow } = useAlerts();
  const checkRef = useRef(checkNow);
  checkRef.current = checkNow;
  const openToday = useCallback(() => router.push("/"), [router]);

  useEffect(() => listenForBriefActivations(openToday), [openToday]);

  useEffect(() => {
    if (account === null || !loaded || !setting.on) return;
    let timer: ReturnType<typeof setTimeout> | undefined;
    let ended = false;
    const arm = (least: number) => {
      clearTimeout(timer);
      const wait = untilNextBrief(setting, new Date());
      if (ended || wait === null) return;
      timer = setTimeout(() => {
        void giveBrief(account, () => checkRef.current(), openToday)
          .catch((error: unknown) => console.error("Failed to give the daily brief:", error))
          // A brief given changes the stored setting and so arms anew; one not recorded tries later.
          .finally(() => arm(RETRY_MS));
      }, Math.min(Math.max(wait, least), LONGEST_WAIT_MS));
    };
    arm(0);
    // A window that slept or was hidden may have missed its timer.
    const wake = () => {
      if (document.visibilityState === "visible") arm(0);
    };
    document.addEventListener("visibilitychange", wake);
    return () => {
      ended = true;
      clearTimeout(timer);
      document.removeEventListener("visibilitychange", wake);
    };
  }, [account, loaded, setting, openToday]);

  return null;
}

/** The brief's switch and time, on the Alerts page. */
export function DailyBriefControls() {
  const { setting, loaded, change } = useBriefSetting();
  const [problem, setProblem] = useState<string | null>(null);
  const timeId = useId();
  const hintId = useId();
  if (!loaded) return null;

  const apply = async (update: Partial<Pick<BriefSetting, "on" | "at">>) => {
    if (update.on && !(await askBrowserPermission())) {
      setProblem(
        browserPermission() === "unsupported"
          ? "This browser cannot show notifications."
          : "Notifications are blocked for this site. Allow them in the browser's site settings, then turn the brief on again.",
      );
      return;
    }
    const stored = await change(update).catch(() => false);
    setProblem(stored ? null : "The brief could not be saved in this window's storage.");
  };

  return (
    <div className="alerts-brief">
      <AlertsSwitch label="Daily brief" on={setting.on} onToggle={() => void apply({ on: !setting.on })} describedBy={hintId} />
      <div className="alerts-interval">
        <label htmlFor={timeId}>Brief at</label>
        <input
          id={timeId}
          type="time"
          value={setting.at}
          disabled={!setting.on}
          aria-describedby={hintId}
          onChange={(event) => {
            if (isBriefTime(event.target.value)) void apply({ at: event.target.value });
          }}
        />
      </div>
      <p id={hintId} className="alerts-brief__hint">
        One notification a day, at this time, counting the new items; it opens Today.
      </p>
      {problem && (
        <p className="alerts-page__note" role="status">
          {problem}
        </p>
      )}
    </div>
  );
}
