// The window's menu bar as Win32 holds it: items, access keys and shortcuts read back.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "menu.h"
#include "win_text.h"

namespace kestrane::win {
namespace {

// The text comes back raw, with the & of the access key and the tab before the shortcut, so the
// expected strings spell out both.
std::string itemText(HMENU menu, UINT position) {
  wchar_t buffer[256] = {};
  GetMenuStringW(menu, position, buffer, 256, MF_BYPOSITION);
  return utf8FromWide(buffer);
}

// "Label" for items, "-" for separators, each with its command's model id.
std::vector<std::string> readBack(HMENU popup) {
  std::vector<std::string> out;
  int count = GetMenuItemCount(popup);
  for (int i = 0; i < count; ++i) {
    MENUITEMINFOW info{};
    // Win32 requires the structure's size to be set before the call.
    info.cbSize = sizeof info;
    info.fMask = MIIM_FTYPE | MIIM_ID | MIIM_STATE;
    EXPECT_TRUE(GetMenuItemInfoW(popup, i, TRUE, &info));
    // Separators leave the loop here, before the checks for a disabled state and a command, which
    // concern real items only.
    if (info.fType & MFT_SEPARATOR) {
      out.push_back("-");
      continue;
    }
    EXPECT_FALSE(info.fState & MFS_DISABLED) << itemText(popup, i);
    const MenuItemSpec* item = menuItemForCommand(info.wID);
    // An id the model does not know becomes "?", so it shows up as a mismatch in the caller's list
    // instead of a null dereference.
    out.push_back(itemText(popup, i) + " [" + (item ? std::string(item->id) : "?") + "]");
  }
  return out;
}

TEST(WindowsMenuBar, BuiltFromTheModelOnARealWindow) {
  auto bar = buildMenuBar();
  ASSERT_TRUE(bar) << bar.error();
  // The system's STATIC class saves registering a window class. Passing the bar as the menu
  // argument attaches it to the window.
  HWND window = CreateWindowExW(0, L"STATIC", L"Kestrane", WS_OVERLAPPEDWINDOW, 0, 0, 800, 600,
                                nullptr, *bar, GetModuleHandleW(nullptr), nullptr);
  ASSERT_TRUE(window);
  HMENU menu = GetMenu(window);
  ASSERT_EQ(menu, *bar);
  ASSERT_EQ(GetMenuItemCount(menu), 3);
  // Each with its access key: Alt+A, Alt+E, Alt+V open them.
  EXPECT_EQ(itemText(menu, 0), "&App");
  EXPECT_EQ(itemText(menu, 1), "&Edit");
  EXPECT_EQ(itemText(menu, 2), "&View");
  EXPECT_EQ(readBack(GetSubMenu(menu, 0)),
            (std::vector<std::string>{"Check for Updates [check_update]", "-", "&Exit [quit]"}));
  EXPECT_EQ(
      readBack(GetSubMenu(menu, 1)),
      (std::vector<std::string>{"Undo\tCtrl+Z [undo]", "Redo\tCtrl+Y [redo]", "-",
                                "Cu&t\tCtrl+X [cut]", "&Copy\tCtrl+C [copy]",
                                "&Paste\tCtrl+V [paste]", "Select &All\tCtrl+A [select_all]"}));
  EXPECT_EQ(readBack(GetSubMenu(menu, 2)),
            (std::vector<std::string>{"Zoom &In\tCtrl+= [zoom_in]", "Zoom &Out\tCtrl+- [zoom_out]",
                                      "&Actual Size\tCtrl+0 [zoom_reset]"}));
  // Destroying a window also destroys the menu attached to it, so the bar needs no DestroyMenu of
  // its own.
  DestroyWindow(window);
}

// Command ids map back to items by their distance from kFirstMenuCommand. The menus read back
// above hold 2, 6 and 3 items besides separators, 11 in all, so an offset of 12 must find nothing,
// just like the id right before the first.
TEST(WindowsMenuBar, CommandsOutsideTheModelAreNoItem) {
  EXPECT_EQ(menuItemForCommand(0), nullptr);
  EXPECT_EQ(menuItemForCommand(kFirstMenuCommand - 1), nullptr);
  EXPECT_EQ(menuItemForCommand(kFirstMenuCommand + 12), nullptr);
  ASSERT_NE(menuItemForCommand(kFirstMenuCommand), nullptr);
  EXPECT_EQ(menuItemForCommand(kFirstMenuCommand)->id, "check_update");
}

}  // namespace
}  // namespace kestrane::win
