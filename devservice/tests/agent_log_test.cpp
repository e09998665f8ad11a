// The agent log's lines against the table that the topic page's tests read too.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "agent_text.h"

using namespace kestrane::devservice;

TEST(AgentLog, LinesAsTheSharedTableSays) {
  std::ifstream file(KESTRANE_AGENT_LOG_LINES);
  ASSERT_TRUE(file) << "cannot read " << KESTRANE_AGENT_LOG_LINES;
  // Ordered: an event's other members are written in the order they came.
  auto cases = nlohmann::ordered_json::parse(file);
  ASSERT_FALSE(cases.empty());
  for (const auto& c : cases)
    EXPECT_EQ(agentLogLine(c["event"]), c["line"].get<std::string>()) << c["event"].dump();
}
