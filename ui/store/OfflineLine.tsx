import { useServiceReachable } from "../api/serviceReach";
import { Icon } from "../base/Icon";
import { OFFLINE_LINE_ID, offlineText } from "./offline";
import { useOldestShownAnswer } from "./shownAnswers";
import "./offline.css";

/** One calm line while the service cannot be reached: what is shown and when it was loaded. */
export function OfflineLine() {
  const reachable = useServiceReachable();
  const loadedAt = useOldestShownAnswer();
  return (
    <div aria-live="polite" className="offline-line-region">
      {!reachable && (
        <p id={OFFLINE_LINE_ID} className="offline-line">
          <Icon name="cloud_off" size={16} />
          <span>{offlineText(loadedAt)}</span>
        </p>
      )}
    </div>
  );
}
