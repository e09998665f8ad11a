import "./pages.css";
import { useId, useState, type KeyboardEvent } from "react";
import { failureText } from "../api/failureText";
import { createTopic } from "../api/operations";
import { Icon } from "../base/Icon";
import { nameTooLong } from "../base/nameLimit";
import { PageLayout } from "../base/PageLayout";
import { announceTreeChanged } from "../base/treeChanged";
import { usePageRouter } from "../base/pageRouter";
import { useAuth } from "../session/AuthProvider";
import { OFFLINE_LINE_ID, useOfflineGate } from "../store/offline";
import { TodaySections } from "./TodaySections";
import { nameToCreate } from "./topicName";
import { topicHref } from "../base/routeTable";

/** The overview: a new top-level topic is started by typing its name; signed in, Today follows. */
export function HomePage() {
  const { isLoggedIn } = useAuth();
  const [text, setText] = useState("");
  const { push } = usePageRouter();
  const tooLong = nameTooLong(text);
  const messageId = useId();
  const { offline } = useOfflineGate();

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key !== "Enter" || event.nativeEvent.isComposing) return;
    const name = nameToCreate(text);
    // A name the service would refuse is not sent; the message under the field says why.
    if (name === null || tooLong !== null || offline) return;
    // Every press sends its own request, also while an earlier one is pending.
    createTopic({ name })
      .then((topic) => {
        announceTreeChanged(String(topic.id));
        push(topicHref(topic.id));
      })
      .catch((error: unknown) => {
        console.error("Failed to create topic:", error);
        window.alert(`Failed to create topic: ${failureText(error)}`);
      });
  };

  return (
    <PageLayout headerProps={{ showBreadcrumbs: false, showShare: false, className: "page-header--no-rule" }}>
      <div className={isLoggedIn ? "home home--today" : "home"}>
        <h1 className="home__heading">Kestrane, Focus on what matters</h1>
        <div className="home__field">
          <Icon name="add" size={24} className="home__add" />
          <input
            className="home__input"
            type="text"
            value={text}
            placeholder="Ask anything"
            aria-label="Ask anything"
            autoComplete="off"
            aria-invalid={tooLong !== null ? true : undefined}
            aria-describedby={offline ? `${messageId} ${OFFLINE_LINE_ID}` : messageId}
            onChange={(event) => setText(event.target.value)}
            onKeyDown={onKeyDown}
          />
          <span className="home__voice" aria-hidden="true">
            <Icon name="graphic_eq" size={20} />
          </span>
        </div>
        <p id={messageId} className="home__message" role="status">
          {tooLong ?? (offline && text.trim() !== "" ? "Topics can be created once the service can be reached again." : null)}
        </p>
        {isLoggedIn && <TodaySections />}
      </div>
    </PageLayout>
  );
}
