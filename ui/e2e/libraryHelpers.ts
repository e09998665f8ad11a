// What the Library's end-to-end tests share: a client of the reference service's tree and the
// tree's rows in the page.
import type { APIRequestContext, Page } from "@playwright/test";
import { expect } from "./fixtures";

interface Node {
  id: number;
  name: string;
  icon: string;
  children?: Node[];
}

/** The service's tree as nested [name, children] pairs, for comparing with what a change did. */
function shape(nodes: Node[] = []): unknown[] {
  return nodes.map((node) => (node.icon === "folder" ? [node.name, shape(node.children)] : node.name));
}

export function client(request: APIRequestContext, serviceUrl: string, token: string) {
  const headers = { Authorization: `Bearer ${token}` };
  return {
    create: async (name: string, icon: string, parentId?: number): Promise<number> => {
      const answer = await request.post(`${serviceUrl}/api/topics`, { headers, data: { name, icon, parent_id: parentId } });
      expect(answer.ok()).toBe(true);
      return ((await answer.json()) as { id: number }).id;
    },
    tree: async (): Promise<unknown[]> => {
      const answer = await request.get(`${serviceUrl}/api/tree`, { headers });
      return shape(((await answer.json()) as { roots?: Node[] }).roots);
    },
  };
}

export const library = (page: Page) => page.getByRole("tree", { name: "Library" });
export const row = (page: Page, name: string) => library(page).getByRole("treeitem", { name, exact: true });
