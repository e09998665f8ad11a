// Entry of the running UI: takes over the prerendered document when it was made for the current
// route, and renders afresh when a host answered a deep location with another route's document.
// The global style sheet comes first, so that each area's rules follow it. The route's page is a
// script of its own (its document preloads it): the page is taken over once that script is in.
import "../base/styles.css";
import { StrictMode } from "react";
import { createRoot, hydrateRoot } from "react-dom/client";
import { BrowserRouter } from "react-router";
import { AppFrame } from "./AppFrame";
import { preloadPage } from "./PageRoutes";
import { resolveRoute, withoutDocumentName } from "../base/routeTable";

// A location that names a document file shows that document's route.
const routePath = withoutDocumentName(window.location.pathname);
if (routePath !== window.location.pathname) {
  window.history.replaceState(window.history.state, "", routePath + window.location.search + window.location.hash);
}

const container = document.getElementById("root")!;
const app = (
  <StrictMode>
    <BrowserRouter>
      <AppFrame />
    </BrowserRouter>
  </StrictMode>
);

function start() {
  if (container.dataset.route === resolveRoute(window.location.pathname).route.pattern) {
    hydrateRoot(container, app);
  } else {
    container.replaceChildren();
    createRoot(container).render(app);
  }
}

// A page whose script failed to load is tried again as the frame draws it (and shows the error
// page if it fails again); the frame and the Library start either way.
void preloadPage(window.location.pathname).then(start, start);
