/*
 * Exercises WindowState against the real registry and the machine's own monitors: a first start
 * with nothing kept, a written state read back and fitted to the primary work area, and values
 * that do not parse.
 */
#include "window_state.h"

#include <gtest/gtest.h>

#include <string>

namespace kestrane::win {
namespace {

class WindowStateTest : public ::testing::Test {
 protected:
  // Also runs after a failed ASSERT, so an aborted test leaves no key for the next one.
  void TearDown() override { RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str()); }
  // The process id keeps test runs going on at the same time out of each other's key.
  std::wstring key =
      L"Software\\KestraneTests\\WindowState" + std::to_wstring(GetCurrentProcessId());
};

TEST_F(WindowStateTest, KeptUnderTheCurrentUserAndFittedToTheMonitors) {
  WindowState state(key);
  EXPECT_FALSE(state.read());

  const std::vector<ScreenRect> areas = monitorWorkAreas();
  // Stops the test here, since front() on an empty vector is undefined.
  ASSERT_FALSE(areas.empty());
  const ScreenRect& primary = areas.front();
  EXPECT_GT(primary.width, 0);

  // Nothing kept: the default size, placed by the system.
  WindowPlacement first = state.place(816, 639, areas);
  EXPECT_EQ(first.width, std::min(816, primary.width));
  EXPECT_FALSE(first.position);

  // A size and place kept on a monitor that is gone come back on the primary one, within it.
  ASSERT_TRUE(state.write({primary.width + 500, 700, ScreenRect{primary.x + 40000, 20}, true}));
  auto kept = state.read();
  ASSERT_TRUE(kept);
  EXPECT_TRUE(kept->maximized);
  WindowPlacement placed = state.place(816, 639, areas);
  // With a primary area 1920 wide, the kept 2420 is cut to 1920, so the x checks below leave only
  // primary.x.
  EXPECT_EQ(placed.width, primary.width);
  ASSERT_TRUE(placed.position);
  EXPECT_GE(placed.position->x, primary.x);
  EXPECT_LE(placed.position->x + placed.width, primary.x + primary.width);
  EXPECT_TRUE(placed.maximized);
}

TEST_F(WindowStateTest, AnUnreadableValueGivesTheDefault) {
  HKEY raw = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &raw,
                            nullptr),
            ERROR_SUCCESS);
  const wchar_t garbage[] = L"not a window state";
  // The byte count takes in the terminating null, as REG_SZ requires.
  RegSetValueExW(raw, L"WindowPlacement", 0, REG_SZ, reinterpret_cast<const BYTE*>(garbage),
                 sizeof garbage);
  DWORD number = 7;
  RegSetValueExW(raw, L"Other", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number),
                 sizeof number);
  RegCloseKey(raw);
  WindowState state(key);
  EXPECT_FALSE(state.read());
  EXPECT_FALSE(state.place(816, 639, monitorWorkAreas()).maximized);
}

}  // namespace
}  // namespace kestrane::win
