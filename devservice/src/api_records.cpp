/*
 * Converts store rows into the JSON that the API routes send. Most records are built as JSON
 * values for the caller to serialise, while the topic tree is appended straight to one string by a
 * recursive walk with its own escaping. Ages, feed times and the split between upcoming and past
 * events are worked out from the `now` passed in, so one answer can use a single moment
 * throughout.
 */
#include "api_records.h"

#include "time_text.h"

namespace kestrane::devservice {

namespace {

void appendJsonString(std::string& out, const std::string& text) {
  static const char* kHex = "0123456789abcdef";
  out += '"';
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
}

// `index` and the entries of `children` are positions in `tree.nodes`, not node ids. The function
// calls itself for the children, so its depth is that of the tree, and a cycle among the indices
// would never end.
void appendNode(std::string& out, const TreeNodes& tree, size_t index) {
  const TreeNode& node = tree.nodes[index];
  out += "{\"id\":";
  out += std::to_string(node.id);
  out += ",\"name\":";
  appendJsonString(out, node.name);
  out += ",\"icon\":";
  appendJsonString(out, node.icon);
  // An empty folder still gets "children":[], while a childless topic has no such member.
  if (node.isFolder() || !node.children.empty()) {
    out += ",\"children\":[";
    for (size_t i = 0; i < node.children.size(); ++i) {
      if (i) out += ',';
      appendNode(out, tree, node.children[i]);
    }
    out += ']';
  }
  out += '}';
}

}  // namespace

Json profileRecord(const User& user) {
  Json out = {{"id", user.id}, {"name", user.name}, {"email", user.email}};
  if (!user.picture.empty()) out["picture"] = user.picture;
  return out;
}

std::string treeText(const TreeNodes& tree) {
  std::string out;
  // A rough size to save reallocations: 1000 nodes reserve 64064 bytes. Longer names just make the
  // string grow.
  out.reserve(64 + tree.nodes.size() * 64);
  out += "{\"roots\":[";
  for (size_t i = 0; i < tree.roots.size(); ++i) {
    if (i) out += ',';
    appendNode(out, tree, tree.roots[i]);
  }
  out += "]}";
  return out;
}

Json topicRecord(const TopicContentRow& topic, int64_t now) {
  const bool scanned = topic.lastScanAt.has_value();
  // The first match wins: a folder being researched reads "Researching", and a folder reads
  // "Folder" even after a scan. The `active` flag below ignores the icon and depends only on
  // research and scans.
  std::string label = topic.researching        ? "Researching"
                      : topic.icon == "folder" ? "Folder"
                      : scanned                ? "Monitoring"
                                               : "Waiting";
  Json news = Json::array();
  for (const auto& item : topic.feed)
    news.push_back({{"id", item.id},
                    {"time", feedTime(item.publishedAt, now)},
                    {"title", item.title},
                    {"summary", item.summary},
                    {"sources", item.sources},
                    {"tags", item.tags}});
  return {
      {"id", topic.id},
      {"name", topic.name},
      {"icon", topic.icon},
      {"parent_id", topic.parentId ? Json(*topic.parentId) : Json(nullptr)},
      {"breadcrumbs", topic.breadcrumbs},
      {"intent", {{"expected_info", topic.expectedInfo}}},
      {"status", {{"active", topic.researching || scanned}, {"label", label}}},
      {"insights", topic.insights},
      {"lastScan", scanned ? ageText(*topic.lastScanAt, now) : "Never"},
      {"executiveSummary",
       {{"text", topic.summaryText},
        {"points", topic.summaryPoints},
        {"agent_log", topic.agentLog}}},
      {"news", std::move(news)},
  };
}

Json conversationRecord(const std::vector<MessageRow>& messages) {
  Json out = Json::array();
  for (const auto& message : messages)
    out.push_back({{"id", message.id},
                   {"role", message.role},
                   {"content", message.content},
                   {"metadata", message.metadata},
                   {"task_id", message.taskId ? Json(*message.taskId) : Json(nullptr)},
                   {"created_at", isoUtc(message.createdAt)}});
  return out;
}

Json searchProgressRecord(const std::vector<SearchRow>& searches) {
  Json out = Json::array();
  for (const auto& search : searches)
    out.push_back({{"query", search.query},
                   {"status", search.status},
                   {"articles", search.articles},
                   {"done_urls", search.doneUrls},
                   {"urls_to_crawl", search.urlsToCrawl}});
  return out;
}

Json calendarRecord(const std::vector<CalendarEntry>& events, int64_t now) {
  // Upcoming events first (the client lists the first few), then the past ones.
  std::string today = localText(now, "%Y-%m-%d");
  Json upcoming = Json::array(), past = Json::array();
  for (const auto& event : events) {
    Json record = {{"time", event.time},
                   {"title", event.title},
                   {"topic_name", event.topicName},
                   {"tags", event.tags}};
    (event.time.substr(0, 10) >= today ? upcoming : past).push_back(std::move(record));
  }
  for (auto& event : past) upcoming.push_back(std::move(event));
  return upcoming;
}

}  // namespace kestrane::devservice
