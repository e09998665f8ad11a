/*
 * Checks the application menu as a platform-neutral model and the helpers that translate it. Item
 * ids lead to the update check, a zoom request or a GIO action name, while labels and accelerators
 * are rewritten into mnemonics and Windows shortcut text.
 */
#include "menu_model.h"

#include <gtest/gtest.h>

namespace kestrane {
namespace {

TEST(MenuModel, TheApplicationMenu) {
  const auto& menu = applicationMenu();
  ASSERT_EQ(menu.size(), 3u);
  // Each submenu is flattened into one line with " |" between sections, so a changed order,
  // grouping or shortcut fails the comparison as surely as a changed label.
  std::vector<std::string> seen;
  for (const auto& submenu : menu) {
    std::string line(submenu.label);
    line += ":";
    for (size_t s = 0; s < submenu.sections.size(); ++s) {
      if (s) line += " |";
      for (const auto& item : submenu.sections[s]) {
        line += " " + std::string(item.label);
        if (!item.accelerator.empty()) line += " (" + std::string(item.accelerator) + ")";
      }
    }
    seen.push_back(line);
  }
  EXPECT_EQ(seen,
            (std::vector<std::string>{
                "&App: Check for Updates | &Exit",
                "&Edit: Undo (<Control>z) Redo (<Control>y) | Cu&t (<Control>x) &Copy (<Control>c) "
                "&Paste (<Control>v) Select &All (<Control>a)",
                "&View: Zoom &In (<Control>equal) Zoom &Out (<Control>minus) &Actual Size "
                "(<Control>0)",
            }));
  // Ids and roles do not appear in the flattened text, so they are checked separately.
  EXPECT_EQ(menu[0].sections[0][0].id, "check_update");
  EXPECT_EQ(menu[0].sections[1][0].role, MenuRole::Quit);
}

TEST(MenuModel, OnlyCheckForUpdatesStartsTheFlow) {
  // The comparison works both ways: check_update must start the flow and no other item may.
  for (const auto& submenu : applicationMenu())
    for (const auto& section : submenu.sections)
      for (const auto& item : section)
        EXPECT_EQ(startsUpdateCheck(item.id), item.id == "check_update") << item.id;
}

TEST(MenuModel, TheViewItemsAskThePageToZoom) {
  // Items without a zoom request are skipped, so the list also proves that no other menu item
  // zooms, and that the order is in, out, reset.
  std::vector<std::string> requests;
  for (const auto& submenu : applicationMenu())
    for (const auto& section : submenu.sections)
      for (const auto& item : section)
        if (auto request = zoomRequestOf(item.id)) requests.emplace_back(*request);
  EXPECT_EQ(requests, (std::vector<std::string>{"in", "out", "reset"}));
  EXPECT_FALSE(zoomRequestOf("check_update"));
}

TEST(MenuModel, ActionNamesAreValidGioNames) {
  // GIO action names allow only letters, digits, "-" and ".". Other characters each become "-", so
  // "a b/c" turns into "a-b-c" while "a.b-c9" stays as it is.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"select_all", "select-all"},
      {"check_update", "check-update"},
      {"quit", "quit"},
      {"a.b-c9", "a.b-c9"},
      {"a b/c", "a-b-c"},
  };
  for (const auto& [id, name] : cases) EXPECT_EQ(menuActionName(id), name) << id;
}

TEST(MenuModel, AccessKeysBecomeMnemonics) {
  // A single "&" becomes "_" and "&&" a literal "&". An underscore already in the label is
  // doubled, or GTK would take it for a mnemonic mark.
  EXPECT_EQ(mnemonicLabel("&Exit"), "_Exit");
  EXPECT_EQ(mnemonicLabel("Cu&t"), "Cu_t");
  EXPECT_EQ(mnemonicLabel("Select &All"), "Select _All");
  EXPECT_EQ(mnemonicLabel("A && B"), "A & B");
  EXPECT_EQ(mnemonicLabel("snake_case"), "snake__case");
}

TEST(MenuModel, ShortcutsAsAWin32MenuShowsThem) {
  // Accelerators that cannot be translated give empty text instead of a partial one: an unknown
  // modifier, a missing key, a function key or an unclosed bracket.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"<Control>z", "Ctrl+Z"},
      {"<Control>y", "Ctrl+Y"},
      {"<Control>a", "Ctrl+A"},
      {"<Primary>c", "Ctrl+C"},
      {"<Control><Shift>z", "Ctrl+Shift+Z"},
      {"<Control>equal", "Ctrl+="},
      {"<Control>minus", "Ctrl+-"},
      {"<Control>0", "Ctrl+0"},
      {"", ""},
      {"<Super>x", ""},
      {"<Control>", ""},
      {"<Control>F5", ""},
      {"<Control", ""},
  };
  for (const auto& [accelerator, text] : cases)
    EXPECT_EQ(windowsShortcutText(accelerator), text) << accelerator;
}

}  // namespace
}  // namespace kestrane
