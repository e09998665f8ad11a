// Entry of the build-time renderer: each route's document in its signed-out, nothing-loaded state.
import { StrictMode } from "react";
import { renderToString } from "react-dom/server";
import { StaticRouter } from "react-router";
import { AppFrame } from "./AppFrame";
import { NOT_FOUND_ROUTE, ROUTE_TABLE, type RouteInfo } from "../base/routeTable";

export const documents: RouteInfo[] = [...ROUTE_TABLE, NOT_FOUND_ROUTE];

export function renderDocument(route: RouteInfo): string {
  return renderToString(
    <StrictMode>
      <StaticRouter location={route.pattern}>
        <AppFrame />
      </StaticRouter>
    </StrictMode>,
  );
}
