#pragma once
// Desktop notifications about watched topics: a GNotification sent through the application;
// its default action raises the window and tells the page which topic to open.
#include "topic_notification.h"

namespace kestrane::gtk {

class Application;

// Adds the application action "open-topic" that a notification's default action names.
void registerOpenTopicAction(Application& app);

// Sends (or replaces) the notification of one topic.
void showTopicNotification(Application& app, const TopicNotification& notification);

}  // namespace kestrane::gtk
