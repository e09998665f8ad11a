// The storage of the signed-in user's Alerts record: read from the account's local store, changes
// gathered and written once per burst, and changes that another window of the same account
// stored taken over. Changes made before the stored record has been read are applied to it.
import { useCallback, useEffect, useRef, useState, type RefObject } from "react";
import { accountRecordKey } from "../base/pageStorage";
import { onStoreChange, readState, writeState } from "../store/localStore";
import { EMPTY_RECORD, parseRecord, serializeRecord, type AlertsRecord } from "./watchedTopics";

/** The state name of the record in the account's store. */
const STATE_NAME = "alerts";
/** Writes are gathered for this long: a burst of checks writes the record once. */
const WRITE_DELAY_MS = 400;
export const ALERTS_NOT_STORED = "This window's storage refused the alerts.";

export interface AlertsRecordStore {
  record: AlertsRecord;
  /** The record as it is now, for code that runs between renders. */
  recordRef: RefObject<AlertsRecord>;
  /** Changes the record; the write waits for more changes, unless `now` (a change the user made). */
  change: (update: (previous: AlertsRecord) => AlertsRecord, now?: boolean) => void;
  /** Writes the record now (a pending write, or "Try again"). */
  flush: () => void;
  /** Why the record could not be stored; null once a write succeeds. */
  storageProblem: string | null;
  dismissProblem: () => void;
  /** The stored record has been read (always, while signed out). */
  loaded: boolean;
}

export function useAlertsRecord(account: string | null): AlertsRecordStore {
  const [record, setRecordState] = useState<AlertsRecord>(EMPTY_RECORD);
  const recordRef = useRef<AlertsRecord>(EMPTY_RECORD);
  const accountRef = useRef<string | null>(null);
  // Until the stored record is read, changes wait here to be applied to it.
  const pending = useRef<Array<(previous: AlertsRecord) => AlertsRecord> | null>(null);
  const lastWritten = useRef<string | null>(null);
  const writeTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const [storageProblem, setStorageProblem] = useState<string | null>(null);
  const [loaded, setLoaded] = useState(false);

  const show = useCallback((next: AlertsRecord) => {
    recordRef.current = next;
    setRecordState(next);
  }, []);

  const flush = useCallback((userChange = false) => {
    if (writeTimer.current !== null) clearTimeout(writeTimer.current);
    writeTimer.current = null;
    const target = accountRef.current;
    if (target === null || pending.current !== null) return;
    const text = serializeRecord(recordRef.current);
    lastWritten.current = text;
    // A change the user made is also put in local storage, which is written at once: a window
    // that reloads or closes before the store has it keeps it there, and the store takes it in
    // at the next start. Gone again once the store has it.
    const journal = userChange ? accountRecordKey("alertsJournal", target) : null;
    if (journal !== null) {
      try {
        localStorage.setItem(journal, text);
      } catch {
        // full or unavailable: the store's write alone
      }
    }
    void writeState(STATE_NAME, text, target).then((stored) => {
      if (journal !== null && stored) {
        try {
          if (localStorage.getItem(journal) === text) localStorage.removeItem(journal);
        } catch {
          // nothing to remove
        }
      }
      if (accountRef.current !== target) return;
      if (stored) setStorageProblem(null);
      else {
        console.error("Failed to store alerts:", ALERTS_NOT_STORED);
        setStorageProblem(ALERTS_NOT_STORED);
      }
    });
  }, []);

  const change = useCallback(
    (update: (previous: AlertsRecord) => AlertsRecord, now = false) => {
      const next = update(recordRef.current);
      if (next === recordRef.current) return;
      pending.current?.push(update);
      show(next);
      // A change the user made is written at once: the window may close or reload right after it.
      if (now) flush(true);
      else if (writeTimer.current === null) writeTimer.current = setTimeout(() => flush(), WRITE_DELAY_MS);
    },
    [flush, show],
  );

  useEffect(() => {
    accountRef.current = account;
    lastWritten.current = null;
    setStorageProblem(null);
    show(EMPTY_RECORD);
    setLoaded(account === null);
    if (account === null) return;
    let active = true;
    const waiting: Array<(previous: AlertsRecord) => AlertsRecord> = [];
    pending.current = waiting;
    void readState<string>(STATE_NAME, account).then((stored) => {
      if (!active) return;
      const text = typeof stored?.value === "string" ? stored.value : null;
      lastWritten.current = text;
      pending.current = null;
      show(waiting.reduce((now, update) => update(now), parseRecord(text)));
      setLoaded(true);
      if (waiting.length > 0) flush();
    });
    // Another window of this account stored its record: it is taken over.
    const stopListening = onStoreChange((stored) => {
      if (stored.kind !== "state" || stored.key !== STATE_NAME || pending.current !== null) return;
      void readState<string>(STATE_NAME, account).then((now) => {
        if (!active || typeof now?.value !== "string" || now.value === lastWritten.current) return;
        lastWritten.current = now.value;
        show(parseRecord(now.value));
      });
    });
    const flushNow = () => flush();
    window.addEventListener("pagehide", flushNow);
    return () => {
      active = false;
      if (writeTimer.current !== null) flush();
      pending.current = null;
      accountRef.current = null;
      stopListening();
      window.removeEventListener("pagehide", flushNow);
    };
  }, [account, flush, show]);

  const dismissProblem = useCallback(() => setStorageProblem(null), []);
  return { record, recordRef, change, flush, storageProblem, dismissProblem, loaded };
}
