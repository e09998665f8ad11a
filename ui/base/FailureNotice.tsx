import "./failureNotice.css";
import type { ReactNode } from "react";

export interface FailureNoticeProps {
  /** What did not happen ("Could not delete"). */
  title: string;
  /** Why, in the user's words (the service's own, or that it could not be reached). */
  reason?: string | null;
  /** The way forward, drawn after the texts ("Try again", a link). */
  children?: ReactNode;
  className?: string;
}

/** A failure as the user sees it: what did not happen, why, and what to do. Announced as it appears. */
export function FailureNotice({ title, reason, children, className }: FailureNoticeProps) {
  return (
    <div className={className ? `failure-notice ${className}` : "failure-notice"} role="alert">
      <p className="failure-notice__title">{title}</p>
      {reason ? <p className="failure-notice__reason">{reason}</p> : null}
      {children ? <div className="failure-notice__actions">{children}</div> : null}
    </div>
  );
}
