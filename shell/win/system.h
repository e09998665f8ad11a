#pragma once
// What the Windows shell asks of the system: message dialogs, the "open" action, the URL
// scheme's registration.
#include <windows.h>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace kestrane::win {

// A message box without an owner: the window stays usable. True when answered with OK.
bool showMessageBox(const std::string& title, const std::string& text,
                    UINT icon = MB_ICONINFORMATION);

// The system's save dialog (IFileSaveDialog) over `owner`, proposing `fileName` and asking before
// it replaces a file: the chosen path, nothing when the user cancels, or why it failed. Runs the
// dialog's own message loop; call on the UI thread.
std::expected<std::optional<std::string>, std::string> askSavePath(HWND owner,
                                                                   const std::string& title,
                                                                   const std::string& fileName);

// Writes `text` to `path` in one step (a temporary file moved over it), so that a failure leaves
// what was there.
std::expected<void, std::string> writeTextFile(const std::string& path, const std::string& text);

// The system's "open" action on a URL or a path, its window shown.
std::expected<void, std::string> openInSystem(const std::string& target);

// The scheme's handler under HKEY_CURRENT_USER\Software\Classes\<scheme>, pointing at
// `executable`; written only when missing (an installer may have written it already).
std::expected<bool, std::string> registerUrlSchemeIfMissing(
    const std::string& scheme, const std::filesystem::path& executable);

// The folder the running executable lies in.
std::filesystem::path executableFolder();

}  // namespace kestrane::win
