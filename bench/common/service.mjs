// The reference service (kestrane-devservice) for the benchmarks that measure the client against
// it: started on a free loopback port with a database of its own (the benchmarks' account seeded
// with --bench-account), and the sign-in at its stand-in consent page. Imported by the
// benchmarks; not a benchmark of its own (it has no `run`).
import { spawn } from "node:child_process";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { dist } from "./uiBench.mjs";

/** The account that --bench-account seeds. */
export const BENCH_EMAIL = "bench@example.com";

/** The service binary of the build folder `build`; exits with a line naming `bench` when missing. */
export function serviceBinary(build, bench) {
  const binary = join(build, "devservice/kestrane-devservice");
  if (!existsSync(binary)) {
    console.error(`${bench}: ${binary} is missing; run make build`);
    process.exit(1);
  }
  return binary;
}

/**
 * Starts the service with the web deployment of ui/dist and a database of its own; with
 * `benchAccount` ("TOPICSxITEMS") it seeds the benchmarks' account. Resolves with
 * { origin, port, stop } once it listens.
 */
export async function startService(binary, { benchAccount, args = [] } = {}) {
  const folder = mkdtempSync(join(tmpdir(), "kestrane-bench-service-"));
  const command = ["--listen", "127.0.0.1:0", "--db", join(folder, "service.sqlite3"), "--ui", dist, ...args];
  if (benchAccount) command.push("--bench-account", benchAccount);
  const child = spawn(binary, command, { stdio: ["ignore", "pipe", "inherit"] });
  const exited = new Promise((done) => child.once("exit", done));
  try {
    const origin = await new Promise((resolve, reject) => {
      let buffered = "";
      const timer = setTimeout(() => reject(new Error("the reference service did not start within 60 s")), 60_000);
      child.once("exit", (code) => reject(new Error(`the reference service exited with status ${code}`)));
      child.stdout.on("data", (chunk) => {
        buffered += chunk;
        const match = /^kestrane-devservice listening on (http:\/\/127\.0\.0\.1:\d+)\n/.exec(buffered);
        if (match) {
          clearTimeout(timer);
          resolve(match[1]);
        }
      });
    });
    child.stdout.resume();
    return {
      origin,
      port: Number(new URL(origin).port),
      stop: async () => {
        if (child.exitCode === null && child.signalCode === null) child.kill("SIGTERM");
        await exited;
        rmSync(folder, { recursive: true, force: true });
      },
    };
  } catch (error) {
    child.kill("SIGKILL");
    rmSync(folder, { recursive: true, force: true });
    throw error;
  }
}

/**
 * Signs the account with `email` in at the service as its consent page does for a browser (the
 * page's form, then the code exchange), without a page. Resolves with { token, user }.
 */
export async function signIn(origin, email = BENCH_EMAIL) {
  const redirectUri = `${origin}/auth/callback`;
  const authorization = { client_id: "kestrane-dev", redirect_uri: redirectUri, response_type: "code", scope: "openid email profile", state: "bench" };
  const consent = await fetch(`${origin}/o/oauth2/v2/auth?${new URLSearchParams(authorization)}`);
  const html = await consent.text();
  const formToken = /name="form_token" value="([^"]+)"/.exec(html)?.[1];
  const escaped = email.replace(/[.]/g, "\\.");
  const userId = new RegExp(`name="user_id" value="(\\d+)">(?:(?!</form>).)*?${escaped}`, "s").exec(html)?.[1];
  if (!formToken || !userId) throw new Error(`the consent page offers no account ${email}`);
  const chosen = await fetch(`${origin}/o/oauth2/v2/auth`, {
    method: "POST",
    headers: { "Content-Type": "application/x-www-form-urlencoded", Origin: origin },
    body: new URLSearchParams({ ...authorization, action: "choose", user_id: userId, form_token: formToken }),
    redirect: "manual",
  });
  const code = new URL(chosen.headers.get("location") ?? "", origin).searchParams.get("code");
  if (!code) throw new Error(`the consent form answered ${chosen.status} without a code`);
  const exchange = await fetch(`${origin}/api/auth/google`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ code, redirect_uri: redirectUri }),
  });
  if (!exchange.ok) throw new Error(`the code exchange answered ${exchange.status}`);
  const { access_token: token, user } = await exchange.json();
  return { token, user };
}
