// When a calendar event takes place, read from the service's `time` text: a date (all day) or a
// date and time of day, local wall-clock time unless the text names its own zone.

export interface EventTime {
  start: Date;
  allDay: boolean;
  /** The time holds no zone: it is local wall-clock time. */
  floating: boolean;
}

const DATE = /^(\d{4})-(\d{2})-(\d{2})(?:[T ](\d{1,2}):(\d{2})(?::(\d{2}))?(Z|[+-]\d{2}:?\d{2})?)?/;

/** When an event takes place, read from its `time`; null when the text begins with no valid date. */
export function eventTime(time: string): EventTime | null {
  const match = DATE.exec(typeof time === "string" ? time : "");
  if (!match) return null;
  const [, y, mo, d, h, mi, s, zone] = match;
  const year = Number(y);
  const month = Number(mo);
  const day = Number(d);
  const check = new Date(year, month - 1, day);
  if (check.getFullYear() !== year || check.getMonth() !== month - 1 || check.getDate() !== day) return null;
  if (h === undefined) return { start: check, allDay: true, floating: true };
  const hours = Number(h);
  const minutes = Number(mi);
  const seconds = Number(s ?? 0);
  if (hours > 23 || minutes > 59 || seconds > 59) return { start: check, allDay: true, floating: true };
  if (zone) {
    const offset = zone === "Z" ? "Z" : zone.includes(":") ? zone : `${zone.slice(0, 3)}:${zone.slice(3)}`;
    const start = new Date(`${y}-${mo}-${d}T${String(hours).padStart(2, "0")}:${mi}:${String(seconds).padStart(2, "0")}${offset}`);
    if (!Number.isNaN(start.getTime())) return { start, allDay: false, floating: false };
  }
  return { start: new Date(year, month - 1, day, hours, minutes, seconds), allDay: false, floating: true };
}
