#pragma once
// What the simulated agent writes: its answers in Markdown, the title a first run settles on,
// the local time of a calendar event and the agent-log line of an update-stream event.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "corpus.h"

namespace kestrane::devservice {

// The answer to a question about `topic`, from what the run found.
std::string composeAnswer(const std::string& topic, const std::string& question, const Theme& theme,
                          const std::vector<const CorpusItem*>& found, int64_t now);

// The source's domain, or the host of its URL without a leading "www.".
std::string firstDomain(const CorpusItem& item);

// The title a first run settles on: the name with each word's first letter in upper case.
std::string settledTitle(const std::string& name);

// "YYYY-MM-DD HH:MM", local: when the event falls, counted from `now`.
std::string eventTime(int64_t now, const CorpusEvent& event);

// The agent-log line a client shows for an event, as the topic page writes it.
std::string agentLogLine(const nlohmann::ordered_json& event);

}  // namespace kestrane::devservice
