// The service's endpoints, one operation each.
import { apiRequest } from "./apiRequest";
import type {
  CalendarEvent,
  ConversationMessage,
  CreatedTopic,
  CreateTopicBody,
  Ignored,
  SearchProgressEntry,
  Topic,
  TopicTree,
  UpdateTopicBody,
} from "./records";

export const getTree = () => apiRequest<TopicTree>("/api/tree");

/**
 * The path of one topic's endpoint: the id (any text, e.g. a route's path segment) percent-encoded
 * as one path segment, so that no id reaches another endpoint. An id that a URL would read as
 * "this folder" or "the folder above" ("", ".", "..") is refused with a TypeError.
 */
export function topicPath(id: number | string, rest = ""): string {
  const text = String(id);
  if (text === "" || text === "." || text === "..") throw new TypeError("Not a topic id");
  return `/api/topics/${encodeURIComponent(text)}${rest}`;
}

export const getTopic = async (id: number | string) => apiRequest<Topic>(topicPath(id));

export const createTopic = (body: CreateTopicBody) => apiRequest<CreatedTopic>("/api/topics", "POST", body);

export const updateTopic = async (id: number | string, body: UpdateTopicBody) =>
  apiRequest<Ignored>(topicPath(id), "PATCH", body);

export const deleteTopic = async (id: number | string) => apiRequest<Ignored>(topicPath(id), "DELETE");

export const reorderTopics = (topicIds: number[], parentId?: number | null) =>
  apiRequest<Ignored>("/api/topics/reorder", "POST", {
    topic_ids: topicIds,
    parent_id: parentId ?? undefined,
  });

export const getTopicConversation = async (id: number | string, limit = 50, offset = 0) =>
  apiRequest<ConversationMessage[]>(topicPath(id, `/conversations?limit=${limit}&offset=${offset}`));

export const sendTopicMessage = async (id: number | string, message: string) =>
  apiRequest<Ignored>(topicPath(id, "/chat"), "POST", { message });

export const clearTopicConversation = async (id: number | string) =>
  apiRequest<Ignored>(topicPath(id, "/conversations"), "DELETE");

export const getSearchProgress = async (id: number | string) =>
  apiRequest<SearchProgressEntry[]>(topicPath(id, "/search-progress"));

export const getCalendarEvents = () => apiRequest<CalendarEvent[]>("/api/calendar/events");

