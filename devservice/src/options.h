#pragma once
// The command line of kestrane-devservice.
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#ifndef KESTRANE_UI_COMPRESSED_DIR
#define KESTRANE_UI_COMPRESSED_DIR ""
#endif

namespace kestrane::devservice {

struct Options {
  std::string host = "127.0.0.1";
  int port = 8787;
  std::string dbPath;  // empty: the default file in the user's data directory
  std::filesystem::path uiDir;
  // The UI's files compressed at build time (kestrane-precompress-ui); used only when made from
  // uiDir, and per file only when not older than the file.
  std::filesystem::path uiCompressedDir = KESTRANE_UI_COMPRESSED_DIR;
  std::filesystem::path releasesDir;
  bool demo = false;
  int agentStepMs = 250;
  int idleStreamSeconds = 60;
  int tokenLifetimeSeconds = 30 * 24 * 3600;
  int rescanSeconds = 0;  // 0: no rescans
  // --bench-account TOPICSxITEMS: a seeded account for the benchmarks; 0 topics: none.
  int benchTopics = 0;
  int benchItems = 0;
  std::vector<std::string> redirectUris;
  std::string clientId = "kestrane-dev";
  bool help = false;
};

inline constexpr const char* kUsage =
    "usage: kestrane-devservice [--listen HOST:PORT] [--db PATH] [--ui DIR] [--demo]\n"
    "                           [--ui-compressed DIR]\n"
    "                           [--agent-step-ms N] [--idle-stream-s N] [--releases DIR]\n"
    "                           [--redirect-uri URL]... [--client-id ID]\n"
    "                           [--token-lifetime-s N] [--rescan-seconds N]\n"
    "                           [--bench-account TOPICSxITEMS]\n";

// Parses the arguments after the program name; the error is a one-line message.
std::expected<Options, std::string> parseOptions(const std::vector<std::string>& args);

// $XDG_DATA_HOME (or ~/.local/share)/kestrane-devservice/devservice.sqlite3
std::filesystem::path defaultDatabasePath();

}  // namespace kestrane::devservice
