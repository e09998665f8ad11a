// Every emoji that the UI's own code writes (the agent log's markers, the read mark). The build
// cuts a colour emoji font down to exactly these, so that they draw without an emoji font on the
// machine; an emoji added to the code must be listed here (a unit test checks the sources).
export const UI_EMOJI = ["✅", "✨", "💭", "📋", "🔄", "🔧"] as const;
