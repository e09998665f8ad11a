import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { MemoryRouter } from "react-router";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { PageHeader } from "../base/PageHeader";
import { usePageRouter, type PageRouter } from "../base/pageRouter";
import { withoutDocumentName } from "../base/routeTable";
import { useUI } from "../base/UIProvider";
import { json, renderFrame, stubService } from "./frameHarness";

beforeEach(() => {
  stubService(() => json(200, {}));
  document.title = "";
});
afterEach(() => {
  vi.unstubAllGlobals();
  window.history.replaceState(null, "", "/");
});

describe("routes", () => {
  it.each([
    ["/", "Kestrane - AI News Agent", true],
    ["/topic/17", "Kestrane - AI News Agent", true],
    ["/calendar", "Calendar - Kestrane", true],
    ["/download", "Download Kestrane App", true],
    ["/help", "", true], // on a narrow window only (the style sheet hides it on a wide one)
    ["/auth/callback", "", false],
    ["/no/such/page", "404: This page could not be found", false],
  ])("%s has the title %j and a header: %s", async (path, title, hasHeader) => {
    renderFrame(path);
    await waitFor(() => expect(document.title).toBe(title));
    expect(screen.queryByRole("button", { name: "Menu" }) !== null).toBe(hasHeader);
    expect(screen.getByRole("complementary", { name: "Sidebar" })).toBeTruthy();
  });

  it("draws the router's not-found page for a path without a route", () => {
    renderFrame("/topics");
    expect(screen.getByRole("heading", { name: "404" })).toBeTruthy();
    expect(screen.getByText("This page could not be found.")).toBeTruthy();
  });

  it("keeps the frame and moves to the help page from the header", async () => {
    const frame = renderFrame("/calendar");
    const sidebar = screen.getByRole("complementary", { name: "Sidebar" });
    fireEvent.click(screen.getByRole("button", { name: "Help Center" }));
    await waitFor(() => expect(frame.path()).toBe("/help"));
    expect(screen.getByRole("complementary", { name: "Sidebar" })).toBe(sidebar);
  });

  it("restores a deep location that the host answered with the home document", async () => {
    window.history.replaceState(null, "", "/topic/17?view=feed");
    const view = renderFrame("/");
    await waitFor(() => expect(view.path()).toBe("/topic/17?view=feed"));
    // The topic page's header: loading, or failed without a sign-in.
    expect(screen.getByRole("navigation", { name: "Breadcrumb" }).textContent).toMatch(/^(Loading\.\.\.|Error)$/);
  });
});

describe("document file locations", () => {
  it.each([
    ["/index.html", "/"],
    ["/help.html", "/help"],
    ["/auth/callback.html", "/auth/callback"],
    ["/topic/17", "/topic/17"],
    ["/", "/"],
    ["/reindex.html", "/reindex"],
  ])("%s shows the route %s", (pathname, expected) => {
    expect(withoutDocumentName(pathname)).toBe(expected);
  });
});

describe("page router", () => {
  it("gives the route pattern, id, query and path once ready", async () => {
    let router!: PageRouter;
    function Probe() {
      router = usePageRouter();
      return null;
    }
    const { PageRouterReadiness } = await import("../base/pageRouter");
    render(
      <MemoryRouter initialEntries={["/topic/42?tab=chat"]}>
        <PageRouterReadiness>
          <Probe />
        </PageRouterReadiness>
      </MemoryRouter>,
    );
    await waitFor(() => expect(router.isReady).toBe(true));
    expect(router).toMatchObject({ route: "/topic/[id]", query: { id: "42", tab: "chat" }, asPath: "/topic/42?tab=chat" });
    act(() => router.push("/topic/..%2Ftree"));
    expect(router.query.id).toBe("..%2Ftree");
    act(() => router.push("/calendar"));
    expect(router).toMatchObject({ route: "/calendar", asPath: "/calendar", query: {} });
  });
});

describe("narrow window", () => {
  it("the menu button opens the overlay backdrop; a click on it closes it", () => {
    renderFrame("/");
    expect(screen.queryByTestId("sidebar-backdrop")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Menu" }));
    expect(screen.getByRole("complementary", { name: "Sidebar" }).className).toContain("sidebar--open");
    fireEvent.click(screen.getByTestId("sidebar-backdrop"));
    expect(screen.queryByTestId("sidebar-backdrop")).toBeNull();
    expect(screen.getByRole("complementary", { name: "Sidebar" }).className).not.toContain("sidebar--open");
  });

  it("useUI outside its provider fails with its message", () => {
    function Probe() {
      useUI();
      return null;
    }
    vi.spyOn(console, "error").mockImplementation(() => {});
    expect(() => render(<Probe />)).toThrow("useUI must be used within a UIProvider");
  });
});

describe("page header", () => {
  const renderHeader = (props: Parameters<typeof PageHeader>[0]) =>
    render(
      <MemoryRouter>
        <PageHeader {...props} />
      </MemoryRouter>,
    );

  it("shows the trail with the last item current and a centred title", () => {
    const { container } = renderHeader({ breadcrumbs: ["Markets", "Chips", "Nvidia"] });
    expect(container.querySelector(".breadcrumbs__current")?.textContent).toBe("Nvidia");
    expect([...container.querySelectorAll(".breadcrumbs__item")].map((e) => e.textContent)).toEqual(["Markets", "Chips"]);
    expect(container.querySelectorAll(".breadcrumbs__separator")).toHaveLength(2);
    expect(container.querySelector(".page-header__title")?.textContent).toBe("Nvidia");
  });

  it("with an empty trail shows neither trail nor centred title", () => {
    const { container } = renderHeader({ breadcrumbs: [] });
    expect(container.querySelector(".breadcrumbs")?.childElementCount).toBe(0);
    expect(container.querySelector(".page-header__title")).toBeNull();
  });

  it("shows share and star only when asked, and they do nothing", () => {
    const menu = vi.fn();
    renderHeader({ showShare: true, onMenuClick: menu });
    fireEvent.click(screen.getByRole("button", { name: "Share" }));
    fireEvent.click(screen.getByRole("button", { name: "Star" }));
    expect(menu).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole("button", { name: "Menu" }));
    expect(menu).toHaveBeenCalledTimes(1);
  });

  it("hides share and star and keeps an empty place without breadcrumbs", () => {
    const { container } = renderHeader({ showShare: false, showBreadcrumbs: false, breadcrumbs: ["X"] });
    expect(screen.queryByRole("button", { name: "Share" })).toBeNull();
    expect(screen.queryByRole("button", { name: "Star" })).toBeNull();
    expect(container.querySelector(".page-header__title")).toBeNull();
    expect(container.querySelector(".breadcrumbs")?.textContent).toBe("");
  });
});
