// The JSON API under /api/: sign-in exchange, profile, tree, topics, chat, progress, calendar
// and the topic update stream.
#include <httplib.h>

#include "api_records.h"
#include "connection_threads.h"
#include "service_context.h"
#include "time_text.h"
#include "unicode_text.h"

namespace kestrane::devservice {

namespace {

using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

// What a route answers: a status with its JSON body, or an update stream.
struct Answer {
  int status = 200;
  std::string json;
  std::string cacheControl;                        // when the answer sets it
  std::function<void(httplib::Response&)> stream;  // instead of a body
};
using Route = std::function<Result<Answer>(const httplib::Request&)>;
using UserRoute = std::function<Result<Answer>(const httplib::Request&, const User&)>;
// A route under /api/topics/{id}: the id is parsed and must be the user's.
using TopicRoute = std::function<Result<Answer>(const httplib::Request&, const User&, int64_t)>;

// Counted from the last write, so a stream that carries events often sends no keep-alives.
constexpr auto kKeepAliveInterval = std::chrono::seconds(15);
// How soon a stream notices that its client has gone (and frees its thread) while it waits.
constexpr auto kPeerCheckInterval = std::chrono::milliseconds(500);

// What a text member may hold: at most so many characters (not bytes), after trimming; line
// breaks only where the text is a message.
struct TextRule {
  // Compared with characterCount, so a two-byte letter counts once.
  size_t maxCharacters;
  bool lineBreaks = false;
};
constexpr TextRule kNameRule{200};
constexpr TextRule kIconRule{64};
constexpr TextRule kMessageRule{20000, true};
constexpr TextRule kCodeRule{512};
constexpr TextRule kRedirectRule{2048};

Answer jsonAnswer(int status, const Json& body) { return Answer{status, body.dump()}; }
// Built once and copied into the answers of routes that have nothing to report but success.
const Answer kOk = jsonAnswer(200, Json{{"ok", true}});

// The one place that answers: the route's answer, or its refusal as {"detail": ...}.
void respond(httplib::Response& res, const Result<Answer>& answer) {
  if (!answer) {
    res.status = answer.error().status;
    res.set_content(Json{{"detail", answer.error().detail}}.dump(), "application/json");
    return;
  }
  if (!answer->cacheControl.empty()) res.set_header("Cache-Control", answer->cacheControl);
  // A stream sets its own headers and content, so `status` and `json` are not used for it.
  if (answer->stream) return answer->stream(res);
  res.status = answer->status;
  res.set_content(answer->json, "application/json");
}

// The answer that `make` builds from a result's value, or the result's refusal.
template <typename T, typename Make>
Result<Answer> answerFrom(const Result<T>& result, Make make) {
  // The refusal passes on unchanged and `make` is not called, so side effects placed in `make`,
  // such as queuing a run, happen only after the store has succeeded.
  if (!result) return std::unexpected(result.error());
  // A Result<void> has no value to hand over, so `make` takes no argument there. The choice must
  // be made at compile time, because the other branch would not compile for void.
  if constexpr (std::is_void_v<T>)
    return make();
  else
    return make(*result);
}

// For a route that needs no session. The handler owns the route, but references the route has
// captured must outlive the server.
Handler answering(Route route) {
  return [route = std::move(route)](const httplib::Request& req, httplib::Response& res) {
    respond(res, route(req));
  };
}

Result<Json> parseBody(const httplib::Request& req) {
  // The last argument turns parse exceptions off, so broken text comes back as a discarded value.
  // An empty body counts as broken and gives 400; valid JSON of another kind, such as [1], gives
  // 422.
  Json body = Json::parse(req.body, nullptr, false);
  if (body.is_discarded()) return refuse(400, "The request body is not valid JSON");
  if (!body.is_object()) return refuse(422, "The request body must be a JSON object");
  return body;
}

// A required or optional text member, trimmed of white space; `name` is the member's name for
// the message.
Result<std::optional<std::string>> textMember(const Json& body, const char* name, bool required,
                                              TextRule rule) {
  const std::string quoted = std::string("\"") + name + "\"";
  // Null counts as absent, so an optional member sent as null is simply not given. An empty string
  // is different: it is refused below even when the member is optional.
  if (!body.contains(name) || body[name].is_null()) {
    if (required) return refuse(422, quoted + " is required");
    return std::optional<std::string>();
  }
  if (!body[name].is_string()) return refuse(422, quoted + " must be text");
  const std::string& raw = body[name].get_ref<const std::string&>();
  if (!isUtf8(raw)) return refuse(422, quoted + " must be UTF-8 text");
  // Trimming comes before the remaining checks, so a line break at the end of a name is dropped
  // rather than refused as a control character, and outer spaces don't count towards the length.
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
  // Three cases leave here: not given, given without an id, and given with an id. The update route
  // passes on the whole struct, so it can tell "leave the parent alone" from "move to the top
  // level".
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
  // A header no longer than the prefix has no token, and this check also keeps the loop below
  // inside the string.
  if (header.size() <= kPrefix.size()) return std::nullopt;
  // The scheme is compared without regard to case, so "bearer abc" gives "abc". The casts matter
  // because tolower is undefined for negative char values.
  for (size_t i = 0; i < kPrefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(header[i])) !=
        std::tolower(static_cast<unsigned char>(kPrefix[i])))
      return std::nullopt;
  std::string token(trimSpace(std::string_view(header).substr(kPrefix.size())));
  if (token.empty()) return std::nullopt;
  return token;
}

// Query member as a whole number in [min, max], or the fallback when absent.
Result<int64_t> queryNumber(const httplib::Request& req, const char* name, int64_t fallback,
                            int64_t min, int64_t max) {
  // The fallback is returned without a range check, so callers must choose one that fits. A value
  // outside the range is refused, not clamped: with a maximum of 500, limit=501 gives 422.
  if (!req.has_param(name)) return fallback;
  auto value = wholeNumber(req.get_param_value(name));
  if (!value || *value < min || *value > max)
    return refuse(422, std::string("\"") + name + "\" must be a whole number from " +
                           std::to_string(min) + " to " + std::to_string(max));
  return *value;
}

// Streams one topic's events as text/event-stream until "no_update", shutdown or a dead peer.
void openUpdateStream(httplib::Response& res, UpdateHub& hub, int64_t topicId,
                      std::chrono::seconds idleLimit) {
  // Kept between calls of the content provider. `lastEvent` moves only when events arrive and
  // drives the idle limit; `lastWrite` also moves on keep-alives and drives the next of those.
  struct StreamState {
    UpdateHub::SubscriptionPtr subscription;
    std::chrono::steady_clock::time_point lastEvent;
    std::chrono::steady_clock::time_point lastWrite;
  };
  // Shared by the provider and the release callback, both of which run after this function has
  // returned. The hub is captured by reference and must outlive the response.
  auto state = std::make_shared<StreamState>();
  state->subscription = hub.subscribe(topicId);
  state->lastEvent = state->lastWrite = std::chrono::steady_clock::now();
  res.set_header("Cache-Control", "no-cache");
  // Asks a reverse proxy that honours this header not to buffer, since events held back there
  // would reach the client late.
  res.set_header("X-Accel-Buffering", "no");
  res.set_chunked_content_provider(
      "text/event-stream",
      [&hub, state, idleLimit](size_t, httplib::DataSink& sink) {
        std::vector<std::string> events;
        // The next moment something must be written. With an idle limit of 60 seconds and no
        // events, keep-alives go out at about 15, 30 and 45 seconds, and the stream ends at 60.
        auto due = std::min(state->lastEvent + idleLimit, state->lastWrite + kKeepAliveInterval);
        // The wait is cut into slices of at most 500 ms, so a timeout doesn't yet mean that `due`
        // has been reached; the check below tells the two apart.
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
          // The blank line ends an event in the event-stream format. Events that arrived together
          // go out in a single write.
          for (const auto& event : events) text += "data: " + event + "\n\n";
          state->lastEvent = now;
        } else if (now >= state->lastEvent + idleLimit) {
          // Tested before the keep-alive, so when both fall due at once the stream ends. done() is
          // called only if the last message was written; otherwise the false result ends the
          // response.
          std::string last = "data: {\"type\":\"no_update\"}\n\n";
          bool ok = sink.write(last.data(), last.size());
          if (ok) sink.done();
          return ok;
        } else {
          // A line that starts with a colon is a comment in this format: it keeps the connection
          // busy without raising an event in the client.
          text = ": keep-alive\n\n";
        }
        state->lastWrite = now;
        return sink.write(text.data(), text.size());
      },
      [&hub, state](bool) { hub.unsubscribe(state->subscription); });
}

Result<std::vector<int64_t>> topicIdsMember(const Json& body) {
  // Prepared once because a missing member, a value that is not an array and a single wrong
  // element give the same refusal. An empty array is accepted.
  const Result<std::vector<int64_t>> refused =
      refuse(422, "\"topic_ids\" must be an array of integers");
  if (!body.contains("topic_ids") || !body["topic_ids"].is_array()) return refused;
  std::vector<int64_t> ids;
  for (const auto& id : body["topic_ids"]) {
    if (!id.is_number_integer()) return refused;
    ids.push_back(id.get<int64_t>());
  }
  return ids;
}

// Reads a request's JSON body and query members in order. The first refusal (of the body or of
// a member) ends the reading: later reads give empty values, and `answer` gives that refusal.
class RequestInput {
 public:
  enum class Body { Json, None };

  // With Body::None the body is not parsed and `body_` stays an empty object. A request without a
  // body needs this, because parsing empty text would be refused with 400.
  explicit RequestInput(const httplib::Request& req, Body body = Body::Json) : req_(req) {
    if (body == Body::None) return;
    auto parsed = parseBody(req);
    if (parsed)
      body_ = std::move(*parsed);
    else
      refusal_ = parsed.error();
  }

  std::string required(const char* name, TextRule rule) {
    // The fallback is reached only after a refusal, when `read` gives an empty optional; a
    // successful read of a required member has a value.
    return read([&] { return textMember(body_, name, true, rule); }).value_or("");
  }
  std::optional<std::string> optional(const char* name, TextRule rule) {
    return read([&] { return textMember(body_, name, false, rule); });
  }
  TopicParent parent() {
    return read([&] { return parentMember(body_); });
  }
  std::vector<int64_t> topicIds() {
    return read([&] { return topicIdsMember(body_); });
  }
  int64_t number(const char* name, int64_t fallback, int64_t min, int64_t max) {
    return read([&] { return queryNumber(req_, name, fallback, min, max); });
  }

  // What `make` answers from the members read, or the first refusal.
  template <typename Make>
  Result<Answer> answer(Make make) const {
    // Values read earlier mean nothing until this check has passed, so work that uses them belongs
    // inside `make`. It runs before this call returns, so it may capture the route's locals by
    // reference.
    if (refusal_) return std::unexpected(*refusal_);
    return make();
  }

 private:
  // The value that `get` reads, or an empty one once anything is refused.
  template <typename Get>
  auto read(Get get) -> typename std::invoke_result_t<Get>::value_type {
    // Because the first refusal sticks, the order of the reads decides which message the client
    // sees: a body with no "name" and a number as "icon" is refused for "name" when that is read
    // first.
    if (refusal_) return {};
    auto result = get();
    if (result) return *std::move(result);
    refusal_ = result.error();
    return {};
  }

  const httplib::Request& req_;
  Json body_ = Json::object();
  std::optional<ServiceError> refusal_;
};

// The topic as the page shows it, read after a change.
Result<Answer> topicAnswer(Store& store, int64_t userId, int64_t id, int status) {
  // One moment serves both the store's read and the record, so ages and feed times in the answer
  // agree.
  const int64_t now = nowSeconds();
  return answerFrom(store.content.topic(userId, id, now), [&](const TopicContentRow& topic) {
    return jsonAnswer(status, topicRecord(topic, now));
  });
}

// Routes for a signed-in user: the bearer token must name a live session.
Handler authed(Store& store, UserRoute route) {
  return [&store, route = std::move(route)](const httplib::Request& req, httplib::Response& res) {
    // A missing header, a malformed one and a token without a live session give the same 401, and
    // the route is not called.
    auto token = bearerToken(req);
    std::optional<User> user =
        token ? store.accounts.userForToken(*token, nowSeconds()) : std::nullopt;
    if (!user) {
      res.set_header("WWW-Authenticate", "Bearer");
      return respond(res, refuse(401, "Not authenticated"));
    }
    respond(res, route(req, *user));
  };
}

Handler topicRoute(Store& store, TopicRoute route) {
  return authed(
      store,
      [route = std::move(route)](const httplib::Request& req, const User& user) -> Result<Answer> {
        // The first group of the route's pattern must be the topic id. This step only parses it;
        // the routes pass the user's id to the store along with it, and ownership is decided
        // there. Text that is no number, zero and negative numbers answer 404. Sign-in comes
        // first, so a request without a session gets 401 whatever the id.
        auto id = wholeNumber(req.matches[1].str());
        if (!id || *id <= 0) return refuse(404, "Topic not found");
        return route(req, user, *id);
      });
}

Result<Answer> signInAnswer(Store& store, const httplib::Request& req) {
  RequestInput input(req);
  auto code = input.required("code", kCodeRule);
  auto redirect = input.required("redirect_uri", kRedirectRule);
  return input.answer([&] {
    return answerFrom(
        store.accounts.exchangeCode(code, redirect, nowSeconds()), [](const Session& session) {
          Answer answer = jsonAnswer(200, Json{{"access_token", session.token},
                                               {"token_type", "bearer"},
                                               {"expires_in", session.expiresIn},
                                               {"user", profileRecord(session.user)}});
          // The body carries the access token, so caches must not keep it.
          answer.cacheControl = "no-store";
          return answer;
        });
  });
}

Result<Answer> updatesAnswer(Store& store, UpdateHub& hub, int64_t userId, int64_t id,
                             std::chrono::seconds idleLimit) {
  // The owner check comes first and yields no value, hence the lambda without arguments.
  return answerFrom(store.tree.checkOwner(userId, id), [&]() -> Result<Answer> {
    // Checked here because a plain 503 can still be sent at this point; the subscription itself is
    // made later, when `respond` calls `stream`.
    if (hub.openStreams() >= kMaxOpenStreams)
      return refuse(503, "Too many open update streams; try again later");
    Answer answer;
    // Captures the id and limit by value, since this function has returned by the time the stream
    // is opened.
    answer.stream = [&hub, id, idleLimit](httplib::Response& res) {
      openUpdateStream(res, hub, id, idleLimit);
    };
    return answer;
  });
}

}  // namespace

void registerApiRoutes(httplib::Server& server, ServiceContext& context) {
  // The handlers below keep references to these three, so the context must outlive the server.
  Store& store = context.store;
  SimulatedAgent& agent = context.agent;
  UpdateHub& hub = context.hub;
  const auto idleLimit = std::chrono::seconds(context.options.idleStreamSeconds);
  using Request = httplib::Request;

  server.Post("/api/auth/google",
              answering([&store](const Request& req) { return signInAnswer(store, req); }));

  server.Get("/api/users/me", authed(store, [](const Request&, const User& user) -> Result<Answer> {
               return jsonAnswer(200, profileRecord(user));
             }));

  server.Get("/api/tree",
             authed(store, [&store](const Request&, const User& user) -> Result<Answer> {
               return Answer{200, treeText(store.tree.nodes(user.id))};
             }));

  server.Post("/api/topics", authed(store, [&store, &agent](const Request& req, const User& user) {
                RequestInput input(req);
                auto name = input.required("name", kNameRule);
                auto icon = input.optional("icon", kIconRule);
                auto parent = input.parent();
                return input.answer([&] {
                  // The store comes before the queue: the agent is given the id of a run that
                  // already exists. Only `parent.id` is used, so an absent parent and a null one
                  // mean the same here.
                  return answerFrom(store.createTopic(user.id, name, icon.value_or("topic"),
                                                      parent.id, nowSeconds()),
                                    [&](const Store::CreatedTopic& created) {
                                      if (created.runId) agent.enqueue(*created.runId, created.id);
                                      return topicAnswer(store, user.id, created.id, 201);
                                    });
                });
              }));

  server.Post("/api/topics/reorder", authed(store, [&store](const Request& req, const User& user) {
                RequestInput input(req);
                auto ids = input.topicIds();
                auto parent = input.parent();
                return input.answer([&] {
                  // As on creation, only the parent's id is passed, so leaving "parent_id" out is
                  // the same as sending null.
                  return answerFrom(store.tree.reorder(user.id, ids, parent.id),
                                    [] { return kOk; });
                });
              }));

  // The group stops at a slash, so this pattern doesn't also take longer paths such as
  // /api/topics/7/updates.
  server.Get(R"(/api/topics/([^/]+))",
             topicRoute(store, [&store](const Request&, const User& user, int64_t id) {
               return topicAnswer(store, user.id, id, 200);
             }));

  server.Patch(R"(/api/topics/([^/]+))",
               topicRoute(store, [&store](const Request& req, const User& user, int64_t id) {
                 RequestInput input(req);
                 auto name = input.optional("name", kNameRule);
                 auto parent = input.parent();
                 return input.answer([&] {
                   // Both members are optional, and `parent` goes in whole so that an absent
                   // "parent_id" stays distinct from null. The topic is then read again, so the
                   // answer shows the stored state.
                   return answerFrom(store.tree.update(user.id, id, name, parent),
                                     [&] { return topicAnswer(store, user.id, id, 200); });
                 });
               }));

  server.Delete(R"(/api/topics/([^/]+))",
                topicRoute(store, [&store](const Request&, const User& user, int64_t id) {
                  return answerFrom(store.tree.remove(user.id, id), [] { return kOk; });
                }));

  server.Get(R"(/api/topics/([^/]+)/conversations)",
             topicRoute(store, [&store](const Request& req, const User& user, int64_t id) {
               // A GET has no JSON body to read; only the query members are checked.
               RequestInput input(req, RequestInput::Body::None);
               auto limit = input.number("limit", 50, 1, 500);
               auto offset = input.number("offset", 0, 0, INT32_MAX);
               return input.answer([&] {
                 return answerFrom(store.content.conversation(user.id, id, limit, offset),
                                   [](const std::vector<MessageRow>& messages) {
                                     return jsonAnswer(200, conversationRecord(messages));
                                   });
               });
             }));

  server.Delete(R"(/api/topics/([^/]+)/conversations)",
                topicRoute(store, [&store](const Request&, const User& user, int64_t id) {
                  return answerFrom(store.content.clearConversation(user.id, id),
                                    [] { return kOk; });
                }));

  server.Post(R"(/api/topics/([^/]+)/chat)",
              topicRoute(store, [&store, &agent](const Request& req, const User& user, int64_t id) {
                RequestInput input(req);
                auto message = input.required("message", kMessageRule);
                return input.answer([&] {
                  return answerFrom(
                      store.askQuestion(user.id, id, message, nowSeconds()), [&](int64_t runId) {
                        // Queued only once the question is stored. The request doesn't wait for
                        // the agent: the client gets "queued" with the task id, and the answer is
                        // written by the run.
                        agent.enqueue(runId, id);
                        // The task id is made from the run's id alone, so a temporary Run with
                        // just that field is enough.
                        return jsonAnswer(200, Json{{"task_id", Run{.id = runId}.taskId()},
                                                    {"status", "queued"}});
                      });
                });
              }));

  server.Get(R"(/api/topics/([^/]+)/search-progress)",
             topicRoute(store, [&store](const Request&, const User& user, int64_t id) {
               return answerFrom(store.content.searchProgress(user.id, id),
                                 [](const std::vector<SearchRow>& progress) {
                                   return jsonAnswer(200, searchProgressRecord(progress));
                                 });
             }));

  server.Get(
      R"(/api/topics/([^/]+)/updates)",
      topicRoute(store, [&store, &hub, idleLimit](const Request&, const User& user, int64_t id) {
        return updatesAnswer(store, hub, user.id, id, idleLimit);
      }));

  server.Get("/api/calendar/events",
             authed(store, [&store](const Request&, const User& user) -> Result<Answer> {
               const int64_t now = nowSeconds();
               return jsonAnswer(200, calendarRecord(store.content.calendar(user.id), now));
             }));
}

}  // namespace kestrane::devservice
