import { Suspense } from "react";
import { Route, Routes, useLocation } from "react-router";
import { PageLayout } from "../base/PageLayout";
import { TopicLoading } from "../topic/TopicLoading";
import { PageErrorBoundary } from "./ErrorPage";
import { lazyComponent, type LazyComponent } from "./lazyComponent";
import { NotFoundPage } from "./NotFoundPage";
import { ROUTE_TABLE, resolveRoute } from "../base/routeTable";

interface PageEntry {
  page: LazyComponent<object>;
  /** The page's module, as the build names its script (the document of the route preloads it). */
  source: string;
}

const PAGES: Record<string, PageEntry> = {
  "/": { source: "pages/HomePage.tsx", page: lazyComponent(() => import("../pages/HomePage").then((m) => m.HomePage)) },
  "/topic/[id]": { source: "topic/TopicPage.tsx", page: lazyComponent(() => import("../topic/TopicPage").then((m) => m.TopicPage)) },
  "/calendar": { source: "pages/CalendarPage.tsx", page: lazyComponent(() => import("../pages/CalendarPage").then((m) => m.CalendarPage)) },
  "/alerts": { source: "alerts/AlertsPage.tsx", page: lazyComponent(() => import("../alerts/AlertsPage").then((m) => m.AlertsPage)) },
  "/help": { source: "pages/HelpPage.tsx", page: lazyComponent(() => import("../pages/HelpPage").then((m) => m.HelpPage)) },
  "/download": { source: "pages/DownloadPage.tsx", page: lazyComponent(() => import("../pages/DownloadPage").then((m) => m.DownloadPage)) },
  "/auth/callback": {
    source: "pages/AuthCallbackPage.tsx",
    page: lazyComponent(() => import("../pages/AuthCallbackPage").then((m) => m.AuthCallbackPage)),
  },
};

/** The module of a route's page (none for the not-found route, which is part of the frame). */
export function pageSource(pattern: string): string | null {
  return PAGES[pattern]?.source ?? null;
}

/** Loads the page of the route that answers `pathname`; resolves at once for the not-found page. */
export function preloadPage(pathname: string): Promise<void> {
  return PAGES[resolveRoute(pathname).route.pattern]?.page.preload() ?? Promise.resolve();
}

/** Loads every page (the build-time renderer draws them all). */
export function preloadAllPages(): Promise<void> {
  return Promise.all(Object.values(PAGES).map(({ page }) => page.preload())).then(() => undefined);
}

/** What a page shows while its script loads: the loading state the page itself starts with. */
function PageLoading({ pattern }: { pattern: string }) {
  if (pattern === "/topic/[id]") {
    return (
      <PageLayout headerProps={{ breadcrumbs: ["Loading..."], showShare: false }}>
        <TopicLoading />
      </PageLayout>
    );
  }
  return (
    <PageLayout hideHeader={pattern === "/auth/callback"}>
      <div aria-busy="true" />
    </PageLayout>
  );
}

/** The page of the current route; a page that fails while drawing gives way to the error page. */
export function PageRoutes() {
  const { pathname } = useLocation();
  return (
    <PageErrorBoundary pathname={pathname}>
      <Routes>
        {ROUTE_TABLE.map(({ pattern, path }) => {
          const Page = PAGES[pattern].page;
          return (
            <Route
              key={pattern}
              path={path}
              element={
                <Suspense key={pattern} fallback={<PageLoading pattern={pattern} />}>
                  <Page />
                </Suspense>
              }
            />
          );
        })}
        <Route path="*" element={<NotFoundPage />} />
      </Routes>
    </PageErrorBoundary>
  );
}
