import { useEffect, useRef } from "react";
import { Link } from "react-router";
import { useAlerts, type Alerts } from "../alerts/AlertsProvider";
import { readMarks } from "../alerts/readStateStore";
import type { Topic } from "../api/records";
import type { StarToggle } from "../base/PageHeader";
import { setDocumentTitle } from "../base/documentTitle";
import { FailureNotice } from "../base/FailureNotice";
import { Icon } from "../base/Icon";
import { PageLayout } from "../base/PageLayout";
import { usePageRouter } from "../base/pageRouter";
import { HOME_TITLE } from "../base/routeTable";
import { AggregatedFeed } from "./AggregatedFeed";
import { ExecutiveSummary } from "./ExecutiveSummary";
import { SearchCard } from "./SearchCard";
import { ServiceText } from "./ServiceText";
import { ShareMenu } from "./ShareMenu";
import { TopicChat } from "./TopicChat";
import { TopicFigures } from "./TopicFigures";
import { TopicLoading } from "./TopicLoading";
import { useTopicWorkspace, type TopicLoadFailure } from "./useTopicWorkspace";
import { catalogFeed } from "./catalogFeed";
import { publishTopicTexts } from "../base/searchCatalog";
import "./topic.css";

const NO_NEWS: never[] = [];

/** The failed state's texts: what happened, and why when the service said. */
function failedTexts(failure: TopicLoadFailure | null): { title: string; reason: string | null; canRetry: boolean } {
  if (failure === null) return { title: "Topic not found", reason: null, canRetry: false };
  if (failure.kind === "gone") return { title: "This topic no longer exists", reason: "It may have been deleted.", canRetry: false };
  if (failure.kind === "unreachable") return { title: "Could not reach the service", reason: "Check the connection, then try again.", canRetry: true };
  return { title: "Failed to load topic", reason: failure.reason, canRetry: true };
}

function watchToggle(alerts: Alerts, id: string, topic: Topic): StarToggle {
  const pressed = alerts.isWatched(id);
  return {
    pressed,
    disabled: !alerts.canWatch,
    onToggle: () => (pressed ? alerts.unwatch(id) : alerts.watch(id, topic)),
  };
}

/** The page of "/topic/[id]": heading, figures, live searches, summary, feed and chat. */
export function TopicPage() {
  const router = usePageRouter();
  const id = router.isReady && typeof router.query.id === "string" ? router.query.id : null;
  const { state, setChatInput, sendQuestion, clearHistory, toggleSearchBlock, retryLoad } = useTopicWorkspace(id);
  const { topic, loading, loadError } = state;
  const failed = !loading && (loadError !== null || topic === null);
  const alerts = useAlerts();
  const { topicLoaded } = alerts;

  useEffect(() => {
    if (!failed) setDocumentTitle(HOME_TITLE);
  }, [failed]);

  // The search worker of a window without a local store indexes the topics opened in this session.
  useEffect(() => {
    if (id !== null && topic !== null) publishTopicTexts(id, () => catalogFeed(topic));
  }, [id, topic]);

  // Each answer the page shows is counted by the read state (its items are seen once shown on
  // screen) and by the Alerts of a watched topic; the previous topic's answer, still held for a
  // moment after the id changed, never counts for the next one.
  const shownFor = useRef<{ id: string | null; topic: Topic | null }>({ id: null, topic: null });
  useEffect(() => {
    const previous = shownFor.current;
    if (previous.topic === topic && previous.id !== id) return;
    shownFor.current = { id, topic };
    if (id === null || topic === null) return;
    if (topic.id !== undefined && String(topic.id) !== id) return;
    readMarks.meet(id, topic);
    topicLoaded(id, topic);
  }, [id, topic, topicLoaded]);

  // A page without a topic has nothing to share or watch.
  if (loading) {
    return (
      <PageLayout headerProps={{ breadcrumbs: ["Loading..."], showShare: false }}>
        <TopicLoading />
      </PageLayout>
    );
  }
  if (failed || topic === null) {
    const { title, reason, canRetry } = failedTexts(loadError);
    return (
      <PageLayout headerProps={{ breadcrumbs: ["Error"], showShare: false }}>
        <div className="topic-failed">
          <FailureNotice title={title} reason={reason}>
            {canRetry && (
              <button type="button" className="failure-notice__button" onClick={retryLoad}>
                Try again
              </button>
            )}
            <Link className="failure-notice__button" to="/">
              Go to Overview
            </Link>
          </FailureNotice>
        </div>
      </PageLayout>
    );
  }

  const breadcrumbs = Array.isArray(topic.breadcrumbs) ? topic.breadcrumbs : [topic.name];
  const subtitle = topic.intent?.expected_info;
  return (
    <PageLayout
      headerProps={{ breadcrumbs, share: <ShareMenu topic={topic} />, star: id === null ? undefined : watchToggle(alerts, id, topic) }}
    >
      <div className="topic-page">
        <div className="topic-heading">
          <div className="topic-heading__tile">
            <Icon name="monitoring" size={24} />
          </div>
          <div className="topic-heading__text">
            <h1 className="topic-heading__name">
              <ServiceText text={topic.name} />
            </h1>
            {subtitle ? (
              <p className="topic-heading__subtitle">
                <ServiceText text={subtitle} />
              </p>
            ) : null}
          </div>
        </div>
        <TopicFigures topic={topic} agentRunning={state.agentRunning} />
        <div className="topic-reconnecting" role="status">
          {state.reconnecting && (
            <>
              <Icon name="progress_activity" size={14} className="spin" />
              Connection lost. Reconnecting…
            </>
          )}
        </div>
        {state.searchBlocks.length > 0 && (
          <div className="search-cards">
            {state.searchBlocks.map((block, index) => (
              <SearchCard key={index} block={block} index={index} onToggle={toggleSearchBlock} />
            ))}
          </div>
        )}
        <ExecutiveSummary summary={topic.executiveSummary} agentLog={state.agentLog} agentRunning={state.agentRunning} />
        <AggregatedFeed items={Array.isArray(topic.news) ? topic.news : NO_NEWS} topicId={id} />
        <div className="show-older">
          <button type="button" className="show-older__button">
            Show older updates
          </button>
        </div>
        <TopicChat
          messages={state.messages}
          chatInput={state.chatInput}
          sending={state.sending}
          thinkingText={state.thinkingText}
          sendErrors={state.sendErrors}
          inputError={state.inputError}
          clearError={state.clearError}
          onInput={setChatInput}
          onSend={sendQuestion}
          onClear={clearHistory}
        />
      </div>
    </PageLayout>
  );
}
