#include "menu_model.h"

#include <cctype>

namespace kestrane {

const std::vector<SubmenuSpec>& applicationMenu() {
  static const std::vector<SubmenuSpec> menu = {
      {"App",
       {{{kCheckUpdateItem, "Check for Updates", "", MenuRole::Custom}},
        {{"quit", "&Exit", "", MenuRole::Quit}}}},
      {"Edit",
       {{{"undo", "Undo", "<Control>z", MenuRole::Undo},
         {"redo", "Redo", "<Control>y", MenuRole::Redo}},
        {{"cut", "Cu&t", "<Control>x", MenuRole::Cut},
         {"copy", "&Copy", "<Control>c", MenuRole::Copy},
         {"paste", "&Paste", "<Control>v", MenuRole::Paste},
         {"select_all", "Select &All", "<Control>a", MenuRole::SelectAll}}}},
  };
  return menu;
}

std::string mnemonicLabel(std::string_view label) {
  std::string out;
  for (size_t i = 0; i < label.size(); ++i) {
    char c = label[i];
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
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.') c = '-';
  return name;
}

bool startsUpdateCheck(std::string_view itemId) { return itemId == kCheckUpdateItem; }

}  // namespace kestrane
