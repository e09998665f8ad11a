// Records exchanged with the news-agent service. JSON member names are the service's own.

export interface TopicTreeNode {
  id: number;
  name: string;
  /** "folder" marks a folder; any other value a topic. */
  icon: string;
  children?: TopicTreeNode[];
}

export interface TopicTree {
  roots?: TopicTreeNode[];
}

export type TagColor = "blue" | "gray" | "purple" | "green" | (string & {});

export interface Tag {
  label: string;
  color: TagColor;
}

export interface FeedSource {
  url: string;
  domain?: string;
}

export interface FeedItem {
  time: string;
  title: string;
  summary: string;
  sources?: FeedSource[];
  source?: string;
  tags: Tag[];
}

export interface Topic {
  id?: number;
  name: string;
  breadcrumbs?: string[];
  intent?: { expected_info?: string };
  status: { active: boolean; label: string };
  insights: string | number;
  lastScan: string;
  executiveSummary: { text: string; points: string[]; agent_log?: string[] };
  news: FeedItem[];
}

/** The created topic; only its id is read. */
export interface CreatedTopic {
  id: number;
}

export interface ConversationMessage {
  id: number;
  role: "user" | "assistant" | (string & {});
  content: string;
  metadata: Record<string, unknown>;
  task_id: string | number | null;
  created_at: string;
}

export type SearchStatus = "searching" | "found" | "crawling" | "article_ready" | "content_ready";

export interface SearchArticle {
  url: string;
  title?: string;
  source?: string;
}

export interface SearchProgressEntry {
  query: string;
  status: SearchStatus;
  articles?: SearchArticle[];
  done_urls?: string[];
  urls_to_crawl: number;
}

export interface CalendarEvent {
  time: string;
  title: string;
  topic_name: string;
  tags: Tag[];
}

export interface UserProfile {
  name: string;
  picture?: string;
  [member: string]: unknown;
}

export interface TokenResponse {
  access_token: string;
  user: UserProfile;
}

export interface CreateTopicBody {
  name: string;
  icon?: string;
  parent_id?: number;
}

export interface UpdateTopicBody {
  parent_id?: number;
  name?: string;
}

/** Whatever the service answers where the caller does not read the answer. */
export type Ignored = unknown;

/** One event of a topic's update stream: a `type`, an optional `task_id` and members by type. */
export interface TopicUpdateEvent {
  type: string;
  task_id?: unknown;
  [member: string]: unknown;
}

/** Whether an answer of GET /api/topics/{id} is a topic that can be shown (null, {} or a list is not). */
export const isTopic = (value: unknown): value is Topic =>
  value !== null && typeof value === "object" && !Array.isArray(value) && Object.keys(value).length > 0;
