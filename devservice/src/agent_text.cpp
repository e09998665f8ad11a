/*
 * Turns what a run found into text: Markdown answers chosen by the wording of the question, a
 * capitalised title, local event times and a log line for a stream event. An answer takes one of
 * three forms, tried in this order: a table of dates, a table of sources, or a bullet list closed
 * by the theme's outlook. The helpers at the top prepare cells and tags for the tables. Nothing is
 * kept between calls, and the current time comes in as `now`.
 */
#include "agent_text.h"

#include <algorithm>

#include "time_text.h"
#include "unicode_text.h"

namespace kestrane::devservice {

namespace {

// Finds a word anywhere in the lower-cased text, even inside a longer one: "date" also matches
// "Update". The words themselves must be given in lower case.
bool mentionsAny(const std::string& text, std::initializer_list<const char*> words) {
  std::string l = lowerAscii(text);
  return std::any_of(words.begin(), words.end(),
                     [&](const char* w) { return l.find(w) != std::string::npos; });
}

// A bare pipe would end the table cell early. The search resumes two characters on, past the pipe
// just written; resuming sooner would find that same pipe again and never end.
std::string tableCell(std::string text) {
  for (size_t at = text.find('|'); at != std::string::npos; at = text.find('|', at + 2))
    text.replace(at, 1, "\\|");
  return text;
}

std::string tagLabels(const nlohmann::json& tags) {
  std::string out;
  for (const auto& tag : tags) out += (out.empty() ? "" : ", ") + tag.value("label", "");
  return out;
}

}  // namespace

std::string firstDomain(const CorpusItem& item) {
  if (item.sources.empty()) return {};
  std::string domain = item.sources[0].value("domain", "");
  if (!domain.empty()) return domain;
  std::string url = item.sources[0].value("url", "");
  size_t start = url.find("://");
  start = start == std::string::npos ? 0 : start + 3;
  // With no path after the host, find gives npos; the length is then far too large and substr
  // stops at the end of the text.
  std::string host = url.substr(start, url.find('/', start) - start);
  return host.starts_with("www.") ? host.substr(4) : host;
}

std::string eventTime(int64_t now, const CorpusEvent& event) {
  return localText(localDayAt(now, event.dayOffset, event.hour, event.minute), "%Y-%m-%d %H:%M");
}

std::string composeAnswer(const std::string& topic, const std::string& question, const Theme& theme,
                          const std::vector<const CorpusItem*>& found, int64_t now) {
  // The date words are tested first, so a question with both "when" and "compare" gets the dates.
  if (mentionsAny(question, {"when", "date", "event", "calendar", "upcoming", "schedule"})) {
    std::vector<const CorpusEvent*> upcoming;
    // Day 0 is today, so an event from earlier today is still listed.
    for (const auto& event : theme.events)
      if (event.dayOffset >= 0) upcoming.push_back(&event);
    std::sort(upcoming.begin(), upcoming.end(),
              [](auto* a, auto* b) { return a->dayOffset < b->dayOffset; });
    if (upcoming.size() > 5) upcoming.resize(5);
    std::string out = "These are the next dates I am tracking for **" + topic + "**:\n\n" +
                      "| Date | Event | Tags |\n|---|---|---|\n";
    for (const auto* event : upcoming)
      out += "| " + eventTime(now, *event) + " | " + tableCell(event->title) + " | " +
             tableCell(tagLabels(event->tags)) + " |\n";
    return out + "\nTimes are local.";
  }
  if (mentionsAny(question, {"compare", "source", "table", "who"})) {
    std::string out = "Here is who is reporting on **" + topic + "** and what they lead with:\n\n" +
                      "| Source | Headline |\n|---|---|\n";
    for (const auto* item : found)
      out += "| " + tableCell(firstDomain(*item)) + " | " + tableCell(item->title) + " |\n";
    return out;
  }
  std::string out = "Here is what stands out for **" + topic + "** right now:\n\n";
  for (const auto* item : found)
    out += "- **" + item->title + "**: " + item->summary + " (" + firstDomain(*item) + ")\n";
  return out + "\n" + fillTopic(theme.outlook, topic);
}

std::string settledTitle(const std::string& name) {
  std::string title = name;
  bool wordStart = true;
  for (char& c : title) {
    // Only a space starts a new word and only a to z change: "e-mail news" becomes "E-mail News",
    // and other bytes stay as they are.
    if (wordStart && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    wordStart = c == ' ';
  }
  return title;
}

std::string agentLogLine(const nlohmann::ordered_json& event) {
  auto text = [](const nlohmann::ordered_json& value) -> std::string {
    if (value.is_null()) return "";
    if (value.is_string()) return value.get<std::string>();
    return value.dump();
  };
  // The contains check is needed because operator[] on a const object must not be given an absent
  // key.
  auto member = [&](const char* name) {
    return event.contains(name) ? text(event[name]) : std::string();
  };
  std::string type = member("type");
  if (type == "tool_call") {
    std::string args;
    if (event.contains("args") && event["args"].is_object()) {
      bool first = true;
      // Only the values are shown, in the object's own order: tool "search" with {"q": "rates",
      // "n": 3} reads search(rates, 3).
      for (const auto& [key, value] : event["args"].items()) {
        args += (first ? "" : ", ") + text(value);
        first = false;
      }
    }
    // An absent or null tool is named "tool".
    bool named = event.contains("tool") && !event["tool"].is_null();
    return "🔧 " + (named ? member("tool") : std::string("tool")) + "(" + args + ")";
  }
  if (type == "phase") return "📋 " + member("name");
  if (type == "think") return "💭 " + member("content");
  if (type == "iteration") return "🔄 Iteration " + member("n") + "/" + member("max");
  // Other types show their remaining members as JSON. The copy lets `type`, already in the
  // brackets, and `task_id` be dropped without touching the caller's event.
  nlohmann::ordered_json rest = event;
  rest.erase("type");
  rest.erase("task_id");
  return "✨ [" + type + "] " + (rest.empty() ? "" : rest.dump());
}

}  // namespace kestrane::devservice
