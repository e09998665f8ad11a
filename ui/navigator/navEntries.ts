import type { IconName } from "../base/iconNames";

export interface NavEntry {
  title: string;
  icon: IconName;
  type: "item";
  href?: string;
  requiresAuth?: boolean;
  id?: string;
}

/** The sidebar's navigation entries, in order. */
export const NAV_ENTRIES: NavEntry[] = [
  { title: "Overview", icon: "dashboard", type: "item", href: "/" },
  { title: "Alerts", icon: "notifications", type: "item", href: "/alerts", requiresAuth: true, id: "alerts" },
  { title: "Calendar", icon: "calendar_month", type: "item", href: "/calendar" },
];
