import type { Topic } from "../api/records";
import { Icon } from "../base/Icon";
import { ServiceText } from "./ServiceText";

/** The figures band: status, insights today, last scan and, while the agent runs, "Researching". */
export function TopicFigures({ topic, agentRunning }: { topic: Topic; agentRunning: boolean }) {
  return (
    <div className="topic-figures">
      <div className="topic-figure">
        <div className="topic-figure__caption">Status</div>
        <div className="topic-figure__value topic-figure__status">
          {topic.status?.active && <span className="status-dot" aria-hidden="true" />}
          <ServiceText text={topic.status?.label} />
        </div>
      </div>
      <div className="topic-figure">
        <div className="topic-figure__caption">Insights Today</div>
        <div className="topic-figure__value">
          <ServiceText text={topic.insights} />
        </div>
      </div>
      <div className="topic-figure">
        <div className="topic-figure__caption">Last Scan</div>
        <div className="topic-figure__value">
          <ServiceText text={topic.lastScan} />
        </div>
      </div>
      {agentRunning && (
        <div className="topic-figure topic-figure--agent">
          <div className="topic-figure__caption">Agent</div>
          <div className="topic-figure__value topic-figure__researching">
            <Icon name="progress_activity" size={14} className="spin" />
            Researching
          </div>
        </div>
      )}
    </div>
  );
}
