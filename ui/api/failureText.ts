// A failed service request in words for the user: what the service said, or that it could not
// be reached.
import { ApiError, errorDetail } from "./apiRequest";
import { GATEWAY_STATUSES } from "./serviceReach";

export const UNREACHABLE_TEXT = "The service could not be reached.";

/**
 * Whether the request never got an answer from the service: the network failed, or a gateway
 * (the desktop window's forwarder among them) answered that the service did not.
 */
export function isUnreachable(error: unknown): boolean {
  return !(error instanceof ApiError) || GATEWAY_STATUSES.has(error.status);
}

/** The service's `detail` as it gave it, else what kind of failure it was. */
export function failureText(error: unknown): string {
  const detail = errorDetail(error);
  if (detail !== null) return detail;
  if (isUnreachable(error)) return UNREACHABLE_TEXT;
  return `The service answered with status ${(error as ApiError).status}.`;
}
