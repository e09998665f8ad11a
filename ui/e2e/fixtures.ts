// Starts the reference service (web deployment of ui/dist) once per worker, on a free port.
import { spawn, type ChildProcess } from "node:child_process";
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { test as base, expect, type Page } from "@playwright/test";

const uiDist = resolve(dirname(fileURLToPath(import.meta.url)), "../dist");

async function startService(): Promise<{ process: ChildProcess; url: string }> {
  const binary = process.env.KESTRANE_DEVSERVICE;
  if (!binary) throw new Error("KESTRANE_DEVSERVICE is not set");
  const child = spawn(binary, ["--listen", "127.0.0.1:0", "--db", ":memory:", "--ui", uiDist, "--agent-step-ms", "0"], {
    stdio: ["ignore", "pipe", "inherit"],
  });
  const url = await new Promise<string>((resolveUrl, reject) => {
    let buffered = "";
    const timer = setTimeout(() => reject(new Error("the reference service did not start within 10 s")), 10_000);
    child.once("exit", (code) => reject(new Error(`the reference service exited with status ${code}`)));
    child.stdout!.on("data", (chunk: Buffer) => {
      buffered += chunk.toString();
      const line = buffered.split("\n")[0];
      const match = /^kestrane-devservice listening on (http:\/\/127\.0\.0\.1:\d+)/.exec(line);
      if (match && buffered.includes("\n")) {
        clearTimeout(timer);
        resolveUrl(match[1]);
      }
    });
  });
  child.stdout!.resume();
  return { process: child, url };
}

/** Console errors and page errors of a page, for the check that nothing went wrong. */
export function collectErrors(page: Page): string[] {
  const errors: string[] = [];
  page.on("console", (message) => {
    if (message.type() === "error") errors.push(message.text());
  });
  page.on("pageerror", (error) => errors.push(error.message));
  return errors;
}

export const test = base.extend<{ serviceUrl: string }, { service: { url: string } }>({
  service: [
    // eslint-disable-next-line no-empty-pattern
    async ({}, use) => {
      const service = await startService();
      await use({ url: service.url });
      service.process.kill("SIGTERM");
    },
    { scope: "worker" },
  ],
  serviceUrl: async ({ service }, use) => use(service.url),
  baseURL: async ({ service }, use) => use(service.url),
});

export { expect };
