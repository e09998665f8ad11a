/*
 * Turns the application's menu model into a Win32 menu bar and maps command ids back to the
 * model's items. Both directions walk submenus, sections and items in the same order, with ids
 * counted up from kFirstMenuCommand, so a change to one walk must be made in the other. Separators
 * take no id.
 */
#include "menu.h"

#include <vector>

#include "win_text.h"

namespace kestrane::win {

namespace {

// The pointers lead into the model itself and menuItemForCommand() keeps them in a static, so the
// model must stay in place unchanged.
std::vector<const MenuItemSpec*> itemsInOrder() {
  std::vector<const MenuItemSpec*> items;
  for (const SubmenuSpec& submenu : applicationMenu())
    for (const auto& section : submenu.sections)
      for (const MenuItemSpec& item : section) items.push_back(&item);
  return items;
}

}  // namespace

std::expected<HMENU, std::string> buildMenuBar() {
  HMENU bar = CreateMenu();
  if (!bar) return std::unexpected("failed to create the menu bar");
  UINT command = kFirstMenuCommand;
  // Destroying the bar also destroys the popups already attached to it; one not yet attached has
  // to be destroyed separately.
  auto fail = [bar](const std::string& what) {
    DestroyMenu(bar);
    return std::unexpected("failed to create the menu item " + what);
  };
  for (const SubmenuSpec& submenu : applicationMenu()) {
    HMENU popup = CreatePopupMenu();
    if (!popup) return fail(std::string(submenu.label));
    for (size_t s = 0; s < submenu.sections.size(); ++s) {
      if (s > 0 && !AppendMenuW(popup, MF_SEPARATOR, 0, nullptr)) {
        DestroyMenu(popup);
        return fail("separator");
      }
      for (const MenuItemSpec& item : submenu.sections[s]) {
        std::string label(item.label);
        if (std::string shortcut = windowsShortcutText(item.accelerator); !shortcut.empty())
          label += "\t" + shortcut;
        if (!AppendMenuW(popup, MF_STRING, command++, wideFromUtf8(label).c_str())) {
          DestroyMenu(popup);
          return fail(std::string(item.id));
        }
      }
    }
    if (!AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(popup),
                     wideFromUtf8(std::string(submenu.label)).c_str())) {
      DestroyMenu(popup);
      return fail(std::string(submenu.label));
    }
  }
  return bar;
}

const MenuItemSpec* menuItemForCommand(UINT command) {
  static const std::vector<const MenuItemSpec*> items = itemsInOrder();
  // With five items, ids 1000 to 1004 give indexes 0 to 4, while 1005 gives 5 and so null.
  if (command < kFirstMenuCommand || command - kFirstMenuCommand >= items.size()) return nullptr;
  return items[command - kFirstMenuCommand];
}

}  // namespace kestrane::win
