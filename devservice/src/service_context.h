#pragma once
// What every group of routes works with.
#include "agent.h"
#include "options.h"
#include "store.h"
#include "update_hub.h"

namespace httplib {
class Server;
}

namespace kestrane::devservice {

struct ServiceContext {
  const Options& options;
  Store& store;
  UpdateHub& hub;
  SimulatedAgent& agent;
};

void registerApiRoutes(httplib::Server& server, ServiceContext& context);
void registerSignInRoutes(httplib::Server& server, ServiceContext& context);
// The web deployment (--ui) and the release folder (--releases); register last.
void registerWebRoutes(httplib::Server& server, ServiceContext& context);

}  // namespace kestrane::devservice
