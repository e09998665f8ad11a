import { act, render, screen } from "@testing-library/react";
import { Suspense, type ReactNode } from "react";
import { MemoryRouter, useNavigate, type NavigateFunction } from "react-router";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { AppFrame } from "../frame/AppFrame";
import { PageErrorBoundary } from "../frame/ErrorPage";
import { lazyComponent } from "../frame/lazyComponent";
import { preloadPage } from "../frame/PageRoutes";
import { recordFetch } from "./fetchHarness";

// The topic page's script arrives only when the test lets it.
const topicScript = vi.hoisted(() => {
  let arrive = () => {};
  const arrived = new Promise<void>((resolve) => (arrive = resolve));
  return { arrive, arrived };
});
vi.mock("../topic/TopicPage", async () => {
  await topicScript.arrived;
  return { TopicPage: () => <h1>Topic drawn</h1> };
});

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => ((resolve = res), (reject = rej)));
  return { promise, resolve, reject };
}

beforeEach(() => {
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => vi.unstubAllGlobals());

describe("a component loaded on demand", () => {
  it("shows the fallback until its script is in, then draws without suspending on a later mount", async () => {
    const script = deferred<(props: { name: string }) => ReactNode>();
    const load = vi.fn(() => script.promise);
    const Lazy = lazyComponent(load);
    // Suspending components resume only inside an awaited act.
    const view = await act(async () =>
      render(
        <Suspense fallback={<p>loading</p>}>
          <Lazy name="first" />
        </Suspense>,
      ),
    );
    expect(screen.getByText("loading")).toBeTruthy();
    await act(async () => script.resolve(({ name }) => <p>drawn {name}</p>));
    expect(await screen.findByText("drawn first")).toBeTruthy();
    view.unmount();

    // Loaded: a new mount draws at once, also without a Suspense boundary, and loads nothing again.
    render(<Lazy name="second" />);
    expect(screen.getByText("drawn second")).toBeTruthy();
    await Lazy.preload();
    expect(load).toHaveBeenCalledTimes(1);
  });

  it("shows a failed load as the error page, and loads again when the page is next opened", async () => {
    const attempts = [deferred<() => ReactNode>(), deferred<() => ReactNode>()];
    let attempt = 0;
    const Lazy = lazyComponent(() => attempts[attempt++].promise);
    const at = (pathname: string) => (
      <PageErrorBoundary pathname={pathname}>
        <Suspense fallback={<p>loading</p>}>
          <Lazy />
        </Suspense>
      </PageErrorBoundary>
    );
    const view = await act(async () => render(at("/calendar")));
    await act(async () => attempts[0].reject(new Error("script unreachable")));
    expect((await screen.findByRole("alert")).textContent).toMatch(/^Application error/);
    // Shown, not retried in a loop.
    expect(attempt).toBe(1);

    await act(async () => view.rerender(at("/calendar?again")));
    expect(screen.getByText("loading")).toBeTruthy();
    await act(async () => attempts[1].resolve(() => <p>drawn</p>));
    expect(await screen.findByText("drawn")).toBeTruthy();
    expect(attempt).toBe(2);
  });
});

describe("a route whose page is still loading", () => {
  it("shows the page's loading state inside the frame, then the page", async () => {
    recordFetch(() => new Response("{}", { status: 200, headers: { "Content-Type": "application/json" } }));
    await preloadPage("/");
    let navigate: NavigateFunction = () => {};
    function Navigation() {
      navigate = useNavigate();
      return null;
    }
    render(
      <MemoryRouter initialEntries={["/"]}>
        <Navigation />
        <AppFrame />
      </MemoryRouter>,
    );
    await screen.findByRole("heading", { level: 1, name: "Kestrane, Focus on what matters" });
    const sidebar = screen.getByRole("complementary", { name: "Sidebar" });

    await act(async () => void navigate("/topic/5"));
    // Not a blank column: the topic page's own placeholders, under a header, with no heading yet.
    expect(await screen.findByLabelText("Loading topic")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Menu" })).toBeTruthy();
    expect(screen.queryByRole("heading", { level: 1 })).toBeNull();

    await act(async () => topicScript.arrive());
    expect(await screen.findByRole("heading", { level: 1, name: "Topic drawn" })).toBeTruthy();
    expect(screen.queryByLabelText("Loading topic")).toBeNull();
    expect(screen.getByRole("complementary", { name: "Sidebar" })).toBe(sidebar);
  });
});
