// The JSON API under /api/: sign-in exchange, profile, tree, topics, chat, progress, calendar
// and the topic update stream.
#include <httplib.h>

#include <charconv>

#include "api_records.h"
#include "connection_threads.h"
#include "service_context.h"
#include "time_text.h"
#include "unicode_text.h"

namespace kestrane::devservice {

namespace {

using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;
using UserHandler = std::function<void(const httplib::Request&, httplib::Response&, const User&)>;

constexpr auto kKeepAliveInterval = std::chrono::seconds(15);
// How soon a stream notices that its client has gone (and frees its thread) while it waits.
constexpr auto kPeerCheckInterval = std::chrono::milliseconds(500);

// What a text member may hold: at most so many characters (not bytes), after trimming; line
// breaks only where the text is a message.
struct TextRule {
  size_t maxCharacters;
  bool lineBreaks = false;
};
constexpr TextRule kNameRule{200};
constexpr TextRule kIconRule{64};
constexpr TextRule kMessageRule{20000, true};
constexpr TextRule kCodeRule{512};
constexpr TextRule kRedirectRule{2048};

void sendJson(httplib::Response& res, int status, const Json& body) {
  res.status = status;
  res.set_content(body.dump(), "application/json");
}

void sendError(httplib::Response& res, const ServiceError& error) {
  sendJson(res, error.status, Json{{"detail", error.detail}});
}

std::optional<int64_t> parseId(const std::string& text) {
  int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size() || value <= 0) return std::nullopt;
  return value;
}

Result<Json> parseBody(const httplib::Request& req) {
  Json body = Json::parse(req.body, nullptr, false);
  if (body.is_discarded()) return refuse(400, "The request body is not valid JSON");
  if (!body.is_object()) return refuse(422, "The request body must be a JSON object");
  return body;
}

std::string trimmed(const std::string& text) {
  size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// A required or optional text member, trimmed of white space; `name` is the member's name for
// the message.
Result<std::optional<std::string>> textMember(const Json& body, const char* name, bool required,
                                              TextRule rule) {
  const std::string quoted = std::string("\"") + name + "\"";
  if (!body.contains(name) || body[name].is_null()) {
    if (required) return refuse(422, quoted + " is required");
    return std::optional<std::string>();
  }
  if (!body[name].is_string()) return refuse(422, quoted + " must be text");
  const std::string& raw = body[name].get_ref<const std::string&>();
  if (!isUtf8(raw)) return refuse(422, quoted + " must be UTF-8 text");
  std::string value(trimSpace(raw));
  if (value.empty()) return refuse(422, quoted + " must not be empty");
  if (hasControlCharacter(value, rule.lineBreaks))
    return refuse(422, quoted + " must not contain control characters");
  if (characterCount(value) > rule.maxCharacters)
    return refuse(422,
                  quoted + " is longer than " + std::to_string(rule.maxCharacters) + " characters");
  return std::optional<std::string>(value);
}

// An optional integer member; null counts as given and empty (the top level).
Result<TopicParent> parentMember(const Json& body) {
  TopicParent parent;
  if (!body.contains("parent_id")) return parent;
  parent.given = true;
  const Json& value = body["parent_id"];
  if (value.is_null()) return parent;
  if (!value.is_number_integer()) return refuse(422, "\"parent_id\" must be an integer");
  parent.id = value.get<int64_t>();
  return parent;
}

std::optional<std::string> bearerToken(const httplib::Request& req) {
  std::string header = req.get_header_value("Authorization");
  constexpr std::string_view kPrefix = "Bearer ";
  if (header.size() <= kPrefix.size()) return std::nullopt;
  for (size_t i = 0; i < kPrefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(header[i])) !=
        std::tolower(static_cast<unsigned char>(kPrefix[i])))
      return std::nullopt;
  std::string token = trimmed(header.substr(kPrefix.size()));
  if (token.empty()) return std::nullopt;
  return token;
}

// Query member as a whole number in [min, max], or the fallback when absent.
Result<int64_t> queryNumber(const httplib::Request& req, const char* name, int64_t fallback,
                            int64_t min, int64_t max) {
  if (!req.has_param(name)) return fallback;
  std::string text = req.get_param_value(name);
  int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size() || value < min || value > max)
    return refuse(422, std::string("\"") + name + "\" must be a whole number from " +
                           std::to_string(min) + " to " + std::to_string(max));
  return value;
}

// Streams one topic's events as text/event-stream until "no_update", shutdown or a dead peer.
void openUpdateStream(httplib::Response& res, UpdateHub& hub, int64_t topicId,
                      std::chrono::seconds idleLimit) {
  struct StreamState {
    UpdateHub::SubscriptionPtr subscription;
    std::chrono::steady_clock::time_point lastEvent;
    std::chrono::steady_clock::time_point lastWrite;
  };
  auto state = std::make_shared<StreamState>();
  state->subscription = hub.subscribe(topicId);
  state->lastEvent = state->lastWrite = std::chrono::steady_clock::now();
  res.set_header("Cache-Control", "no-cache");
  res.set_header("X-Accel-Buffering", "no");
  res.set_chunked_content_provider(
      "text/event-stream",
      [&hub, state, idleLimit](size_t, httplib::DataSink& sink) {
        std::vector<std::string> events;
        auto due = std::min(state->lastEvent + idleLimit, state->lastWrite + kKeepAliveInterval);
        auto outcome =
            hub.next(*state->subscription,
                     std::min(due, std::chrono::steady_clock::now() + kPeerCheckInterval), events);
        auto now = std::chrono::steady_clock::now();
        if (outcome == UpdateHub::Wait::Stopped) {
          sink.done();
          return true;
        }
        // Nothing to send yet: only look whether the client is still there (a closed connection
        // reads as end of file).
        if (outcome == UpdateHub::Wait::Timeout && now < due) return sink.is_writable();
        std::string text;
        if (outcome == UpdateHub::Wait::Events) {
          for (const auto& event : events) text += "data: " + event + "\n\n";
          state->lastEvent = now;
        } else if (now >= state->lastEvent + idleLimit) {
          std::string last = "data: {\"type\":\"no_update\"}\n\n";
          bool ok = sink.write(last.data(), last.size());
          if (ok) sink.done();
          return ok;
        } else {
          text = ": keep-alive\n\n";
        }
        state->lastWrite = now;
        return sink.write(text.data(), text.size());
      },
      [&hub, state](bool) { hub.unsubscribe(state->subscription); });
}

}  // namespace

void registerApiRoutes(httplib::Server& server, ServiceContext& context) {
  Store& store = context.store;
  SimulatedAgent& agent = context.agent;
  UpdateHub& hub = context.hub;
  const auto idleLimit = std::chrono::seconds(context.options.idleStreamSeconds);

  auto authed = [&store](UserHandler handler) -> Handler {
    return [&store, handler](const httplib::Request& req, httplib::Response& res) {
      auto token = bearerToken(req);
      std::optional<User> user =
          token ? store.accounts.userForToken(*token, nowSeconds()) : std::nullopt;
      if (!user) {
        res.set_header("WWW-Authenticate", "Bearer");
        return sendError(res, {401, "Not authenticated"});
      }
      handler(req, res, *user);
    };
  };
  // A handler for /api/topics/{id}...: the id is parsed and must be the user's.
  using TopicHandler =
      std::function<void(const httplib::Request&, httplib::Response&, const User&, int64_t)>;
  auto topicRoute = [&](TopicHandler handler) -> Handler {
    return authed([handler](const httplib::Request& req, httplib::Response& res, const User& user) {
      auto id = parseId(req.matches[1]);
      if (!id) return sendError(res, {404, "Topic not found"});
      handler(req, res, user, *id);
    });
  };

  server.Post("/api/auth/google", [&store](const httplib::Request& req, httplib::Response& res) {
    auto body = parseBody(req);
    if (!body) return sendError(res, body.error());
    auto code = textMember(*body, "code", true, kCodeRule);
    if (!code) return sendError(res, code.error());
    auto redirect = textMember(*body, "redirect_uri", true, kRedirectRule);
    if (!redirect) return sendError(res, redirect.error());
    auto session = store.accounts.exchangeCode(**code, **redirect, nowSeconds());
    if (!session) return sendError(res, session.error());
    res.set_header("Cache-Control", "no-store");
    sendJson(res, 200,
             Json{{"access_token", session->token},
                  {"token_type", "bearer"},
                  {"expires_in", session->expiresIn},
                  {"user", profileRecord(session->user)}});
  });

  server.Get("/api/users/me",
             authed([](const httplib::Request&, httplib::Response& res, const User& user) {
               sendJson(res, 200, profileRecord(user));
             }));

  server.Get("/api/tree",
             authed([&store](const httplib::Request&, httplib::Response& res, const User& user) {
               res.set_content(treeText(store.tree.nodes(user.id)), "application/json");
             }));

  server.Post("/api/topics", authed([&store, &agent](const httplib::Request& req,
                                                     httplib::Response& res, const User& user) {
                auto body = parseBody(req);
                if (!body) return sendError(res, body.error());
                auto name = textMember(*body, "name", true, kNameRule);
                if (!name) return sendError(res, name.error());
                auto icon = textMember(*body, "icon", false, kIconRule);
                if (!icon) return sendError(res, icon.error());
                auto parent = parentMember(*body);
                if (!parent) return sendError(res, parent.error());
                const int64_t now = nowSeconds();
                auto created =
                    store.tree.create(user.id, **name, icon->value_or("topic"), parent->id, now);
                if (!created) return sendError(res, created.error());
                if (created->runId) agent.enqueue(*created->runId, created->id);
                auto topic = store.content.topic(user.id, created->id, now);
                if (!topic) return sendError(res, topic.error());
                sendJson(res, 201, topicRecord(*topic, now));
              }));

  server.Post("/api/topics/reorder", authed([&store](const httplib::Request& req,
                                                     httplib::Response& res, const User& user) {
                auto body = parseBody(req);
                if (!body) return sendError(res, body.error());
                if (!body->contains("topic_ids") || !(*body)["topic_ids"].is_array())
                  return sendError(res, {422, "\"topic_ids\" must be an array of integers"});
                std::vector<int64_t> ids;
                for (const auto& id : (*body)["topic_ids"]) {
                  if (!id.is_number_integer())
                    return sendError(res, {422, "\"topic_ids\" must be an array of integers"});
                  ids.push_back(id.get<int64_t>());
                }
                auto parent = parentMember(*body);
                if (!parent) return sendError(res, parent.error());
                auto done = store.tree.reorder(user.id, ids, parent->id);
                if (!done) return sendError(res, done.error());
                sendJson(res, 200, Json{{"ok", true}});
              }));

  server.Get(R"(/api/topics/([^/]+))",
             topicRoute([&store](const httplib::Request&, httplib::Response& res, const User& user,
                                 int64_t id) {
               const int64_t now = nowSeconds();
               auto topic = store.content.topic(user.id, id, now);
               if (!topic) return sendError(res, topic.error());
               sendJson(res, 200, topicRecord(*topic, now));
             }));

  server.Patch(R"(/api/topics/([^/]+))",
               topicRoute([&store](const httplib::Request& req, httplib::Response& res,
                                   const User& user, int64_t id) {
                 auto body = parseBody(req);
                 if (!body) return sendError(res, body.error());
                 auto name = textMember(*body, "name", false, kNameRule);
                 if (!name) return sendError(res, name.error());
                 auto parent = parentMember(*body);
                 if (!parent) return sendError(res, parent.error());
                 auto done = store.tree.update(user.id, id, *name, *parent);
                 if (!done) return sendError(res, done.error());
                 const int64_t now = nowSeconds();
                 auto topic = store.content.topic(user.id, id, now);
                 if (!topic) return sendError(res, topic.error());
                 sendJson(res, 200, topicRecord(*topic, now));
               }));

  server.Delete(R"(/api/topics/([^/]+))",
                topicRoute([&store](const httplib::Request&, httplib::Response& res,
                                    const User& user, int64_t id) {
                  auto done = store.tree.remove(user.id, id);
                  if (!done) return sendError(res, done.error());
                  sendJson(res, 200, Json{{"ok", true}});
                }));

  server.Get(R"(/api/topics/([^/]+)/conversations)",
             topicRoute([&store](const httplib::Request& req, httplib::Response& res,
                                 const User& user, int64_t id) {
               auto limit = queryNumber(req, "limit", 50, 1, 500);
               if (!limit) return sendError(res, limit.error());
               auto offset = queryNumber(req, "offset", 0, 0, INT32_MAX);
               if (!offset) return sendError(res, offset.error());
               auto messages = store.content.conversation(user.id, id, *limit, *offset);
               if (!messages) return sendError(res, messages.error());
               sendJson(res, 200, conversationRecord(*messages));
             }));

  server.Delete(R"(/api/topics/([^/]+)/conversations)",
                topicRoute([&store](const httplib::Request&, httplib::Response& res,
                                    const User& user, int64_t id) {
                  auto done = store.content.clearConversation(user.id, id);
                  if (!done) return sendError(res, done.error());
                  sendJson(res, 200, Json{{"ok", true}});
                }));

  server.Post(
      R"(/api/topics/([^/]+)/chat)",
      topicRoute([&store, &agent](const httplib::Request& req, httplib::Response& res,
                                  const User& user, int64_t id) {
        auto body = parseBody(req);
        if (!body) return sendError(res, body.error());
        auto message = textMember(*body, "message", true, kMessageRule);
        if (!message) return sendError(res, message.error());
        auto runId = store.runs.askQuestion(user.id, id, **message, nowSeconds());
        if (!runId) return sendError(res, runId.error());
        agent.enqueue(*runId, id);
        sendJson(res, 200, Json{{"task_id", Run{.id = *runId}.taskId()}, {"status", "queued"}});
      }));

  server.Get(R"(/api/topics/([^/]+)/search-progress)",
             topicRoute([&store](const httplib::Request&, httplib::Response& res, const User& user,
                                 int64_t id) {
               auto progress = store.content.searchProgress(user.id, id);
               if (!progress) return sendError(res, progress.error());
               sendJson(res, 200, searchProgressRecord(*progress));
             }));

  server.Get(R"(/api/topics/([^/]+)/updates)",
             topicRoute([&store, &hub, idleLimit](const httplib::Request&, httplib::Response& res,
                                                  const User& user, int64_t id) {
               if (auto owned = store.tree.checkOwner(user.id, id); !owned)
                 return sendError(res, owned.error());
               if (hub.openStreams() >= kMaxOpenStreams)
                 return sendError(res, {503, "Too many open update streams; try again later"});
               openUpdateStream(res, hub, id, idleLimit);
             }));

  server.Get("/api/calendar/events",
             authed([&store](const httplib::Request&, httplib::Response& res, const User& user) {
               const int64_t now = nowSeconds();
               sendJson(res, 200, calendarRecord(store.content.calendar(user.id), now));
             }));
}

}  // namespace kestrane::devservice
