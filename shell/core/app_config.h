#pragma once
// The application configuration, fixed when the executable is built.
#include <string>

#include "kestrane_version.h"

namespace kestrane {

struct WindowConfig {
  std::string label = "main";
  std::string title = "Kestrane";
  int width = 800;  // logical pixels
  int height = 600;
  std::string url = "/";  // the entry document, index.html, answers the root
};

struct AppConfig {
  std::string productName = "Kestrane";
  std::string version = kVersion;
  std::string identifier = "com.kestrane.app";
  std::string description = "Kestrane frontend client";
  WindowConfig window;
  // Where /api/ requests of the page are forwarded.
  std::string serviceUrl;
  // Update manifest URL and the base64 minisign public-key file.
  std::string updaterEndpoint;
  std::string updaterPubkey;
  // URL schemes handed to the deep-link service.
  std::string deepLinkScheme = "kestrane";
};

// The scheme and host of the shell's own origin, from which the UI is served.
inline constexpr const char* kAppScheme = "kestrane-ui";
inline constexpr const char* kAppOrigin = "kestrane-ui://app";

// The configuration this executable was built with (defined per executable).
AppConfig builtAppConfig();

// The service address in force: the environment's KESTRANE_SERVICE_URL when set, for
// development, else the built one.
std::string effectiveServiceUrl(const AppConfig& config);

}  // namespace kestrane
