#include "dev_service.h"

#include <httplib.h>
#include <sys/socket.h>

#include <iostream>

#include "asset_lookup.h"
#include "bench_seed.h"
#include "connection_threads.h"
#include "content_encoding.h"
#include "demo_seed.h"
#include "rescans.h"
#include "service_context.h"
#include "time_text.h"

namespace kestrane::devservice {

using kestrane::isServicePath;

namespace {

constexpr size_t kMaxBodyBytes = 1 << 20;

// Answers before the request's body is read and closes the connection, so that the unread body
// is never taken for the next request.
void answerAndClose(httplib::Response& res, int status, const std::string& detail) {
  auto text = std::make_shared<std::string>(Json{{"detail", detail}}.dump());
  res.status = status;
  res.set_header("Connection", "close");
  res.set_content_provider(text->size(), "application/json",
                           [text](size_t offset, size_t length, httplib::DataSink& sink) {
                             sink.write(text->data() + offset, length);
                             return false;  // ends the connection once the answer is out
                           });
}

}  // namespace

DevService::DevService(Options options) : options_(std::move(options)) {
  std::string path = options_.dbPath;
  if (path.empty()) {
    auto file = defaultDatabasePath();
    std::filesystem::create_directories(file.parent_path());
    path = file.string();
  }
  store_ = std::make_unique<Store>(path, options_.tokenLifetimeSeconds);
  hub_ = std::make_unique<UpdateHub>();
  agent_ = std::make_unique<SimulatedAgent>(*store_, *hub_, Corpus::builtIn(),
                                            std::chrono::milliseconds(options_.agentStepMs));
  if (options_.demo) seedDemo(*store_, *agent_, nowSeconds());
  if (options_.benchTopics > 0)
    seedBenchAccount(*store_, options_.benchTopics, options_.benchItems, nowSeconds());
  agent_->resumeUnfinished();
  if (options_.rescanSeconds > 0)
    rescans_ = std::make_unique<Rescans>(*store_, *hub_, Corpus::builtIn(),
                                         std::chrono::seconds(options_.rescanSeconds));

  context_ = std::make_unique<ServiceContext>(ServiceContext{options_, *store_, *hub_, *agent_});
  server_ = std::make_unique<httplib::Server>();
  server_->new_task_queue = [] { return new ConnectionThreads(kServerThreads); };
  server_->set_payload_max_length(kMaxBodyBytes);
  // The library listens with a backlog of 5, so a burst of connections overflows it; the
  // socket is noted here and listens again with the system's limit once bound.
  server_->set_socket_options([this](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    listenSocket_ = sock;
  });
  // The library reads a chunked body whole, past any limit; only Content-Length bodies are
  // taken (413 beyond the limit).
  server_->set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
    // The library would compress each answer on the fly (brotli at its slowest level, seconds
    // for a large tree or bundle): the client's Accept-Encoding moves to a header of this
    // service's own, read by compressAnswer at a fast level. The request object is the
    // server's own, handed on as const.
    auto& headers = const_cast<httplib::Request&>(req).headers;
    std::string accepted = req.get_header_value("Accept-Encoding");
    headers.erase("Accept-Encoding");
    headers.erase(kAcceptedEncodingHeader);
    if (!accepted.empty()) headers.emplace(kAcceptedEncodingHeader, accepted);
    if (!req.has_header("Transfer-Encoding")) return httplib::Server::HandlerResponse::Unhandled;
    answerAndClose(res, 411,
                   "Request bodies must be sent with Content-Length; chunked uploads are not "
                   "accepted");
    return httplib::Server::HandlerResponse::Handled;
  });
  server_->set_post_routing_handler(
      [](const httplib::Request& req, httplib::Response& res) { compressAnswer(req, res); });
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
    if (!res.body.empty() || res.has_header("Content-Type") || !isServicePath(req.path)) return;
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
  int port = options_.port;
  if (port == 0) {
    port = server_->bind_to_any_port(options_.host);
    if (port <= 0) return std::unexpected("cannot listen on " + options_.host + ":0");
  } else if (!server_->bind_to_port(options_.host, port)) {
    return std::unexpected("cannot listen on " + options_.host + ":" + std::to_string(port));
  }
  if (listenSocket_ >= 0) ::listen(listenSocket_, SOMAXCONN);
  return port;
}

void DevService::serve() { server_->listen_after_bind(); }

void DevService::stop() {
  if (rescans_) rescans_->stop();
  hub_->shutdown();
  agent_->stop();
  server_->stop();
}

}  // namespace kestrane::devservice
