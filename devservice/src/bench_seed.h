#pragma once
#include <cstdint>

namespace kestrane::devservice {

struct Store;

// On the first start with --bench-account TOPICSxITEMS: the account "Bench User"
// (bench@example.com) with `topics` topics in folders of 100 (the first five at the top level),
// each scanned once with `items` feed items of its own, newest first, ten minutes apart. Written
// in one transaction; no agent runs, so that the service is idle once it listens.
void seedBenchAccount(Store& store, int topics, int items, int64_t now);

}  // namespace kestrane::devservice
