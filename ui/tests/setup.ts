// Vitest set-up shared by all unit tests.
export {};
