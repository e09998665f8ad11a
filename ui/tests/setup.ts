// Vitest set-up shared by all unit tests.
import { cleanup, configure } from "@testing-library/react";
import { afterEach } from "vitest";

// waitFor and findBy wait as long as a busy machine needs (the library's default is 1 s); a test
// that passes returns as soon as its condition holds.
configure({ asyncUtilTimeout: 15_000 });

afterEach(() => {
  cleanup();
  // Tests of build code run without a DOM (`@vitest-environment node`).
  if (typeof localStorage === "undefined") return;
  localStorage.clear();
  sessionStorage.clear();
});
