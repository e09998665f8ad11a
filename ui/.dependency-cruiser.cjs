// One-way imports between the UI's folders, checked by `npm run imports` (part of `npm test`):
//   0 base/, settings.ts                    shared building blocks
//   1 shell/, api/, stories/                the desktop bridge door; the HTTP door and token storage;
//                                           the story grouping and its worker
//   2 store/                                the signed-in account's local store (IndexedDB)
//   3 session/                              sign-in and the signed-in user
//   4 alerts/                               the signed-in user's watched topics (read by the features)
//   5 search/                               the search across every topic: its worker and index
//   6 navigator/, topic/, pages/            features; never each other
//   7 frame/                                composes everything; nothing imports it
// A folder may import its own files and the layers below it. tests/ and e2e/ are free.
const LAYERS = ["(base/|settings\\.ts$)", "(shell|api|stories)/", "store/", "session/", "alerts/", "search/", "(navigator|topic|pages)/", "frame/"];
const UPPER = (layer) => `^(${LAYERS.slice(layer + 1).join("|")})`;

module.exports = {
  forbidden: [
    {
      name: "base-imports-only-base",
      comment: "base/ and settings.ts are the bottom layer: they import nothing else of the UI.",
      severity: "error",
      from: { path: "^(base/|settings\\.ts$)" },
      to: { path: UPPER(0) },
    },
    {
      name: "doors-import-only-base",
      comment: "shell/, api/ and stories/ import base/ and settings.ts only (not each other, nothing above).",
      severity: "error",
      from: { path: "^(shell|api|stories)/" },
      to: { path: `^((shell|api|stories)/|${UPPER(1).slice(1)})`, pathNot: "^$1/" },
    },
    {
      name: "store-imports-below",
      comment: "store/ imports base/, settings.ts, shell/ and api/ only.",
      severity: "error",
      from: { path: "^store/" },
      to: { path: UPPER(2) },
    },
    {
      name: "session-imports-below",
      comment: "session/ imports base/, settings.ts, shell/, api/ and store/ only.",
      severity: "error",
      from: { path: "^session/" },
      to: { path: UPPER(3) },
    },
    {
      name: "alerts-imports-below",
      comment: "alerts/ imports base/, settings.ts, shell/, api/, store/ and session/ only.",
      severity: "error",
      from: { path: "^alerts/" },
      to: { path: UPPER(4) },
    },
    {
      name: "search-imports-below",
      comment: "search/ imports base/, settings.ts, shell/, api/, store/, session/ and alerts/ only.",
      severity: "error",
      from: { path: "^search/" },
      to: { path: UPPER(5) },
    },
    {
      name: "features-import-below",
      comment: "navigator/, topic/ and pages/ import the layers below them, never each other.",
      severity: "error",
      from: { path: "^(navigator|topic|pages)/" },
      to: { path: "^(navigator|topic|pages)/", pathNot: "^$1/" },
    },
    {
      name: "nothing-imports-frame",
      comment: "frame/ composes the UI; only frame/ itself and the tests import it.",
      severity: "error",
      from: { pathNot: "^(frame|tests|e2e)/" },
      to: { path: "^frame/" },
    },
  ],
  options: {
    doNotFollow: { path: "node_modules" },
    exclude: { path: "^(node_modules|dist|dist-ssr|test-results|playwright-report)/" },
    tsConfig: { fileName: "tsconfig.json" },
    tsPreCompilationDeps: true,
    enhancedResolveOptions: { extensions: [".ts", ".tsx", ".js", ".mjs", ".json"] },
  },
};
