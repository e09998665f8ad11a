// The resources of kestrane.exe, beside this test: its manifest and its icon, read back the way
// Windows reads them.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

namespace {

std::wstring besideThisTest(const wchar_t* name) {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path);
  return folder.substr(0, folder.find_last_of(L"\\/") + 1) + name;
}

struct Module {
  HMODULE handle = LoadLibraryExW(besideThisTest(L"kestrane.exe").c_str(), nullptr,
                                  LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ~Module() {
    if (handle) FreeLibrary(handle);
  }
};

std::string resource(HMODULE module, LPCWSTR type) {
  HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), type);
  if (!found) return {};
  HGLOBAL loaded = LoadResource(module, found);
  const char* bytes = static_cast<const char*>(LockResource(loaded));
  return bytes ? std::string(bytes, SizeofResource(module, found)) : std::string();
}

TEST(ApplicationResources, PerMonitorDpiAwareManifest) {
  Module app;
  ASSERT_TRUE(app.handle);
  const std::string manifest = resource(app.handle, MAKEINTRESOURCEW(24));  // RT_MANIFEST
  EXPECT_NE(manifest.find("<dpiAwareness"), std::string::npos) << manifest;
  EXPECT_NE(manifest.find(">PerMonitorV2, PerMonitor<"), std::string::npos) << manifest;
  EXPECT_NE(manifest.find(">true/pm<"), std::string::npos) << manifest;
}

TEST(ApplicationResources, IconAtEveryScale) {
  Module app;
  ASSERT_TRUE(app.handle);
  // GRPICONDIR: reserved, type, count, then 14-byte entries whose first byte is the width (0 is
  // 256).
  const std::string group = resource(app.handle, MAKEINTRESOURCEW(14));  // RT_GROUP_ICON
  ASSERT_GE(group.size(), 6u);
  const unsigned count = static_cast<unsigned char>(group[4]) | static_cast<unsigned char>(group[5])
                                                                    << 8;
  ASSERT_EQ(group.size(), 6u + 14u * count);
  std::string widths;
  for (unsigned i = 0; i < count; ++i) {
    const unsigned width = static_cast<unsigned char>(group[6 + 14 * i]);
    widths += std::to_string(width ? width : 256) + " ";
  }
  // 100% to 300% of the small (16) and large (32) icons, and the 256 of tiles and Explorer.
  for (const char* size : {"16 ", "20 ", "24 ", "32 ", "40 ", "48 ", "64 ", "96 ", "256 "})
    EXPECT_NE((" " + widths).find(std::string(" ") + size), std::string::npos) << widths;
}

}  // namespace
