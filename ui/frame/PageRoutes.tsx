import type { ComponentType } from "react";
import { Route, Routes, useLocation } from "react-router";
import { AlertsPage } from "../alerts/AlertsPage";
import { AuthCallbackPage } from "../pages/AuthCallbackPage";
import { CalendarPage } from "../pages/CalendarPage";
import { DownloadPage } from "../pages/DownloadPage";
import { HelpPage } from "../pages/HelpPage";
import { HomePage } from "../pages/HomePage";
import { TopicPage } from "../topic/TopicPage";
import { PageErrorBoundary } from "./ErrorPage";
import { NotFoundPage } from "./NotFoundPage";
import { ROUTE_TABLE } from "../base/routeTable";

const PAGES: Record<string, ComponentType> = {
  "/": HomePage,
  "/topic/[id]": TopicPage,
  "/calendar": CalendarPage,
  "/alerts": AlertsPage,
  "/help": HelpPage,
  "/download": DownloadPage,
  "/auth/callback": AuthCallbackPage,
};

/** The page of the current route; a page that fails while drawing gives way to the error page. */
export function PageRoutes() {
  const { pathname } = useLocation();
  return (
    <PageErrorBoundary pathname={pathname}>
      <Routes>
        {ROUTE_TABLE.map(({ pattern, path }) => {
          const Page = PAGES[pattern];
          return <Route key={pattern} path={path} element={<Page />} />;
        })}
        <Route path="*" element={<NotFoundPage />} />
      </Routes>
    </PageErrorBoundary>
  );
}
