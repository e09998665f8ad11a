#pragma once
// What the GTK layer performs for the page's typed commands.
#include <expected>
#include <string>
#include <vector>

namespace kestrane::gtk {

// Opens a URL in the system's default handler.
std::expected<void, std::string> openInSystem(const std::string& url);

// Opens `url` with the installed desktop application `application` (its id, without
// ".desktop"), provided it declares itself a handler of the URL's scheme.
std::expected<void, std::string> openWithApplication(const std::string& url,
                                                     const std::string& application);

// Shows the folder of `path` in the file manager when the path exists; a failure is logged.
void revealItem(const std::string& path);

// Writes `text` to `path` in one step (a temporary file renamed over it), so that a failure
// leaves what was there.
std::expected<void, std::string> writeTextFile(const std::string& path, const std::string& text);

// The folders the application writes to: the temporary folder and the user's downloads.
std::vector<std::string> revealFolders();

}  // namespace kestrane::gtk
