// A topic's texts as its page hands them to the search (name, summary and feed items), for a
// window without a local store. Texts are cut to what the index keeps: a feed of thousands of
// items crosses to the search worker without its long tails.
import type { Topic } from "../api/records";
import type { CatalogTopicTexts } from "../base/searchCatalog";
import { LABEL_CHARS, TEXT_CHARS } from "../search/searchIndex";
import { topicDocs } from "../search/topicDocs";

export function catalogFeed(topic: Topic): CatalogTopicTexts {
  const docs = topicDocs("", topic, []);
  return {
    topicName: docs.topicName.slice(0, LABEL_CHARS),
    summary: docs.summary.slice(0, TEXT_CHARS),
    news: docs.news.map((item) => ({
      key: item.key,
      title: item.title.slice(0, LABEL_CHARS),
      summary: item.summary.slice(0, TEXT_CHARS),
      site: item.site.slice(0, LABEL_CHARS),
    })),
  };
}
