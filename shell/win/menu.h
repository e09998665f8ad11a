#pragma once
// The window's menu bar, built from the core's menu model.
#include <windows.h>

#include <expected>
#include <string>

#include "menu_model.h"

namespace kestrane::win {

// The command id of the first item; items follow in the model's order.
inline constexpr UINT kFirstMenuCommand = 1000;

// A menu bar of the model's submenus: labels keep their "&" access keys, shortcuts are shown
// after a tab and never installed as accelerators, so the keys reach the page first.
std::expected<HMENU, std::string> buildMenuBar();

// The model's item for a WM_COMMAND id, or null.
const MenuItemSpec* menuItemForCommand(UINT command);

}  // namespace kestrane::win
