import type { Topic } from "../api/records";
import { MarkdownView, SUMMARY_MAPPING } from "./MarkdownView";
import { SectionCaption } from "./SectionCaption";

interface ExecutiveSummaryProps {
  summary: Topic["executiveSummary"] | undefined;
  agentLog: string[];
  agentRunning: boolean;
}

/** The summary box: the agent log while it has lines, else the Markdown summary and its points. */
export function ExecutiveSummary({ summary, agentLog, agentRunning }: ExecutiveSummaryProps) {
  const points = Array.isArray(summary?.points) ? summary.points : [];
  return (
    <section className="topic-section" aria-labelledby="summary-caption">
      <SectionCaption id="summary-caption" icon="smart_toy">
        Executive Summary
      </SectionCaption>
      <div className="summary-box">
        {agentLog.length > 0 ? (
          <div className="agent-log" role="log" aria-label="Agent log">
            {agentLog.map((line, index) => (
              <p key={index} className="agent-log__line">
                {line}
                {agentRunning && index === agentLog.length - 1 && (
                  <span className="agent-log__cursor" aria-hidden="true">
                    ▍
                  </span>
                )}
              </p>
            ))}
          </div>
        ) : (
          <>
            <MarkdownView text={summary?.text} mapping={SUMMARY_MAPPING} />
            {points.length > 0 && (
              <ul className="summary-points">
                {points.map((point, index) => (
                  <li key={index}>{point}</li>
                ))}
              </ul>
            )}
          </>
        )}
      </div>
    </section>
  );
}
