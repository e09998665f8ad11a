import { memo } from "react";
import type { Topic } from "../api/records";
import { MarkdownView, SUMMARY_MAPPING } from "./MarkdownView";
import { SectionCaption } from "./SectionCaption";
import { ServiceText } from "./ServiceText";

interface ExecutiveSummaryProps {
  summary: Topic["executiveSummary"] | undefined;
  agentLog: string[];
  agentRunning: boolean;
}

/** Log lines per block: the log grows at its end, and only its last block is drawn again. */
const LOG_BLOCK = 100;

const LogBlock = memo(
  function LogBlock({ lines, start, end }: { lines: string[]; start: number; end: number }) {
    const shown = [];
    for (let index = start; index < end; index++) {
      shown.push(
        <p key={index} className="agent-log__line">
          <ServiceText text={lines[index]} />
        </p>,
      );
    }
    return shown;
  },
  (before, after) => {
    if (before.start !== after.start || before.end !== after.end) return false;
    for (let index = after.start; index < after.end; index++) if (before.lines[index] !== after.lines[index]) return false;
    return true;
  },
);

/** The summary box: the agent log while it has lines, else the Markdown summary and its points. */
export const ExecutiveSummary = memo(function ExecutiveSummary({ summary, agentLog, agentRunning }: ExecutiveSummaryProps) {
  const points = Array.isArray(summary?.points) ? summary.points : [];
  const blocks = [];
  for (let start = 0; start < agentLog.length; start += LOG_BLOCK) {
    blocks.push(<LogBlock key={start} lines={agentLog} start={start} end={Math.min(agentLog.length, start + LOG_BLOCK)} />);
  }
  return (
    <section className="topic-section" aria-labelledby="summary-caption">
      <SectionCaption id="summary-caption" icon="smart_toy">
        Executive Summary
      </SectionCaption>
      <div className="summary-box">
        {agentLog.length > 0 ? (
          <div className={agentRunning ? "agent-log agent-log--running" : "agent-log"} role="log" aria-label="Agent log">
            {blocks}
          </div>
        ) : (
          <>
            <MarkdownView text={summary?.text} mapping={SUMMARY_MAPPING} />
            {points.length > 0 && (
              <ul className="summary-points">
                {points.map((point, index) => (
                  <li key={index}>
                    <ServiceText text={point} />
                  </li>
                ))}
              </ul>
            )}
          </>
        )}
      </div>
    </section>
  );
});
