#pragma once
// The whole service: storage, the agent, the update streams and the HTTP server around them.
#include <expected>
#include <memory>
#include <string>

#include "options.h"

namespace httplib {
class Server;
}

namespace kestrane::devservice {

struct Store;
class UpdateHub;
class SimulatedAgent;
class Rescans;
struct ServiceContext;

class DevService {
 public:
  // Opens (and migrates) the database, seeds the demo accounts when asked, resumes runs.
  // Throws when the database cannot be opened.
  explicit DevService(Options options);
  ~DevService();
  DevService(const DevService&) = delete;
  DevService& operator=(const DevService&) = delete;

  // Opens the listening socket; the answer is the port (useful with port 0).
  std::expected<int, std::string> bind();
  // Serves until stop(); call after bind().
  void serve();
  void stop();

  Store& store() { return *store_; }
  SimulatedAgent& agent() { return *agent_; }
  UpdateHub& hub() { return *hub_; }
  const Options& options() const { return options_; }

 private:
  Options options_;
  std::unique_ptr<Store> store_;
  std::unique_ptr<UpdateHub> hub_;
  std::unique_ptr<SimulatedAgent> agent_;
  std::unique_ptr<Rescans> rescans_;
  std::unique_ptr<ServiceContext> context_;
  std::unique_ptr<httplib::Server> server_;
  int listenSocket_ = -1;
};

}  // namespace kestrane::devservice
