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

export const getTopic = (id: number | string) => apiRequest<Topic>(`/api/topics/${id}`);

export const createTopic = (body: CreateTopicBody) => apiRequest<CreatedTopic>("/api/topics", "POST", body);

export const updateTopic = (id: number | string, body: UpdateTopicBody) =>
  apiRequest<Ignored>(`/api/topics/${id}`, "PATCH", body);

export const deleteTopic = (id: number | string) => apiRequest<Ignored>(`/api/topics/${id}`, "DELETE");

export const reorderTopics = (topicIds: number[], parentId?: number | null) =>
  apiRequest<Ignored>("/api/topics/reorder", "POST", {
    topic_ids: topicIds,
    parent_id: parentId ?? undefined,
  });

export const getTopicConversation = (id: number | string, limit = 50, offset = 0) =>
  apiRequest<ConversationMessage[]>(`/api/topics/${id}/conversations?limit=${limit}&offset=${offset}`);

export const sendTopicMessage = (id: number | string, message: string) =>
  apiRequest<Ignored>(`/api/topics/${id}/chat`, "POST", { message });

export const clearTopicConversation = (id: number | string) =>
  apiRequest<Ignored>(`/api/topics/${id}/conversations`, "DELETE");

export const getSearchProgress = (id: number | string) =>
  apiRequest<SearchProgressEntry[]>(`/api/topics/${id}/search-progress`);

export const getCalendarEvents = () => apiRequest<CalendarEvent[]>("/api/calendar/events");

// subscribeToTopicUpdates (GET /api/topics/{id}/updates, read as a stream) lives with the topic page.
