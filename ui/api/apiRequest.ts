import { noteOutcome } from "./serviceReach";
import { clearStoredSignIn, readStoredToken } from "./tokenStorage";

/** The failure of a service request answered with a status outside 200-299. */
export class ApiError extends Error {
  readonly status: number;
  readonly data: unknown;

  constructor(status: number, data: unknown) {
    super(detailText(data) ?? "Request failed");
    this.name = "ApiError";
    this.status = status;
    this.data = data;
  }
}

function detailText(data: unknown): string | null {
  if (data === null || typeof data !== "object" || Array.isArray(data)) return null;
  const detail = (data as Record<string, unknown>).detail;
  if (detail === undefined || detail === null || detail === "") return null;
  if (typeof detail === "string") return detail;
  if (Array.isArray(detail) && detail.length === 0) return null;
  return JSON.stringify(detail);
}

/**
 * The service's own words for a failure, for a message to the user: the `detail` of its error
 * body (the `msg` texts of a list of validation errors), or null when it gave none.
 */
export function errorDetail(error: unknown): string | null {
  if (!(error instanceof ApiError) || error.data === null || typeof error.data !== "object") return null;
  const detail = (error.data as Record<string, unknown>).detail;
  if (Array.isArray(detail)) {
    const messages = detail
      .map((entry) => (entry !== null && typeof entry === "object" ? (entry as Record<string, unknown>).msg : entry))
      .filter((msg): msg is string => typeof msg === "string" && msg !== "");
    if (messages.length > 0) return messages.join("; ");
  }
  return detailText(error.data);
}

/** The JSON text of a body, members without a value (undefined or null) left out. */
function bodyText(body: object): string {
  const members = Object.entries(body).filter(([, value]) => value !== undefined && value !== null);
  return JSON.stringify(Object.fromEntries(members));
}

export type HttpMethod = "GET" | "POST" | "PATCH" | "DELETE";

/**
 * Sends one request to the service under the page's origin, with the stored bearer token.
 * Members of `body` without a value are left out of the JSON text, never sent as null.
 */
export async function apiRequest<T>(path: string, method: HttpMethod = "GET", body?: object): Promise<T> {
  const token = readStoredToken();
  const headers: Record<string, string> = { "Content-Type": "application/json" };
  if (token) headers.Authorization = `Bearer ${token}`;

  let response: Response;
  try {
    response = await fetch(path, {
      method,
      headers,
      body: body === undefined ? undefined : bodyText(body),
    });
  } catch (error) {
    noteOutcome(error);
    throw error;
  }
  noteOutcome(response);

  if (!response.ok) {
    // A 401 ends the sign-in the request was sent with; one stored while it was under way
    // (a sign-in that finished meanwhile) is not the one refused and stays.
    if (response.status === 401 && readStoredToken() === token) {
      clearStoredSignIn();
      window.dispatchEvent(new Event("auth:unauthorized"));
    }
    let data: unknown = {};
    try {
      data = await response.json();
    } catch {
      data = {};
    }
    throw new ApiError(response.status, data);
  }

  const text = await response.text();
  if (text === "") return {} as T;
  return JSON.parse(text) as T;
}
