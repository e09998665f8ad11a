/*
 * Wraps the Windows calls for message boxes, choosing and writing a file, opening a target and
 * registering a URL scheme. The functions share no state and can be called in any order. UTF-8
 * text is converted to UTF-16 before it reaches Windows, and the functions that return an expected
 * value describe a failure in words for the caller to report.
 */
#include "system.h"

#include <shellapi.h>
#include <shobjidl.h>

#include <fstream>

#include "updater/running_process.h"
#include "updater/windows_launch.h"
#include "win_handles.h"
#include "win_text.h"

namespace kestrane::win {

bool showMessageBox(const std::string& title, const std::string& text, UINT icon) {
  return MessageBoxW(nullptr, wideFromUtf8(text).c_str(), wideFromUtf8(title).c_str(),
                     MB_OK | icon | MB_SETFOREGROUND) == IDOK;
}

// Has three results: a path, an empty optional when the user cancels, or an error. COM must
// already be initialised on the calling thread, which is blocked until the dialog closes.
std::expected<std::optional<std::string>, std::string> askSavePath(HWND owner,
                                                                   const std::string& title,
                                                                   const std::string& fileName) {
  ComPtr<IFileSaveDialog> dialog;
  HRESULT hr = CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IFileSaveDialog, reinterpret_cast<void**>(dialog.put()));
  if (FAILED(hr)) return std::unexpected("save_file: no save dialog (" + hresultText(hr) + ")");
  FILEOPENDIALOGOPTIONS options = 0;
  dialog->GetOptions(&options);
  dialog->SetOptions(options | FOS_OVERWRITEPROMPT | FOS_FORCEFILESYSTEM | FOS_NOREADONLYRETURN |
                     FOS_PATHMUSTEXIST);
  dialog->SetTitle(wideFromUtf8(title).c_str());
  dialog->SetFileName(wideFromUtf8(fileName).c_str());
  const auto dot = fileName.rfind('.');
  // Takes what follows the last dot: "report.tar.gz" gives "gz", and a name without a dot sets no
  // default.
  if (dot != std::string::npos)
    dialog->SetDefaultExtension(wideFromUtf8(fileName.substr(dot + 1)).c_str());
  hr = dialog->Show(owner);
  // Cancelling also arrives as a failure code, so it has to be picked out before the general
  // check.
  if (hr == HRESULT_FROM_WIN32(ERROR_CANCELLED)) return std::optional<std::string>();
  if (FAILED(hr))
    return std::unexpected("save_file: the save dialog failed (" + hresultText(hr) + ")");
  ComPtr<IShellItem> item;
  hr = dialog->GetResult(item.put());
  if (FAILED(hr)) return std::unexpected("save_file: no file chosen (" + hresultText(hr) + ")");
  PWSTR chosen = nullptr;
  hr = item->GetDisplayName(SIGDN_FILESYSPATH, &chosen);
  if (FAILED(hr)) return std::unexpected("save_file: not a file path (" + hresultText(hr) + ")");
  std::string path = utf8FromWide(chosen);
  CoTaskMemFree(chosen);
  return std::optional<std::string>(std::move(path));
}

// Writes a temporary file beside the target and then moves it over the target, so that a failed
// write leaves the earlier file as it was.
std::expected<void, std::string> writeTextFile(const std::string& path, const std::string& text) {
  const std::wstring target = wideFromUtf8(path);
  const std::wstring temporary = target + L".kestrane-part";
  {
    std::ofstream out(std::filesystem::path(temporary), std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // A failed open or write leaves the stream in a failed state, so this one test covers both as
    // well as the flush. The stream is closed before the deletion, which its open handle would
    // otherwise block.
    if (!out.flush()) {
      out.close();
      DeleteFileW(temporary.c_str());
      return std::unexpected("save_file: cannot write " + path);
    }
  }
  if (!MoveFileExW(temporary.c_str(), target.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    // Saved before DeleteFileW can overwrite it.
    DWORD error = GetLastError();
    DeleteFileW(temporary.c_str());
    return std::unexpected("save_file: cannot write " + path + ": error " + std::to_string(error));
  }
  return {};
}

std::expected<void, std::string> openInSystem(const std::string& target) {
  // No dialog of the system's ("no application for this link"): the failure is the caller's
  // to report.
  std::wstring file = wideFromUtf8(target);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_FLAG_NO_UI;
  info.lpVerb = L"open";
  info.lpFile = file.c_str();
  info.nShow = SW_SHOWNORMAL;
  if (!ShellExecuteExW(&info))
    return std::unexpected("failed to open " + target + ": " +
                           updater::shellExecuteErrorText(
                               static_cast<long long>(reinterpret_cast<INT_PTR>(info.hInstApp))));
  return {};
}

namespace {

// A null name sets the key's default value. The size is in bytes and includes the terminating
// zero: "URL:abc" has 7 characters, so (7 + 1) * 2 = 16 bytes.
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

// Looks only for the command key: if it can be opened, nothing is changed, whatever program it
// names, and the result is false. True means the scheme was registered by this call, for the
// current user only.
std::expected<bool, std::string> registerUrlSchemeIfMissing(
    const std::string& scheme, const std::filesystem::path& executable) {
  std::wstring base = L"Software\\Classes\\" + wideFromUtf8(scheme);
  std::wstring commandKey = base + L"\\shell\\open\\command";
  HKEY raw = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, commandKey.c_str(), 0, KEY_READ, &raw) == ERROR_SUCCESS) {
    RegKey existing(raw);
    return false;
  }
  auto create = [&](const std::wstring& path) -> std::expected<RegKey, std::string> {
    HKEY key = nullptr;
    if (LSTATUS s = RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_WRITE,
                                    nullptr, &key, nullptr);
        s != ERROR_SUCCESS)
      return std::unexpected("failed to register the " + scheme + " scheme: error " +
                             std::to_string(s));
    return RegKey(key);
  };
  auto root = create(base);
  if (!root) return std::unexpected(root.error());
  auto written = setValue(root->get(), nullptr, L"URL:" + wideFromUtf8(scheme));
  if (written) written = setValue(root->get(), L"URL Protocol", L"");
  if (!written) return std::unexpected(written.error());
  auto command = create(commandKey);
  if (!command) return std::unexpected(command.error());
  // For C:\My Apps\k.exe this writes "C:\My Apps\k.exe" "%1". The shell puts the link in place of
  // %1, and the quotes keep a path with spaces in one piece.
  written = setValue(command->get(), nullptr, L"\"" + executable.wstring() + L"\" \"%1\"");
  if (!written) return std::unexpected(written.error());
  return true;
}

// Gives an empty path when the running executable cannot be determined, which callers have to
// expect.
std::filesystem::path executableFolder() {
  auto executable = updater::runningExecutable();
  return executable ? executable->parent_path() : std::filesystem::path();
}

}  // namespace kestrane::win
