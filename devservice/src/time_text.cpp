/*
 * Turns epoch seconds into text, and into other epoch seconds, through the C calendar functions.
 * feedTime builds on localText, while isoUtc goes through UTC and so does not depend on the
 * machine's time zone. localDayAt and localMonthDay both go through localShifted, which edits the
 * broken-down local time and has mktime turn it back.
 */
#include "time_text.h"

#include <chrono>
#include <ctime>
#include <optional>

namespace kestrane::devservice {

int64_t nowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string localText(int64_t when, const char* format) {
  std::time_t t = static_cast<std::time_t>(when);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[64];
  // strftime returns 0 when the text does not fit the buffer, and the result is then empty.
  size_t n = std::strftime(buf, sizeof buf, format, &tm);
  return std::string(buf, n);
}

std::string feedTime(int64_t when, int64_t now) {
  // Whole local dates are compared, so an item from 23:50 seen at 00:10 already shows its date.
  if (localText(when, "%Y-%m-%d") == localText(now, "%Y-%m-%d")) return localText(when, "%H:%M");
  return localText(when, "%b %d");
}

std::string ageText(int64_t when, int64_t now) {
  int64_t age = now - when;
  if (age < 60) return "Just now";
  if (age < 3600) return std::to_string(age / 60) + " min ago";
  if (age < 86400) return std::to_string(age / 3600) + " h ago";
  int64_t days = age / 86400;
  return std::to_string(days) + (days == 1 ? " day ago" : " days ago");
}

std::string isoUtc(int64_t when) {
  std::time_t t = static_cast<std::time_t>(when);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return std::string(buf, n);
}

namespace {

// Local time at the given fields of the date of `when`, shifted; mktime normalises overflow.
int64_t localShifted(int64_t when, int months, int days, std::optional<int> day, int hour,
                     int minute) {
  std::time_t t = static_cast<std::time_t>(when);
  std::tm tm{};
  localtime_r(&t, &tm);
  tm.tm_mon += months;
  // With day 30 and days = 2 in a 30-day month this gives 32, which mktime turns into the 2nd.
  tm.tm_mday = day.value_or(tm.tm_mday) + days;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = 0;
  // -1 lets mktime work out daylight saving for the new date; the flag taken from `when` could put
  // the hour off by one.
  tm.tm_isdst = -1;
  return static_cast<int64_t>(std::mktime(&tm));
}

}  // namespace

int64_t localDayAt(int64_t when, int days, int hour, int minute) {
  return localShifted(when, 0, days, std::nullopt, hour, minute);
}

int64_t localMonthDay(int64_t when, int monthOffset, int day, int hour, int minute) {
  return localShifted(when, monthOffset, 0, day, hour, minute);
}

}  // namespace kestrane::devservice
