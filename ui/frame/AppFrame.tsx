import { useEffect, useState } from "react";
import { useLocation, useNavigate } from "react-router";
import { AlertsProvider } from "../alerts/AlertsProvider";
import { DailyBrief } from "../alerts/DailyBrief";
import { AppearanceProvider } from "../session/AppearanceProvider";
import { AuthProvider } from "../session/AuthProvider";
import { DeepLinkListener } from "../session/DeepLinkListener";
import { DataReloadKeys } from "./DataReloadKeys";
import { DesktopZoom } from "../session/DesktopZoom";
import { MainLayout } from "./MainLayout";
import { PageRoutes } from "./PageRoutes";
import { PageRouterReadiness } from "../base/pageRouter";
import { resolveRoute } from "../base/routeTable";
import { UIProvider } from "../base/UIProvider";
import { setDocumentTitle } from "../base/documentTitle";

/** Keeps the document title in step with the route; pages without a title leave it as it is. */
function DocumentTitle() {
  const { pathname } = useLocation();
  useEffect(() => {
    const { title } = resolveRoute(pathname).route;
    if (title) setDocumentTitle(title);
  }, [pathname]);
  return null;
}

/**
 * A host may answer a deep location with the home document; when the router then shows "/"
 * although the window is elsewhere, go to the window's location (query included).
 */
function DeepLocationRestore() {
  const { pathname } = useLocation();
  const navigate = useNavigate();
  useEffect(() => {
    const actual = window.location.pathname;
    if (actual !== "/" && pathname === "/" && resolveRoute(actual).route.pattern !== "/") {
      navigate(actual + window.location.search, { replace: true });
    }
  }, [pathname, navigate]);
  return null;
}

/** Loaded only in the running UI, never in a prerendered document. */
function RunningOnly() {
  const [running, setRunning] = useState(false);
  useEffect(() => setRunning(true), []);
  return running ? (
    <>
      <DeepLinkListener />
      <DesktopZoom />
      <DataReloadKeys />
      <DailyBrief />
    </>
  ) : null;
}

/** The root of every route. */
export function AppFrame() {
  return (
    <PageRouterReadiness>
      <AuthProvider>
        <AppearanceProvider>
          <AlertsProvider>
            <UIProvider>
              <DocumentTitle />
              <DeepLocationRestore />
              <MainLayout>
                <RunningOnly />
                <PageRoutes />
              </MainLayout>
            </UIProvider>
          </AlertsProvider>
        </AppearanceProvider>
      </AuthProvider>
    </PageRouterReadiness>
  );
}
