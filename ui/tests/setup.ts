// Vitest set-up shared by all unit tests. Tests without a DOM (`@vitest-environment node`) skip
// Testing Library and the storage clean-up.
import { afterEach } from "vitest";
import { resetServiceReach } from "../api/serviceReach";
import { openAccountStore } from "../store/localStore";

// A probe left waiting by one test must not ask the next test's service, nor its store be open.
afterEach(async () => {
  resetServiceReach();
  await openAccountStore(null);
});

if (typeof document !== "undefined") {
  const { cleanup, configure } = await import("@testing-library/react");
  // waitFor and findBy wait as long as a busy machine needs (the library's default is 1 s); a test
  // that passes returns as soon as its condition holds.
  configure({ asyncUtilTimeout: 15_000 });
  afterEach(() => {
    cleanup();
    localStorage.clear();
    sessionStorage.clear();
  });
}
