#pragma once
// The news the simulated agent "finds": themes with their searches, articles and events,
// written for this service and compiled into it (devservice/data/corpus.json).
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace kestrane::devservice {

struct CorpusItem {
  std::string title;
  std::string summary;
  nlohmann::json sources;  // [{"url", "domain"}]
  nlohmann::json tags;     // [{"label", "color"}]
  int ageMinutes = 0;      // how long before the run it was published
};

struct CorpusEvent {
  int dayOffset = 0;  // days after the run
  int hour = 9;
  int minute = 0;
  std::string title;
  nlohmann::json tags;
};

struct Theme {
  std::string id;
  std::vector<std::string> keywords;
  std::vector<std::string> queries;   // "{topic}" stands for the topic's name
  std::vector<std::string> thoughts;  // likewise
  std::string outlook;                // the summary's closing sentence
  std::vector<CorpusItem> items;
  std::vector<CorpusEvent> events;
};

class Corpus {
 public:
  static const Corpus& builtIn();
  // Throws on text that is not a corpus.
  static Corpus parse(const std::string& text);

  // The theme whose keywords the name mentions; otherwise one chosen by the name alone.
  const Theme& themeFor(const std::string& topicName) const;
  const std::vector<Theme>& themes() const { return themes_; }

 private:
  std::vector<Theme> themes_;
};

// Replaces every "{topic}" in the template.
std::string fillTopic(std::string text, const std::string& topic);

}  // namespace kestrane::devservice
