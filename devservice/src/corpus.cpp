/*
 * Turns the compiled-in JSON text into themes and picks one for a topic by its name. parse checks
 * the data while reading, so that code using a theme can count on enough items, queries and
 * thoughts. builtIn does this once and shares the result, and fillTopic puts a topic's name into
 * the templates.
 */
#include "corpus.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "unicode_text.h"

namespace kestrane::devservice {

extern const char* const kCorpusJson;

namespace {

// Depends on the bytes alone, so a name gets the same value at every start, which std::hash does
// not promise.
uint64_t fnv1a(const std::string& text) {
  uint64_t hash = 1469598103934665603ull;
  for (unsigned char c : text) hash = (hash ^ c) * 1099511628211ull;
  return hash;
}

}  // namespace

std::string fillTopic(std::string text, const std::string& topic) {
  for (size_t at = text.find("{topic}"); at != std::string::npos;
       at = text.find("{topic}", at + topic.size()))
    text.replace(at, 7, topic);
  return text;
}

Corpus Corpus::parse(const std::string& text) {
  auto root = nlohmann::json::parse(text);
  Corpus corpus;
  for (const auto& t : root.at("themes")) {
    Theme theme;
    theme.id = t.at("id").get<std::string>();
    theme.keywords = t.at("keywords").get<std::vector<std::string>>();
    theme.queries = t.at("queries").get<std::vector<std::string>>();
    theme.thoughts = t.at("thoughts").get<std::vector<std::string>>();
    theme.outlook = t.at("outlook").get<std::string>();
    for (const auto& i : t.at("items")) {
      theme.items.push_back(CorpusItem{i.at("title").get<std::string>(),
                                       i.at("summary").get<std::string>(), i.at("sources"),
                                       i.at("tags"), i.value("age_minutes", 60)});
    }
    for (const auto& e : t.at("events")) {
      CorpusEvent event;
      event.dayOffset = e.at("day_offset").get<int>();
      // The fixed positions need two-digit parts: "14:30" gives 14 and 30.
      std::string at = e.value("at", "09:00");
      event.hour = std::stoi(at.substr(0, 2));
      event.minute = std::stoi(at.substr(3, 2));
      event.title = e.at("title").get<std::string>();
      event.tags = e.at("tags");
      theme.events.push_back(std::move(event));
    }
    if (theme.items.size() < 4 || theme.queries.empty() || theme.thoughts.empty())
      throw std::runtime_error("corpus theme " + theme.id + " is too small");
    corpus.themes_.push_back(std::move(theme));
  }
  if (corpus.themes_.empty()) throw std::runtime_error("the corpus has no themes");
  return corpus;
}

const Corpus& Corpus::builtIn() {
  static const Corpus corpus = parse(kCorpusJson);
  return corpus;
}

// The first theme in corpus order with a matching keyword wins. Only the name is lowered, so
// keywords must be lower case, and they match inside words too. The modulo relies on parse
// refusing an empty corpus.
const Theme& Corpus::themeFor(const std::string& topicName) const {
  std::string name = lowerAscii(topicName);
  for (const auto& theme : themes_)
    for (const auto& keyword : theme.keywords)
      if (name.find(keyword) != std::string::npos) return theme;
  return themes_[fnv1a(name) % themes_.size()];
}

}  // namespace kestrane::devservice
