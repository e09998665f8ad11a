/*
 * Holds the menu as one constant table and turns its labels, ids and accelerators into the forms
 * that the platforms' menus take. When an item is chosen, its id tells whether it starts the
 * update flow, sends a zoom request or does neither.
 */
#include "menu_model.h"

#include <cctype>
#include <utility>

namespace kestrane {

const std::vector<SubmenuSpec>& applicationMenu() {
  // Built on the first call and shared afterwards. The braces nest as submenu, sections, items, so
  // each inner list is one group between separators.
  static const std::vector<SubmenuSpec> menu = {
      {"&App",
       {{{kCheckUpdateItem, "Check for Updates", "", MenuRole::Custom}},
        {{"quit", "&Exit", "", MenuRole::Quit}}}},
      {"&Edit",
       {{{"undo", "Undo", "<Control>z", MenuRole::Undo},
         {"redo", "Redo", "<Control>y", MenuRole::Redo}},
        {{"cut", "Cu&t", "<Control>x", MenuRole::Cut},
         {"copy", "&Copy", "<Control>c", MenuRole::Copy},
         {"paste", "&Paste", "<Control>v", MenuRole::Paste},
         {"select_all", "Select &All", "<Control>a", MenuRole::SelectAll}}}},
      // The page keeps the text size per user; the keys reach the page, which handles them.
      {"&View",
       {{{kZoomInItem, "Zoom &In", "<Control>equal", MenuRole::Custom},
         {kZoomOutItem, "Zoom &Out", "<Control>minus", MenuRole::Custom},
         {kZoomResetItem, "&Actual Size", "<Control>0", MenuRole::Custom}}}},
  };
  return menu;
}

std::string mnemonicLabel(std::string_view label) {
  std::string out;
  for (size_t i = 0; i < label.size(); ++i) {
    char c = label[i];
    // The pair is tested before the single "&", or "&&" would give two mnemonic marks. "Cu&t"
    // becomes "Cu_t", and "A && B" becomes "A & B".
    if (c == '&' && i + 1 < label.size() && label[i + 1] == '&') {
      out += '&';
      ++i;
    } else if (c == '&') {
      out += '_';
    } else if (c == '_') {
      out += "__";
    } else {
      out += c;
    }
  }
  return out;
}

std::string menuActionName(std::string_view itemId) {
  std::string name(itemId);
  // Ids that differ only in replaced characters end up with the same name: "a_b" and "a-b" both
  // give "a-b".
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.') c = '-';
  return name;
}

std::string windowsShortcutText(std::string_view accelerator) {
  static constexpr std::pair<std::string_view, std::string_view> modifiers[] = {
      {"<Control>", "Ctrl+"}, {"<Primary>", "Ctrl+"}, {"<Shift>", "Shift+"}, {"<Alt>", "Alt+"}};
  std::string prefix;
  // Takes modifiers off the front in the order written: "<Control><Shift>z" leaves "z" and the
  // prefix "Ctrl+Shift+". An unknown one empties the whole text, so that no shortcut is shown with
  // a key left out.
  while (accelerator.starts_with('<')) {
    bool known = false;
    for (const auto& [gtk, win] : modifiers) {
      if (accelerator.starts_with(gtk)) {
        prefix += win;
        accelerator.remove_prefix(gtk.size());
        known = true;
        break;
      }
    }
    if (!known) return {};
  }
  static constexpr std::pair<std::string_view, std::string_view> named[] = {
      {"equal", "="}, {"minus", "-"}, {"plus", "+"}};
  for (const auto& [gtk, win] : named)
    if (accelerator == gtk) return prefix + std::string(win);
  // Apart from the named keys, one letter or digit must remain; an empty rest or a longer name
  // such as "F5" gives no text.
  if (accelerator.size() != 1 || !std::isalnum(static_cast<unsigned char>(accelerator[0])))
    return {};
  return prefix + static_cast<char>(std::toupper(static_cast<unsigned char>(accelerator[0])));
}

bool startsUpdateCheck(std::string_view itemId) { return itemId == kCheckUpdateItem; }

std::optional<std::string_view> zoomRequestOf(std::string_view itemId) {
  if (itemId == kZoomInItem) return "in";
  if (itemId == kZoomOutItem) return "out";
  if (itemId == kZoomResetItem) return "reset";
  return std::nullopt;
}

}  // namespace kestrane
