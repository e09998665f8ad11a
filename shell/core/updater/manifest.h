#pragma once
// The update manifest that the release endpoint serves, and the decision whether it offers an
// update for this build.
#include <chrono>
#include <expected>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "updater/version.h"

namespace kestrane::updater {

struct PlatformEntry {
  std::string url;
  std::string signature;
};

struct UpdateManifest {
  Version version;
  std::optional<std::string> notes;
  std::optional<std::chrono::sys_seconds> pubDate;
  // Static form: one entry per target. Otherwise the dynamic form's url and signature.
  std::optional<std::map<std::string, PlatformEntry>> platforms;
  PlatformEntry dynamicEntry;
  nlohmann::json raw;
};

struct Update {
  std::string version;
  std::string currentVersion;
  std::optional<std::string> notes;
  std::optional<std::chrono::sys_seconds> pubDate;
  std::string target;
  std::string url;
  std::string signature;
  nlohmann::json rawManifest;
};

// RFC 3339 date and time ("2026-12-15T13:00:00Z", "...T13:00:00.5+02:00"), as UTC.
std::expected<std::chrono::sys_seconds, std::string> parseRfc3339(std::string_view text);

std::expected<UpdateManifest, std::string> parseManifest(const nlohmann::json& json);
std::expected<UpdateManifest, std::string> parseManifestText(std::string_view body);

// No update unless the manifest's version is greater than `current`; the platform entry is
// looked up only for a greater version.
std::expected<std::optional<Update>, std::string> resolveUpdate(const UpdateManifest& manifest,
                                                                const Version& current,
                                                                std::string_view target);

}  // namespace kestrane::updater
