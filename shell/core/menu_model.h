#pragma once
// The application menu as data: submenus, sections (separated by separators) and items.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane {

// What an item does: the shell's own item reports its event; the others are the platform's
// predefined items.
enum class MenuRole { Custom, Quit, Undo, Redo, Cut, Copy, Paste, SelectAll };

struct MenuItemSpec {
  std::string_view id;           // the menu event's item id
  std::string_view label;        // "&" marks the access key
  std::string_view accelerator;  // GTK accelerator syntax; empty for none
  MenuRole role;
};

struct SubmenuSpec {
  std::string_view label;
  std::vector<std::vector<MenuItemSpec>> sections;
};

inline constexpr std::string_view kCheckUpdateItem = "check_update";
inline constexpr std::string_view kZoomInItem = "zoom_in";
inline constexpr std::string_view kZoomOutItem = "zoom_out";
inline constexpr std::string_view kZoomResetItem = "zoom_reset";
// The page's event that a View menu item sends, with "in", "out" or "reset" as its payload.
inline constexpr std::string_view kZoomEvent = "view://zoom";

const std::vector<SubmenuSpec>& applicationMenu();

// A label with "&" access keys in GTK's mnemonic form ("_"); "&&" is a literal "&" and a
// literal "_" is doubled.
std::string mnemonicLabel(std::string_view label);

// The item's id as an action name, which takes letters, digits, '-' and '.' only: each other
// character becomes '-' ("select_all" is the action "select-all").
std::string menuActionName(std::string_view itemId);

// An accelerator in GTK syntax ("<Control>z") as a Win32 menu shows it after a tab ("Ctrl+Z");
// empty for none or for one it cannot read.
std::string windowsShortcutText(std::string_view accelerator);

// Whether a menu event starts the update flow.
bool startsUpdateCheck(std::string_view itemId);

// The zoom request ("in", "out", "reset") that a menu item sends to the page, if it is one.
std::optional<std::string_view> zoomRequestOf(std::string_view itemId);

}  // namespace kestrane
