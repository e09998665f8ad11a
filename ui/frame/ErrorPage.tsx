import { Component, type ReactNode } from "react";
import { retryFailedLoads } from "./lazyComponent";

/** The page router's standard error page, for a page that failed while drawing itself. */
export function ErrorPage() {
  return (
    <div className="not-found" role="alert">
      <div className="not-found__body">
        <h2 className="not-found__text">
          Application error: a client-side exception has occurred (see the browser console for more information).
        </h2>
      </div>
    </div>
  );
}

interface PageErrorBoundaryProps {
  /** The location's path: a new one gives the page a fresh start. */
  pathname: string;
  children: ReactNode;
}

interface PageErrorBoundaryState {
  failed: boolean;
  /** The path the state belongs to. */
  pathname: string;
}

/**
 * Catches an error thrown while a page draws and shows the error page in its place, so that the
 * frame and the sidebar stay and navigation goes on working; a new path starts afresh.
 */
export class PageErrorBoundary extends Component<PageErrorBoundaryProps, PageErrorBoundaryState> {
  state: PageErrorBoundaryState = { failed: false, pathname: this.props.pathname };

  static getDerivedStateFromProps(props: PageErrorBoundaryProps, state: PageErrorBoundaryState): PageErrorBoundaryState | null {
    return props.pathname !== state.pathname ? { failed: false, pathname: props.pathname } : null;
  }

  static getDerivedStateFromError(): Partial<PageErrorBoundaryState> {
    return { failed: true };
  }

  // A page whose script could not be loaded is loaded again when it is next opened.
  componentDidCatch(): void {
    retryFailedLoads();
  }

  render() {
    return this.state.failed ? <ErrorPage /> : this.props.children;
  }
}
