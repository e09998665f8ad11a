// What every end-to-end test stands on: a reference service of its own (web deployment of ui/dist,
// in-memory database, a free port), a console check, an accessibility check, a signed-in account
// without clicking through the page, and a stand-in for the desktop shell's bridge.
import { spawn, type ChildProcess } from "node:child_process";
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import AxeBuilder from "@axe-core/playwright";
import { test as base, expect, type APIRequestContext, type Page } from "@playwright/test";

const uiDist = resolve(dirname(fileURLToPath(import.meta.url)), "../dist");

export interface ServiceOptions {
  /** Seed the two demo accounts (Avery Lindqvist, Jonah Okafor). */
  demo?: boolean;
  /** Pause between two steps of the simulated agent; 0 runs it as fast as possible. */
  agentStepMs?: number;
  /** An update stream with nothing to say ends with "no_update" after this many seconds. */
  idleStreamS?: number;
  /** Any further command-line arguments. */
  args?: string[];
}

export interface RunningService {
  url: string;
  stop: () => Promise<void>;
}

/** Starts the reference service on a free port (the service picks it) and waits for its first line. */
export async function startService(options: ServiceOptions = {}): Promise<RunningService> {
  const binary = process.env.KESTRANE_DEVSERVICE;
  if (!binary) throw new Error("KESTRANE_DEVSERVICE is not set");
  const args = ["--listen", "127.0.0.1:0", "--db", ":memory:", "--ui", uiDist];
  args.push("--agent-step-ms", String(options.agentStepMs ?? 0));
  if (options.idleStreamS !== undefined) args.push("--idle-stream-s", String(options.idleStreamS));
  if (options.demo) args.push("--demo");
  args.push(...(options.args ?? []));
  const child: ChildProcess = spawn(binary, args, { stdio: ["ignore", "pipe", "inherit"] });
  const exited = new Promise<void>((done) => child.once("exit", () => done()));
  const url = await new Promise<string>((resolveUrl, reject) => {
    let buffered = "";
    const timer = setTimeout(() => reject(new Error("the reference service did not start within 10 s")), 10_000);
    child.once("exit", (code) => reject(new Error(`the reference service exited with status ${code}`)));
    child.stdout!.on("data", (chunk: Buffer) => {
      buffered += chunk.toString();
      const match = /^kestrane-devservice listening on (http:\/\/127\.0\.0\.1:\d+)\n/.exec(buffered);
      if (match) {
        clearTimeout(timer);
        resolveUrl(match[1]);
      }
    });
  });
  child.stdout!.resume();
  return {
    url,
    stop: async () => {
      if (child.exitCode === null && child.signalCode === null) child.kill("SIGTERM");
      await exited;
    },
  };
}

/** The accounts that `--demo` seeds. */
export const DEMO_ACCOUNTS = {
  avery: { name: "Avery Lindqvist", email: "avery.lindqvist@example.com" },
  jonah: { name: "Jonah Okafor", email: "jonah.okafor@example.com" },
} as const;

export interface SignedIn {
  token: string;
  user: { id: number; name: string; email: string; [member: string]: unknown };
}

export interface SignInOptions {
  /** Sign in as a seeded demo account (the service must run with `demo: true`). */
  demo?: keyof typeof DEMO_ACCOUNTS;
  /** Name and e-mail of the fresh account; made up when absent. */
  name?: string;
  email?: string;
}

let accountNumber = 0;

/**
 * Signs an account in at the service the way the stand-in consent page would (its form, then the
 * code exchange), without a browser page. Returns the token and the user record.
 */
export async function signInAccount(request: APIRequestContext, serviceUrl: string, options: SignInOptions = {}): Promise<SignedIn> {
  const redirectUri = `${serviceUrl}/auth/callback`;
  const authorization = {
    client_id: "kestrane-dev",
    redirect_uri: redirectUri,
    response_type: "code",
    scope: "openid email profile",
    state: "e2e",
  };
  let form: Record<string, string>;
  // Every form of the consent page carries the token it was issued with.
  const consent = await request.get(`${serviceUrl}/o/oauth2/v2/auth?${new URLSearchParams(authorization)}`);
  const html = await consent.text();
  const formToken = /name="form_token" value="([^"]+)"/.exec(html)?.[1];
  if (!formToken) throw new Error("the consent page carries no form token");
  if (options.demo) {
    const { email } = DEMO_ACCOUNTS[options.demo];
    const escaped = email.replace(/[.]/g, "\\.");
    const match = new RegExp(`name="user_id" value="(\\d+)">(?:(?!</form>).)*?${escaped}`).exec(html);
    if (!match) throw new Error(`the demo account ${email} is not on the consent page (is the service started with demo: true?)`);
    form = { ...authorization, action: "choose", user_id: match[1] };
  } else {
    accountNumber += 1;
    const unique = `${process.pid}-${Date.now()}-${accountNumber}`;
    form = {
      ...authorization,
      action: "add",
      name: options.name ?? `Test User ${accountNumber}`,
      email: options.email ?? `user-${unique}@example.com`,
    };
  }
  const chosen = await request.post(`${serviceUrl}/o/oauth2/v2/auth`, { form: { ...form, form_token: formToken }, maxRedirects: 0 });
  const location = chosen.headers().location;
  if (chosen.status() !== 302 || !location) throw new Error(`the consent form answered ${chosen.status()}: ${await chosen.text()}`);
  const code = new URL(location).searchParams.get("code");
  if (!code) throw new Error(`the consent form returned no code: ${location}`);
  const exchange = await request.post(`${serviceUrl}/api/auth/google`, { data: { code, redirect_uri: redirectUri } });
  if (!exchange.ok()) throw new Error(`the code exchange answered ${exchange.status()}`);
  const { access_token, user } = (await exchange.json()) as { access_token: string; user: SignedIn["user"] };
  return { token: access_token, user };
}

/** Puts another sign-in into the local storage of the page as it is now: its next load is signed in. */
export async function switchStoredSignIn(page: Page, signedIn: SignedIn): Promise<void> {
  await page.evaluate(({ token, user }) => {
    localStorage.setItem("token", token);
    localStorage.setItem("user", JSON.stringify(user));
  }, signedIn);
}

/**
 * Puts a sign-in into the page's local storage before any document of the origin loads. It is
 * written once per tab (a session storage mark), so that a logout followed by a reload stays
 * signed out.
 */
export async function storeSignInBeforeLoad(page: Page, signedIn: SignedIn): Promise<void> {
  await page.addInitScript(({ token, user }) => {
    if (sessionStorage.getItem("kestrane.e2e.signInStored")) return;
    sessionStorage.setItem("kestrane.e2e.signInStored", "1");
    localStorage.setItem("token", token);
    localStorage.setItem("user", JSON.stringify(user));
  }, signedIn);
}

/**
 * Console lines of a page, and the check that runs after each test: every error (console error
 * or uncaught exception) must match one line the test expects, and every expected line must occur.
 */
export class ConsoleWatch {
  /** Every console line, any level, in order. */
  readonly lines: string[] = [];
  /** Console errors and uncaught exceptions, in order. */
  readonly errors: string[] = [];
  private expected: Array<string | RegExp> = [];

  constructor(page: Page) {
    page.on("console", (message) => {
      this.lines.push(message.text());
      if (message.type() === "error") this.errors.push(message.text());
    });
    page.on("pageerror", (error) => this.errors.push(error.message));
  }

  /** Declares error lines this test expects: a text is the whole line, a RegExp matches it. */
  expectErrors(...lines: Array<string | RegExp>): void {
    this.expected.push(...lines);
  }

  /** Gives expected lines that have not come yet a few seconds (a background load may log after the test's last step). */
  async check(): Promise<void> {
    const matches = (line: string, want: string | RegExp) => (typeof want === "string" ? line === want : want.test(line));
    const pending = () => this.expected.some((want) => !this.errors.some((line) => matches(line, want)));
    for (const deadline = Date.now() + 5000; pending() && Date.now() < deadline; ) await new Promise((done) => setTimeout(done, 100));
    const unexpected = this.errors.filter((line) => !this.expected.some((want) => matches(line, want)));
    const missing = this.expected.filter((want) => !this.errors.some((line) => matches(line, want)));
    expect({ unexpected, missing }, "console errors against the expected lines").toEqual({ unexpected: [], missing: [] });
  }
}

/**
 * The error lines of a load while signed out: the sidebar's tree fetch is refused (401) and logged.
 * Declare them with `consoleWatch.expectErrors(...SIGNED_OUT_TREE_FETCH)`.
 */
export const SIGNED_OUT_TREE_FETCH = [
  /^Failed to load resource: the server responded with a status of 401 \(Unauthorized\)$/,
  /^Failed to fetch tree structure: /,
];

/** Runs axe-core on the page as it is now (WCAG 2.0, 2.1 and 2.2, A and AA). */
export async function expectAccessible(page: Page, options: { include?: string; exclude?: string } = {}): Promise<void> {
  let builder = new AxeBuilder({ page }).withTags(["wcag2a", "wcag2aa", "wcag21a", "wcag21aa", "wcag22aa"]);
  if (options.include) builder = builder.include(options.include);
  if (options.exclude) builder = builder.exclude(options.exclude);
  const { violations } = await builder.analyze();
  const found = violations.map((v) => ({ rule: v.id, impact: v.impact, nodes: v.nodes.map((n) => n.target.join(" ")) }));
  expect(found, `accessibility violations at ${page.url()}`).toEqual([]);
}

export interface StandInShell {
  /** URLs the UI asked the shell to open in the system browser, in order. */
  opened: () => Promise<string[]>;
  /** The zoom levels the UI set, in order. */
  zoomLevels: () => Promise<number[]>;
  /** The window themes ("light", "dark") the UI asked for, in order. */
  windowThemes: () => Promise<string[]>;
  /** Waits until the UI has asked to open a URL, and gives the n-th (0 by default). */
  nextOpened: (index?: number) => Promise<string>;
  /** Delivers an event to the page's listeners, as the shell does (e.g. "deep-link://new-url"). */
  emit: (event: string, payload: unknown) => Promise<void>;
}

interface PageStandIn {
  opened: string[];
  zoom: number[];
  themes: string[];
  emit: (event: string, payload: unknown) => void;
}

/**
 * Makes the page believe that it runs in the desktop window: `window.isKestrane` and a bridge that
 * answers "plugin:event|listen", "plugin:event|unlisten", "plugin:opener|open_url" and
 * "plugin:webview|set_zoom" and "plugin:window|set_theme" (recorded), and refuses every other
 * command, plus any commands given here.
 */
export async function installStandInShell(page: Page, answers: Record<string, unknown> = {}): Promise<StandInShell> {
  await page.addInitScript((fixed: Record<string, unknown>) => {
    const callbacks = new Map<number, (value: unknown) => void>();
    const listeners: Array<{ event: string; handler: number }> = [];
    let nextId = 1;
    const shell = {
      opened: [] as string[],
      zoom: [] as number[],
      themes: [] as string[],
      emit(event: string, payload: unknown) {
        for (const l of listeners) if (l.event === event) callbacks.get(l.handler)?.({ event, id: 1, payload });
      },
    };
    Object.assign(window, {
      isKestrane: true,
      standInShell: shell,
      __KESTRANE_INTERNALS__: {
        async invoke(cmd: string, args: Record<string, unknown> = {}) {
          if (cmd === "plugin:event|listen") {
            listeners.push(args as { event: string; handler: number });
            return listeners.length;
          }
          if (cmd === "plugin:event|unlisten") return null;
          if (cmd === "plugin:opener|open_url") {
            shell.opened.push(args.url as string);
            return null;
          }
          if (cmd === "plugin:webview|set_zoom") {
            shell.zoom.push(args.level as number);
            return null;
          }
          if (cmd === "plugin:window|set_theme") {
            shell.themes.push(args.theme as string);
            return null;
          }
          if (cmd in fixed) return fixed[cmd];
          throw `${cmd} not allowed`;
        },
        transformCallback(fn: (value: unknown) => void) {
          callbacks.set(nextId, fn);
          return nextId++;
        },
        unregisterCallback(id: number) {
          callbacks.delete(id);
        },
      },
      __KESTRANE_EVENT_INTERNALS__: { unregisterListener() {} },
    });
  }, answers);
  return {
    opened: () => page.evaluate(() => (window as unknown as { standInShell: PageStandIn }).standInShell.opened),
    zoomLevels: () => page.evaluate(() => (window as unknown as { standInShell: PageStandIn }).standInShell.zoom),
    windowThemes: () => page.evaluate(() => (window as unknown as { standInShell: PageStandIn }).standInShell.themes),
    nextOpened: async (index = 0) => {
      const handle = await page.waitForFunction(
        (i) => (window as unknown as { standInShell: PageStandIn }).standInShell.opened[i],
        index,
      );
      return (await handle.jsonValue()) as string;
    },
    emit: (event, payload) =>
      page.evaluate(([e, p]) => (window as unknown as { standInShell: PageStandIn }).standInShell.emit(e as string, p), [event, payload] as const),
  };
}

interface Fixtures {
  /** Options of this test's reference service; set them with `test.use({ serviceOptions: {...} })`. */
  serviceOptions: ServiceOptions;
  /** This test's own reference service. */
  service: RunningService;
  serviceUrl: string;
  /** The console of `page`, checked against the expected error lines after the test. */
  consoleWatch: ConsoleWatch;
  /** Signs a fresh account (or a demo account) in; the next document `page` loads is signed in. */
  signIn: (options?: SignInOptions) => Promise<SignedIn>;
  /** The desktop shell's bridge, stood in; install it before the first `page.goto`. */
  standInShell: () => Promise<StandInShell>;
}

export const test = base.extend<Fixtures>({
  serviceOptions: [{}, { option: true }],
  service: async ({ serviceOptions }, use) => {
    const service = await startService(serviceOptions);
    await use(service);
    await service.stop();
  },
  serviceUrl: async ({ service }, use) => use(service.url),
  baseURL: async ({ service }, use) => use(service.url),
  consoleWatch: [
    async ({ page }, use) => {
      const watch = new ConsoleWatch(page);
      await use(watch);
      await watch.check();
    },
    { auto: true },
  ],
  signIn: async ({ page, request, serviceUrl }, use) => {
    await use(async (options) => {
      const signedIn = await signInAccount(request, serviceUrl, options);
      await storeSignInBeforeLoad(page, signedIn);
      return signedIn;
    });
  },
  standInShell: async ({ page }, use) => {
    await use(() => installStandInShell(page));
  },
});

export { expect };
