#include "dev_service.h"

#include <httplib.h>

#include <iostream>

#include "asset_lookup.h"
#include "demo_seed.h"
#include "service_context.h"
#include "time_text.h"

namespace kestrane::devservice {

using kestrane::isServicePath;

namespace {

// Every open update stream holds one thread for its whole life; leave room for many.
constexpr size_t kServerThreads = 256;

}  // namespace

DevService::DevService(Options options) : options_(std::move(options)) {
  std::string path = options_.dbPath;
  if (path.empty()) {
    auto file = defaultDatabasePath();
    std::filesystem::create_directories(file.parent_path());
    path = file.string();
  }
  store_ = std::make_unique<Store>(path);
  hub_ = std::make_unique<UpdateHub>();
  agent_ = std::make_unique<SimulatedAgent>(*store_, *hub_, Corpus::builtIn(),
                                            std::chrono::milliseconds(options_.agentStepMs));
  if (options_.demo) seedDemo(*store_, *agent_, nowSeconds());
  agent_->resumeUnfinished();

  context_ = std::make_unique<ServiceContext>(ServiceContext{options_, *store_, *hub_, *agent_});
  server_ = std::make_unique<httplib::Server>();
  server_->new_task_queue = [] { return new httplib::ThreadPool(kServerThreads); };
  server_->set_payload_max_length(1 << 20);
  server_->set_tcp_nodelay(true);
  server_->set_exception_handler(
      [](const httplib::Request& req, httplib::Response& res, std::exception_ptr error) {
        std::string what = "unknown error";
        try {
          std::rethrow_exception(error);
        } catch (const std::exception& e) {
          what = e.what();
        } catch (...) {
        }
        std::cerr << "kestrane-devservice: " << req.method << " " << req.path << " failed: " << what
                  << std::endl;
        res.status = 500;
        res.set_content(R"({"detail":"Internal server error"})", "application/json");
      });
  server_->set_error_handler([](const httplib::Request& req, httplib::Response& res) {
    if (!res.body.empty() || !isServicePath(req.path)) return;
    std::string detail = res.status == 404   ? "Not Found"
                         : res.status == 400 ? "Bad Request"
                         : res.status == 413 ? "Request body too large"
                                             : "Request failed";
    res.set_content(Json{{"detail", detail}}.dump(), "application/json");
  });
  registerApiRoutes(*server_, *context_);
  registerSignInRoutes(*server_, *context_);
  registerWebRoutes(*server_, *context_);
}

DevService::~DevService() { stop(); }

std::expected<int, std::string> DevService::bind() {
  if (options_.port == 0) {
    int port = server_->bind_to_any_port(options_.host);
    if (port <= 0) return std::unexpected("cannot listen on " + options_.host + ":0");
    return port;
  }
  if (!server_->bind_to_port(options_.host, options_.port))
    return std::unexpected("cannot listen on " + options_.host + ":" +
                           std::to_string(options_.port));
  return options_.port;
}

void DevService::serve() { server_->listen_after_bind(); }

void DevService::stop() {
  hub_->shutdown();
  agent_->stop();
  server_->stop();
}

}  // namespace kestrane::devservice
