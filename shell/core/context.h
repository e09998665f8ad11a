#pragma once
// The application context: configuration, permission tables and the asset table, created
// once on a thread of its own with an 8 MiB stack.
#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "app_config.h"
#include "asset_table.h"
#include "permissions.h"

namespace kestrane {

struct AppContext {
  AppConfig config;
  PermissionSet permissions;
  AssetTable assets;
};

inline constexpr size_t kContextThreadStack = 8 * 1024 * 1024;

// Runs `make` on a new thread with an 8 MiB stack and waits for it. The error is the line
// to print before exiting with status 101.
std::expected<std::unique_ptr<AppContext>, std::string> createContextOnThread(
    const std::function<std::unique_ptr<AppContext>()>& make);

}  // namespace kestrane
