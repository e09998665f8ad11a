// The daily brief: once a day, at the time the user picks, one notification counting what is new.
// Plain functions over the stored setting; the schedule and the notification are in DailyBrief.tsx.

export interface BriefSetting {
  on: boolean;
  /** The time of day, "HH:MM" (24-hour, local time). */
  at: string;
  /** The local day ("YYYY-MM-DD") whose brief has been given; null: none yet. */
  lastDay: string | null;
}

export const DEFAULT_BRIEF: BriefSetting = { on: false, at: "08:00", lastDay: null };

const TIME = /^([01]\d|2[0-3]):([0-5]\d)$/;
const DAY = /^\d{4}-\d{2}-\d{2}$/;

export const isBriefTime = (text: unknown): text is string => typeof text === "string" && TIME.test(text);

/** The stored setting, or the default where it is missing or malformed. */
export function parseBrief(value: unknown): BriefSetting {
  if (typeof value !== "object" || value === null) return DEFAULT_BRIEF;
  const { on, at, lastDay } = value as Partial<Record<keyof BriefSetting, unknown>>;
  return {
    on: on === true,
    at: isBriefTime(at) ? at : DEFAULT_BRIEF.at,
    lastDay: typeof lastDay === "string" && DAY.test(lastDay) ? lastDay : null,
  };
}

const pad = (n: number) => String(n).padStart(2, "0");

/** The local day of `when`, as the setting keeps it. */
export const dayOf = (when: Date): string => `${when.getFullYear()}-${pad(when.getMonth() + 1)}-${pad(when.getDate())}`;

/** The brief's time on the day of `when` (local time). */
function timeOn(when: Date, at: string, days = 0): Date {
  const [hours, minutes] = at.split(":").map(Number);
  return new Date(when.getFullYear(), when.getMonth(), when.getDate() + days, hours, minutes);
}

/** The brief is due: it is on, today's time has come and today's brief has not been given. */
export function briefDue(setting: BriefSetting, now: Date): boolean {
  return setting.on && now >= timeOn(now, setting.at) && setting.lastDay !== dayOf(now);
}

/** Milliseconds until the brief may next be due (0: now); null while it is off. */
export function untilNextBrief(setting: BriefSetting, now: Date): number | null {
  if (!setting.on) return null;
  if (briefDue(setting, now)) return 0;
  const today = timeOn(now, setting.at);
  const next = now < today && setting.lastDay !== dayOf(now) ? today : timeOn(now, setting.at, 1);
  return Math.max(0, next.getTime() - now.getTime());
}

/**
 * The setting as the user changed it at `now`: a time already past today does not bring a brief
 * at once (the first comes at that time tomorrow).
 */
export function changedBrief(previous: BriefSetting, change: Partial<Pick<BriefSetting, "on" | "at">>, now: Date): BriefSetting {
  const next = { ...previous, ...change };
  if (next.at !== previous.at || (next.on && !previous.on)) {
    next.lastDay = now >= timeOn(now, next.at) ? dayOf(now) : previous.lastDay === dayOf(now) ? null : previous.lastDay;
  }
  return next;
}

/** "3 topics have 12 new items"; null when nothing is new. */
export function briefText(topics: number, items: number): string | null {
  if (topics <= 0 || items <= 0) return null;
  const topicWords = topics === 1 ? "1 topic has" : `${topics} topics have`;
  return `${topicWords} ${items} new item${items === 1 ? "" : "s"}`;
}
