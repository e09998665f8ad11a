#pragma once
#include <cstdint>

namespace kestrane::devservice {

struct Store;
class SimulatedAgent;

// On the first start with --demo: two accounts, the first with a full tree whose topics have
// been researched (feeds, summaries, search progress, conversations, calendar events), the
// second with a small tree of its own.
void seedDemo(Store& store, SimulatedAgent& agent, int64_t now);

}  // namespace kestrane::devservice
