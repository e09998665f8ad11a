import { act, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { TopicTreeNode } from "../api/records";
import { announceTreeChanged } from "../base/treeChanged";
import { captureConsole, json, renderFrame, stubService } from "./frameHarness";

const folder = (id: number, name: string, children: TopicTreeNode[] = []): TopicTreeNode => ({ id, name, icon: "folder", children });
const topic = (id: number, name: string): TopicTreeNode => ({ id, name, icon: "article" });
// Topic 12 lies in folder 3 inside folder 1.
const tree = { roots: [folder(1, "Markets", [folder(3, "Central Banks", [topic(12, "Rates")])]), folder(2, "Energy", [topic(20, "Oil")]), topic(5, "Stocks")] };

afterEach(() => {
  vi.unstubAllGlobals();
  window.history.replaceState(null, "", "/");
});

const library = () => screen.getByRole("tree", { name: "Library" });
const row = (name: string) => within(library()).getByRole("treeitem", { name });

describe("the Library tree", () => {
  it("starts on a topic two folders deep with its folders expanded and its row active", async () => {
    const lines = captureConsole();
    const requests = stubService((path) => (path === "/api/tree" ? json(200, tree) : json(200, {})));
    window.history.replaceState(null, "", "/topic/12");
    renderFrame("/topic/12");
    // A generous deadline: under load the first draw waits for the session check and the fetch.
    await screen.findByText("Rates", undefined, { timeout: 10_000 });
    expect(requests.filter((r) => r.path === "/api/tree")).toHaveLength(1);
    expect(row("Markets").getAttribute("aria-expanded")).toBe("true");
    expect(row("Central Banks").getAttribute("aria-expanded")).toBe("true");
    expect(row("Energy").getAttribute("aria-expanded")).toBe("false");
    expect(row("Rates").getAttribute("aria-selected")).toBe("true");
    expect(row("Rates").getAttribute("aria-current")).toBe("page");
    expect(lines).toContain('[Sidebar] fetchTree completed: {"activeTopicId":"12","itemExists":true}');
    expect(lines).toContain('[Sidebar] Setting initialViewState: {"activeTopicId":"12","expandedItems":["3","1"]}');
    expect(lines).toContain('[Sidebar] Fetching tree... {"activeTopicId":"12"}');
  });

  it.each([
    ["/", '[Sidebar] fetchTree completed: {"itemExists":"N/A"}'],
    ["/topic/99", '[Sidebar] fetchTree completed: {"activeTopicId":"99","itemExists":false}'],
  ])("starts on %s fully collapsed", async (path, line) => {
    const lines = captureConsole();
    stubService((p) => (p === "/api/tree" ? json(200, tree) : json(200, {})));
    window.history.replaceState(null, "", path);
    renderFrame(path);
    await waitFor(() => expect(screen.getByText("Markets")).toBeTruthy());
    expect(screen.queryByText("Rates")).toBeNull();
    expect(library().querySelector("[aria-selected=true]")).toBeNull();
    expect(lines).toContain(line);
  });

  it("keeps the newest tree when two fetches answer out of order", async () => {
    const answers: Array<(tree: unknown) => void> = [];
    stubService((path) =>
      path === "/api/tree" ? new Promise<Response>((resolve) => answers.push((body) => resolve(json(200, body)))) : json(200, {}),
    );
    renderFrame("/");
    await waitFor(() => expect(answers).toHaveLength(1));
    await act(async () => answers[0](tree));
    await screen.findByText("Markets");
    act(() => announceTreeChanged());
    act(() => announceTreeChanged());
    await waitFor(() => expect(answers).toHaveLength(3));
    await act(async () => answers[2]({ roots: [topic(40, "Newest")] }));
    await screen.findByText("Newest");
    await act(async () => answers[1]({ roots: [topic(41, "Older")] }));
    expect(screen.queryByText("Older")).toBeNull();
    expect(screen.getByText("Newest")).toBeTruthy();
  });

  it("keeps the section empty after a failed first fetch and fetches again on the next route change", async () => {
    const lines = captureConsole();
    let answer = json(500, { detail: "down" });
    const requests = stubService((path) => (path === "/api/tree" ? answer : json(200, {})));
    const view = renderFrame("/");
    await waitFor(() => expect(lines).toContain("Failed to fetch tree structure: down"));
    expect(screen.queryByRole("tree")).toBeNull();
    expect(screen.getByRole("heading", { name: "Library" })).toBeTruthy();

    answer = json(200, tree);
    fireEvent.click(screen.getByRole("link", { name: "Calendar" }));
    await waitFor(() => expect(view.path()).toBe("/calendar"));
    await waitFor(() => expect(screen.getByText("Markets")).toBeTruthy());
    fireEvent.click(screen.getByRole("link", { name: "Overview" }));
    await waitFor(() => expect(view.path()).toBe("/"));
    expect(requests.filter((r) => r.path === "/api/tree")).toHaveLength(2);
    expect(lines).toContain("[Sidebar] Already loaded, skipping fetch");
  });

  it("a click on a topic opens its page; a click on a folder toggles it", async () => {
    stubService((path) => (path === "/api/tree" ? json(200, tree) : json(200, {})));
    const view = renderFrame("/");
    await waitFor(() => expect(screen.getByText("Energy")).toBeTruthy());
    fireEvent.click(screen.getByText("Energy"));
    await waitFor(() => expect(screen.getByText("Oil")).toBeTruthy());
    expect(row("Energy").getAttribute("aria-selected")).toBe("true");
    fireEvent.click(screen.getByText("Oil"));
    await waitFor(() => expect(view.path()).toBe("/topic/20"));
    await waitFor(() => expect(row("Oil").getAttribute("aria-current")).toBe("page"));
    fireEvent.click(screen.getByText("Energy"));
    await waitFor(() => expect(screen.queryByText("Oil")).toBeNull());
  });

  // Starting on "Rates" (Markets and Central Banks open): each key press, the focused row, and the
  // selected rows after it.
  it.each<[string, Array<string | [string, { shiftKey: boolean }]>, string, string[]]>([
    ["ArrowUp twice", ["ArrowUp", "ArrowUp"], "Markets", ["Rates"]],
    ["ArrowDown to the next top-level row", ["ArrowDown"], "Energy", ["Rates"]],
    ["ArrowLeft to the parent folder", ["ArrowLeft"], "Central Banks", ["Rates"]],
    // Rates, still selected, is hidden in the closed folder.
    ["ArrowLeft closes an open folder, then goes up", ["ArrowUp", "ArrowLeft", "ArrowLeft"], "Markets", []],
    ["ArrowRight opens a closed folder, then enters it", ["ArrowDown", "ArrowRight", "ArrowRight"], "Oil", ["Rates"]],
    ["Home and End", ["End"], "Stocks", ["Rates"]],
    // Oil holds an "o" too, but its folder is closed.
    ["a letter finds the first drawn row holding it", ["o"], "Stocks", ["Rates"]],
    ["a letter held by an earlier row", ["End", "k"], "Markets", ["Rates"]],
    ["Shift+ArrowUp selects the rows passed", [["ArrowUp", { shiftKey: true }], ["ArrowUp", { shiftKey: true }]], "Markets", ["Markets", "Central Banks"]],
  ])("by keyboard: %s", async (_, presses, focused, selected) => {
    stubService((path) => (path === "/api/tree" ? json(200, tree) : json(200, {})));
    window.history.replaceState(null, "", "/topic/12");
    renderFrame("/topic/12");
    await screen.findByText("Rates", undefined, { timeout: 10_000 });
    row("Rates").focus();
    for (const press of presses) {
      const [key, modifiers] = typeof press === "string" ? [press, {}] : press;
      const target = library().querySelector<HTMLElement>("[role=treeitem][data-focused]") ?? row("Rates");
      fireEvent.keyDown(target, { key, ...modifiers });
      await act(async () => {});
    }
    const titleOf = (el: Element | null) => el?.querySelector(".library-row__title")?.textContent;
    await waitFor(() => expect(titleOf(library().querySelector("[role=treeitem][data-focused]"))).toBe(focused));
    const selectedTitles = [...library().querySelectorAll("[role=treeitem][aria-selected=true]")].map(titleOf);
    expect(selectedTitles).toEqual(selected);
  });
});

describe("editing", () => {
  it.each([
    [409, { detail: '"News" already exists in this folder' }, 'Could not create the folder: "News" already exists in this folder'],
    [422, { detail: [{ loc: ["body", "name"], msg: "String too long" }] }, "Could not create the folder: String too long"],
    [500, {}, "Could not create the folder: The service answered with status 500."],
  ])("a refused folder (%i) keeps the field open and says why beside it", async (status, body, text) => {
    captureConsole();
    stubService((path, init) => (path === "/api/tree" ? json(200, tree) : init.method === "POST" ? json(status, body) : json(200, {})));
    renderFrame("/");
    await waitFor(() => expect(screen.getByText("Markets")).toBeTruthy());
    fireEvent.click(screen.getByRole("button", { name: "Create Folder" }));
    const field = () => screen.getByPlaceholderText("Folder Name...");
    fireEvent.change(field(), { target: { value: "News" } });
    await act(async () => {
      fireEvent.keyDown(field(), { key: "Enter" });
    });
    const alert = await screen.findByRole("alert");
    expect(alert.textContent).toBe(text);
    expect(field().getAttribute("aria-invalid")).toBe("true");
    expect(field().getAttribute("aria-describedby")).toBe(alert.id);
    expect((field() as HTMLInputElement).value).toBe("News");
    // Typing again clears the old reason.
    fireEvent.change(field(), { target: { value: "News 2" } });
    expect(alert.textContent).toBe("");
  });

  it("the top-level field: blanks close it without a request and come back; a name is sent as typed", async () => {
    const requests = stubService((path) => (path === "/api/tree" ? json(200, tree) : json(201, { id: 30 })));
    renderFrame("/");
    await waitFor(() => expect(screen.getByText("Markets")).toBeTruthy());
    fireEvent.click(screen.getByRole("button", { name: "Create Folder" }));
    const field = () => screen.getByPlaceholderText("Folder Name...");
    fireEvent.change(field(), { target: { value: "   " } });
    fireEvent.keyDown(field(), { key: "Enter" });
    expect(screen.queryByPlaceholderText("Folder Name...")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Create Folder" }));
    expect((field() as HTMLInputElement).value).toBe("   ");
    fireEvent.change(field(), { target: { value: " News " } });
    fireEvent.keyDown(field(), { key: "Escape" });
    fireEvent.click(screen.getByRole("button", { name: "Create Folder" }));
    expect((field() as HTMLInputElement).value).toBe(" News ");
    await act(async () => {
      fireEvent.keyDown(field(), { key: "Enter" });
    });
    await waitFor(() => expect(requests.filter((r) => r.path === "/api/tree")).toHaveLength(2));
    expect(requests.filter((r) => r.method === "POST")).toEqual([
      expect.objectContaining({ path: "/api/topics", body: { name: " News ", icon: "folder" } }),
    ]);
  });

  it("a failed deletion keeps the dialog and logs; pressing Delete again repeats the request", async () => {
    const lines = captureConsole();
    const requests = stubService((path, init) =>
      path === "/api/tree" ? json(200, tree) : init.method === "DELETE" ? json(500, { detail: "no" }) : json(200, {}),
    );
    renderFrame("/");
    await waitFor(() => expect(screen.getByText("Stocks")).toBeTruthy());
    fireEvent.click(within(row("Stocks")).getByRole("button", { name: "More actions" }));
    const menu = screen.getByRole("menu");
    expect(within(menu).queryByText("Add Subfolder")).toBeNull();
    fireEvent.click(within(menu).getByText("Delete"));
    expect(screen.queryByRole("menu")).toBeNull();
    const dialog = screen.getByRole("alertdialog", { name: "Delete Topic" });
    expect(dialog.textContent).toContain('Are you sure you want to delete "Stocks"? This action cannot be undone.');
    for (let i = 0; i < 2; i++) {
      await act(async () => {
        fireEvent.click(within(dialog).getByRole("button", { name: "Delete" }));
      });
    }
    await waitFor(() => expect(requests.filter((r) => r.method === "DELETE")).toHaveLength(2));
    expect(requests.filter((r) => r.method === "DELETE")[0].path).toBe("/api/topics/5");
    expect(screen.getByRole("alertdialog")).toBeTruthy();
    expect(lines.filter((l) => l === "Failed to delete topic: no")).toHaveLength(2);
    fireEvent.click(within(dialog).getByRole("button", { name: "Cancel" }));
    expect(screen.queryByRole("alertdialog")).toBeNull();
  });

  it("deleting a folder says what goes with it, and leaves the page of a topic inside it", async () => {
    const requests = stubService((path) => (path === "/api/tree" ? json(200, tree) : json(200, {})));
    const frame = renderFrame("/topic/12");
    await screen.findByText("Rates");
    fireEvent.click(within(row("Markets")).getByRole("button", { name: "More actions" }));
    fireEvent.click(within(screen.getByRole("menu")).getByText("Delete"));
    const dialog = screen.getByRole("alertdialog", { name: "Delete Topic" });
    expect(dialog.textContent).toContain(
      'Are you sure you want to delete "Markets"? It holds 1 topic and 1 folder, which are deleted with it. This action cannot be undone.',
    );
    await act(async () => {
      fireEvent.click(within(dialog).getByRole("button", { name: "Delete" }));
    });
    await waitFor(() => expect(frame.path()).toBe("/"));
    expect(requests.filter((r) => r.method === "DELETE").map((r) => r.path)).toEqual(["/api/topics/1"]);
  });

  it("the menu: another row's button moves it, a second click closes it, a click on a row closes it and does the row's action", async () => {
    stubService((path) => (path === "/api/tree" ? json(200, tree) : json(200, {})));
    renderFrame("/");
    await waitFor(() => expect(screen.getByText("Markets")).toBeTruthy());
    const more = (name: string) => within(row(name)).getAllByRole("button", { name: "More actions" })[0];
    fireEvent.click(more("Markets"));
    expect(within(screen.getByRole("menu")).getByText("Add Subfolder")).toBeTruthy();
    fireEvent.click(more("Stocks"));
    expect(screen.getAllByRole("menu")).toHaveLength(1);
    expect(within(screen.getByRole("menu")).queryByText("Add Subfolder")).toBeNull();
    fireEvent.click(more("Stocks"));
    expect(screen.queryByRole("menu")).toBeNull();
    fireEvent.click(more("Markets"));
    fireEvent.click(screen.getByText("Energy"));
    expect(screen.queryByRole("menu")).toBeNull();
    await waitFor(() => expect(screen.getByText("Oil")).toBeTruthy());
  });

  it("Add Subfolder expands the folder and shows the field after its children, hidden while collapsed", async () => {
    const requests = stubService((path) => (path === "/api/tree" ? json(200, tree) : json(201, { id: 31 })));
    renderFrame("/");
    await waitFor(() => expect(screen.getByText("Energy")).toBeTruthy());
    fireEvent.click(within(row("Energy")).getAllByRole("button", { name: "More actions" })[0]);
    fireEvent.click(within(screen.getByRole("menu")).getByText("Add Subfolder"));
    const field = () => screen.getByPlaceholderText("Folder Name...") as HTMLInputElement;
    expect(screen.getByText("Oil")).toBeTruthy();
    // The field stands on the line right after the folder's last child.
    const top = (element: Element) => parseFloat((element as HTMLElement).style.top);
    expect(top(field().closest(".library-tree__field")!)).toBe(top(row("Oil")) + 32);
    fireEvent.change(field(), { target: { value: "Solar" } });
    fireEvent.click(screen.getByText("Energy"));
    expect(screen.queryByPlaceholderText("Folder Name...")).toBeNull();
    fireEvent.click(screen.getByText("Energy"));
    expect(field().value).toBe("Solar");
    await act(async () => {
      fireEvent.keyDown(field(), { key: "Enter" });
    });
    await waitFor(() => expect(requests.filter((r) => r.method === "POST")).toHaveLength(1));
    expect(requests.find((r) => r.method === "POST")!.body).toEqual({ name: "Solar", icon: "folder", parent_id: 2 });
  });
});

describe("titles from the service", () => {
  it("stay text in the rows and in the tree's drag announcements", async () => {
    const title = '<img src="x" data-injected="1">';
    stubService((path) => (path === "/api/tree" ? json(200, { roots: [topic(7, title), topic(8, "Plain")] }) : json(200, {})));
    renderFrame("/");
    await waitFor(() => expect(screen.getByText(title)).toBeTruthy());
    fireEvent.click(screen.getByText(title));
    // The tree's keyboard drag (Ctrl+Shift+D) announces the dragged items by title.
    fireEvent.keyDown(row(title), { key: "D", ctrlKey: true, shiftKey: true });
    await waitFor(() => expect(document.getElementById("library-announcements")!.textContent).toContain(`Dragging items ${title}`));
    expect(document.querySelector("[data-injected]")).toBeNull();
  });
});
