import "./alerts.css";
import { useEffect, useId, useState } from "react";
import { Link } from "react-router";
import { dataReloads } from "../base/dataReload";
import { Icon } from "../base/Icon";
import { PageLayout } from "../base/PageLayout";
import { useAuth } from "../session/AuthProvider";
import { browserPermission } from "./alertNotifications";
import { useAlerts } from "./AlertsProvider";
import { AlertsSwitch } from "./AlertsSwitch";
import { DailyBriefControls } from "./DailyBrief";
import { INTERVAL_CHOICES } from "./checkSchedule";
import type { AlertItem } from "./watchedTopics";
import { topicHref } from "../base/routeTable";

function AlertRow({ item }: { item: AlertItem }) {
  return (
    <li className="alert-item">
      <div className="alert-item__meta">
        <span className="alert-item__site">{item.site}</span>
        {item.time && (
          <>
            <span aria-hidden="true">·</span>
            <span className="alert-item__time">{item.time}</span>
          </>
        )}
      </div>
      {item.url ? (
        <a className="alert-item__title" href={item.url} target="_blank" rel="noopener noreferrer">
          {item.title}
        </a>
      ) : (
        <span className="alert-item__title">{item.title}</span>
      )}
    </li>
  );
}

/** "/alerts": the new items of the watched topics, newest first, grouped by topic. */
export function AlertsPage() {
  const { isLoggedIn } = useAuth();
  const alerts = useAlerts();
  // F5 in the desktop window: the watched topics are checked now.
  const { checking, checkNow } = alerts;
  useEffect(() => dataReloads.subscribe(() => void (checking || checkNow())), [checking, checkNow]);
  const [refused, setRefused] = useState(false);
  const intervalId = useId();
  const checkedAt =
    alerts.lastChecked === null ? "" : new Date(alerts.lastChecked).toLocaleTimeString([], { hour: "2-digit", minute: "2-digit" });

  const toggleNotifications = async () => {
    const on = !alerts.notificationsOn;
    const done = await alerts.setNotifications(on).catch((error: unknown) => {
      console.error("Failed to change notifications:", error);
      return false;
    });
    setRefused(on && !done);
  };

  return (
    <PageLayout headerProps={{ breadcrumbs: ["Alerts"], showShare: false }}>
      <div className="alerts-page">
        <div className="alerts-page__toolbar">
          <h1 className="alerts-page__title">Alerts</h1>
          {/* The stored record is read at once; until then there is nothing true to show. */}
          {isLoggedIn && alerts.loaded && (
            <div className="alerts-page__actions">
              <AlertsSwitch label="Desktop notifications" on={alerts.notificationsOn} onToggle={() => void toggleNotifications()} />
              <div className="alerts-interval">
                <label htmlFor={intervalId}>Check every</label>
                <select id={intervalId} value={alerts.interval} onChange={(event) => alerts.setCheckInterval(Number(event.target.value))}>
                  {INTERVAL_CHOICES.map((minutes) => (
                    <option key={minutes} value={minutes}>
                      {minutes} minutes
                    </option>
                  ))}
                </select>
              </div>
              {/* Stays focusable while checking: aria-disabled, not disabled. */}
              <button
                type="button"
                className="alerts-page__read alerts-page__check"
                aria-disabled={alerts.checking || undefined}
                onClick={() => {
                  if (!alerts.checking) void alerts.checkNow();
                }}
              >
                {alerts.checking && <span className="alerts-page__spinner" aria-hidden="true" />}
                {alerts.checking ? "Checking…" : "Check now"}
              </button>
              <button type="button" className="alerts-page__read" disabled={alerts.total === 0} onClick={alerts.markAllRead}>
                Mark all read
              </button>
            </div>
          )}
        </div>
        {isLoggedIn && (
          <p className="alerts-page__status" role="status">
            {alerts.checking ? "Checking the watched topics…" : checkedAt && `Checked at ${checkedAt}.`}
          </p>
        )}
        {isLoggedIn && alerts.loaded && <DailyBriefControls />}
        {refused && (
          <p className="alerts-page__note" role="status">
            {browserPermission() === "unsupported"
              ? "This browser cannot show notifications."
              : "Notifications are blocked for this site. Allow them in the browser's site settings, then turn the switch on again."}
          </p>
        )}
        {!isLoggedIn ? (
          <p className="alerts-page__empty">Sign in to watch topics and see their new items here.</p>
        ) : !alerts.loaded ? null : alerts.groups.length === 0 ? (
          <div className="alerts-page__empty">
            <Icon name="notifications" size={32} />
            <p>No new items.</p>
            <p>
              To hear about a topic, open it and press the star <Icon name="star" size={16} /> in its header (Watch this topic). Its new
              items are listed here, and counted beside it in the Library.
            </p>
          </div>
        ) : (
          alerts.groups.map((group) => (
            <section key={group.id} className="alert-group" aria-labelledby={`alert-group-${group.id}`}>
              <h2 id={`alert-group-${group.id}`} className="alert-group__heading">
                <Link to={topicHref(group.id)} className="alert-group__topic">
                  {group.name}
                </Link>
                <span className="alert-group__count">{group.items.length} new</span>
              </h2>
              <ul className="alert-group__items">
                {group.items.map((item, index) => (
                  <AlertRow key={index} item={item} />
                ))}
              </ul>
            </section>
          ))
        )}
      </div>
    </PageLayout>
  );
}
