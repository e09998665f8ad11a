#include "system.h"

#include <shellapi.h>

#include "updater/running_process.h"
#include "updater/windows_launch.h"
#include "win_text.h"

namespace kestrane::win {

bool showMessageBox(const std::string& title, const std::string& text, UINT icon) {
  return MessageBoxW(nullptr, wideFromUtf8(text).c_str(), wideFromUtf8(title).c_str(),
                     MB_OK | icon | MB_SETFOREGROUND) == IDOK;
}

std::expected<void, std::string> openInSystem(const std::string& target) {
  auto result = reinterpret_cast<INT_PTR>(ShellExecuteW(
      nullptr, L"open", wideFromUtf8(target).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  if (result <= 32)
    return std::unexpected("failed to open " + target + ": " +
                           updater::shellExecuteErrorText(static_cast<long long>(result)));
  return {};
}

namespace {

std::expected<void, std::string> setValue(HKEY key, const wchar_t* name,
                                          const std::wstring& value) {
  LSTATUS status =
      RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                     static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  if (status != ERROR_SUCCESS)
    return std::unexpected("failed to write the registry: error " + std::to_string(status));
  return {};
}

}  // namespace

std::expected<bool, std::string> registerUrlSchemeIfMissing(
    const std::string& scheme, const std::filesystem::path& executable) {
  std::wstring base = L"Software\\Classes\\" + wideFromUtf8(scheme);
  std::wstring commandKey = base + L"\\shell\\open\\command";
  HKEY existing = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, commandKey.c_str(), 0, KEY_READ, &existing) ==
      ERROR_SUCCESS) {
    RegCloseKey(existing);
    return false;
  }
  HKEY root = nullptr;
  if (LSTATUS s = RegCreateKeyExW(HKEY_CURRENT_USER, base.c_str(), 0, nullptr, 0, KEY_WRITE,
                                  nullptr, &root, nullptr);
      s != ERROR_SUCCESS)
    return std::unexpected("failed to register the " + scheme + " scheme: error " +
                           std::to_string(s));
  auto written = setValue(root, nullptr, L"URL:" + wideFromUtf8(scheme));
  if (written) written = setValue(root, L"URL Protocol", L"");
  RegCloseKey(root);
  if (!written) return std::unexpected(written.error());
  HKEY command = nullptr;
  if (LSTATUS s = RegCreateKeyExW(HKEY_CURRENT_USER, commandKey.c_str(), 0, nullptr, 0, KEY_WRITE,
                                  nullptr, &command, nullptr);
      s != ERROR_SUCCESS)
    return std::unexpected("failed to register the " + scheme + " scheme: error " +
                           std::to_string(s));
  written = setValue(command, nullptr, L"\"" + executable.wstring() + L"\" \"%1\"");
  RegCloseKey(command);
  if (!written) return std::unexpected(written.error());
  return true;
}

std::filesystem::path executableFolder() {
  auto executable = updater::runningExecutable();
  return executable ? executable->parent_path() : std::filesystem::path();
}

}  // namespace kestrane::win
