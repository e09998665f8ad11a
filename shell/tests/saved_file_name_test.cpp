// The save dialog's file names, from the table that the UI's tests read too: every name the UI
// proposes passes the shell's check, and the shell refuses what the UI must never propose.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "command_router.h"

namespace kestrane {
namespace {

nlohmann::json table() {
  std::ifstream in(KESTRANE_SAVED_FILE_NAMES);
  return nlohmann::json::parse(in);
}

TEST(SavedFileNames, TheShellAcceptsEveryNameTheUiProposes) {
  const auto cases = table();
  ASSERT_EQ(cases["maxBytes"].get<size_t>(), kMaxSavedFileNameBytes);
  ASSERT_FALSE(cases["proposed"].empty());
  for (const auto& c : cases["proposed"])
    for (const char* kind : {"topic", "event"}) {
      const auto name = c[kind].get<std::string>();
      auto checked = checkSaveFileName(name);
      EXPECT_TRUE(checked) << name << ": " << (checked ? "" : checked.error());
    }
  for (const auto& name : cases["accepted"])
    EXPECT_TRUE(checkSaveFileName(name.get<std::string>())) << name;
}

TEST(SavedFileNames, RefusesDeviceNamesBidiControlsAndLongNames) {
  const auto cases = table();
  ASSERT_FALSE(cases["refused"].empty());
  for (const auto& name : cases["refused"])
    EXPECT_FALSE(checkSaveFileName(name.get<std::string>())) << name;
}

}  // namespace
}  // namespace kestrane
