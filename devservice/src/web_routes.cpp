// The web deployment: the UI's build output served with the shell's lookup and fallbacks,
// and the release folder for the updater.
#include <httplib.h>

#include "asset_lookup.h"
#include "content_encoding.h"
#include "service_context.h"
#include "ui_copies.h"

namespace kestrane::devservice {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kReleasesPrefix = "/kestrane/releases/";

// A key names a file inside the folder only: no "..", ".", empty segment, absolute path,
// backslash or NUL.
bool isSafeKey(std::string_view key) {
  if (key.empty() || key.front() == '/' || key.find('\0') != std::string_view::npos ||
      key.find('\\') != std::string_view::npos)
    return false;
  while (!key.empty()) {
    size_t slash = key.find('/');
    std::string_view segment = key.substr(0, slash);
    if (segment.empty() || segment == "." || segment == "..") return false;
    key = slash == std::string_view::npos ? std::string_view() : key.substr(slash + 1);
  }
  return true;
}

std::optional<fs::path> fileInside(const fs::path& root, std::string_view key) {
  if (!isSafeKey(key)) return std::nullopt;
  std::error_code ec;
  fs::path path = root / fs::path(std::string(key));
  if (!fs::is_regular_file(path, ec)) return std::nullopt;
  // Symbolic links must not lead out of the folder either.
  fs::path real = fs::canonical(path, ec);
  fs::path base = fs::canonical(root, ec);
  if (ec) return std::nullopt;
  auto [rootEnd, _] = std::mismatch(base.begin(), base.end(), real.begin(), real.end());
  if (rootEnd != base.end()) return std::nullopt;
  return path;
}

void notFound(httplib::Response& res) {
  res.status = 404;
  res.set_content("Not Found", "text/plain");
}

void serveFile(httplib::Response& res, const fs::path& path, std::string_view key) {
  std::string body;
  if (!readWholeFile(path, body)) return notFound(res);
  std::string type(contentTypeFor(key));
  if (type.starts_with("text/") || type == "application/json") type += "; charset=utf-8";
  if (key.ends_with(".html")) res.set_header("Cache-Control", "no-cache");
  res.set_content(std::move(body), type);
}

// A UI file: its copy compressed at build time when the client takes that coding and the copy is
// not older than the file, else the file as it is.
void serveUiFile(const httplib::Request& req, httplib::Response& res, const Options& options,
                 bool haveCompressed, const std::string& key) {
  fs::path file = options.uiDir / key;
  serveFile(res, file, key);
  if (res.status == 404 || !haveCompressed || !hasCompressedCopies(key)) return;
  addVary(res);
  std::error_code ec;
  auto modified = fs::last_write_time(file, ec);
  if (ec) return;
  for (Encoding encoding : acceptedEncodings(req.get_header_value(kAcceptedEncodingHeader))) {
    auto copy = compressedCopyPath(options.uiCompressedDir, key, encoding);
    if (!copy) continue;
    auto copied = fs::last_write_time(*copy, ec);
    std::string body;
    if (ec || copied < modified || !readWholeFile(*copy, body)) continue;
    res.body = std::move(body);
    res.set_header("Content-Encoding", std::string(encodingName(encoding)));
    return;
  }
}

}  // namespace

void registerWebRoutes(httplib::Server& server, ServiceContext& context) {
  const Options& options = context.options;
  const bool haveCompressed = copiesMadeFrom(options.uiCompressedDir, options.uiDir);
  server.Get(".*", [&options, haveCompressed](const httplib::Request& req, httplib::Response& res) {
    if (isServicePath(req.path)) {
      res.status = 404;
      res.set_content(R"({"detail":"Not Found"})", "application/json");
      return;
    }
    if (req.path.starts_with(kReleasesPrefix)) {
      if (options.releasesDir.empty()) return notFound(res);
      std::string key = req.path.substr(kReleasesPrefix.size());
      auto path = fileInside(options.releasesDir, key);
      if (!path) return notFound(res);
      // Public files: the download page reads the manifest from the web deployment's and the
      // desktop window's origins.
      res.set_header("Access-Control-Allow-Origin", "*");
      return serveFile(res, *path, key);
    }
    if (options.uiDir.empty()) return notFound(res);
    auto exists = [&](std::string_view key) { return fileInside(options.uiDir, key).has_value(); };
    auto key = resolveAssetPath(req.path, exists);
    if (!key) return notFound(res);
    serveUiFile(req, res, options, haveCompressed, *key);
  });
}

}  // namespace kestrane::devservice
