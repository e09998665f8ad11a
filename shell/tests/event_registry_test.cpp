/*
 * Registers listeners from JSON arguments, looks them up by event name and window label, and
 * removes them by id or all at once. Malformed arguments make listen and unlisten return a failed
 * result.
 */
#include "event_registry.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace kestrane {
namespace {

using nlohmann::json;

TEST(EventRegistry, ListenTargetsAndUnlisten) {
  EventRegistry events;
  // A target of kind "Any" carries no label and is still found for "main" below.
  auto any = events.listen(
      {{"event", "deep-link://new-url"}, {"target", {{"kind", "Any"}}}, {"handler", 3}});
  auto mainOnly = events.listen({{"event", "deep-link://new-url"},
                                 {"target", {{"kind", "AnyLabel"}, {"label", "main"}}},
                                 {"handler", 4}});
  auto other = events.listen({{"event", "deep-link://new-url"},
                              {"target", {{"kind", "AnyLabel"}, {"label", "other"}}},
                              {"handler", 5}});
  ASSERT_TRUE(any && mainOnly && other);
  EXPECT_NE(*any, *mainOnly);

  // Handlers 3 and 4 come back in the order they were registered; 5 is left out because its label
  // is "other".
  auto heard = events.listenersFor("deep-link://new-url", "main");
  ASSERT_EQ(heard.size(), 2u);
  EXPECT_EQ(heard[0].handler, 3u);
  EXPECT_EQ(heard[1].handler, 4u);
  EXPECT_TRUE(events.listenersFor("something-else", "main").empty());

  // The id that listen returned goes back as eventId; only handler 4 remains for "main".
  ASSERT_TRUE(events.unlisten({{"event", "deep-link://new-url"}, {"eventId", *any}}));
  ASSERT_EQ(events.listenersFor("deep-link://new-url", "main").size(), 1u);
  events.clear();
  EXPECT_TRUE(events.listenersFor("deep-link://new-url", "main").empty());
}

TEST(EventRegistry, RejectsBadArguments) {
  EventRegistry events;
  // Each call breaks one rule: not an object, empty name, space in the name, handler given as a
  // string, unknown target kind.
  EXPECT_FALSE(events.listen(json::array()));
  EXPECT_FALSE(events.listen({{"event", ""}, {"handler", 1}}));
  EXPECT_FALSE(events.listen({{"event", "a b"}, {"handler", 1}}));
  EXPECT_FALSE(events.listen({{"event", "x"}, {"handler", "1"}}));
  EXPECT_FALSE(events.listen({{"event", "x"}, {"handler", 1}, {"target", {{"kind", "Nope"}}}}));
  EXPECT_FALSE(events.unlisten({{"event", "x"}}));
}

}  // namespace
}  // namespace kestrane
