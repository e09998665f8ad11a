// Vitest set-up shared by all unit tests.
import { cleanup } from "@testing-library/react";
import { afterEach } from "vitest";

afterEach(() => {
  cleanup();
  // Tests of build code run without a DOM (`@vitest-environment node`).
  if (typeof localStorage === "undefined") return;
  localStorage.clear();
  sessionStorage.clear();
});
