#pragma once
// How times are written in the service's records. Times are seconds since the Unix epoch.
#include <cstdint>
#include <string>

namespace kestrane::devservice {

int64_t nowSeconds();
// strftime in local time.
std::string localText(int64_t when, const char* format);
// "HH:MM" on the day of `now`, "Mon DD" before.
std::string feedTime(int64_t when, int64_t now);
// "Just now", "12 min ago", "3 h ago", "2 days ago".
std::string ageText(int64_t when, int64_t now);
// "2026-12-15T13:14:47Z"
std::string isoUtc(int64_t when);
// Local time of day on the day `days` after the day of `when`.
int64_t localDayAt(int64_t when, int days, int hour, int minute);
// Local time of day `day` of the month `monthOffset` months after the month of `when`.
int64_t localMonthDay(int64_t when, int monthOffset, int day, int hour, int minute);
}  // namespace kestrane::devservice
