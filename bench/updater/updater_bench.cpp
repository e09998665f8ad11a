// The updater's check, download and verification against a loopback release server.
//   updater_bench serve DIR               serves DIR/manifest.json and DIR/package, prints the port
//   updater_bench client URL PUBKEY       checks URL, downloads and verifies the offered package,
//                                         prints the peak memory growth in KiB
#include <fcntl.h>
#include <httplib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "kestrane_version.h"
#include "updater/updater.h"

namespace {

// Runs as either of two processes: serve offers a manifest and a package over loopback HTTP, and
// client takes the updater through check and downloadAndVerify, then prints how far its peak
// memory rose. Start serve first, since the port it prints is needed for the client's URL.
// statusKiB reads the client's own /proc entry; its field must include the colon, as in "VmHWM:",
// because stol has to find the number right after it, and it returns -1 if no line matches.
long statusKiB(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.starts_with(field)) return std::stol(line.substr(std::string(field).size()));
  return -1;
}

int serve(const std::string& dir) {
  httplib::Server server;
  server.Get("/manifest.json", [&](const httplib::Request&, httplib::Response& res) {
    std::ifstream in(dir + "/manifest.json");
    std::stringstream body;
    body << in.rdbuf();
    res.set_content(body.str(), "application/json");
  });
  server.Get("/package", [&](const httplib::Request&, httplib::Response& res) {
    // Each request opens its own descriptor, which the release callback below closes when httplib
    // is finished with the response.
    int fd = ::open((dir + "/package").c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
      res.status = 404;
      return;
    }
    res.set_content_provider(
        static_cast<size_t>(st.st_size), "application/octet-stream",
        [fd](size_t offset, size_t length, httplib::DataSink& sink) {
          // httplib calls this repeatedly with a growing offset. At most 1 MiB is read per call,
          // so the package is never held whole in memory.
          static thread_local std::string buffer(1 << 20, '\0');
          ssize_t n = ::pread(fd, buffer.data(), std::min(length, buffer.size()),
                              static_cast<off_t>(offset));
          // Zero means the file became shorter than the announced size; false aborts the response.
          if (n <= 0) return false;
          return sink.write(buffer.data(), static_cast<size_t>(n));
        },
        [fd](bool) { ::close(fd); });
  });
  int port = server.bind_to_any_port("127.0.0.1");
  if (port <= 0) return 1;
  std::printf("%d\n", port);
  // Stdout is buffered when piped, and listen_after_bind blocks, so without the flush a waiting
  // parent would not see the port.
  std::fflush(stdout);
  return server.listen_after_bind() ? 0 : 1;
}

int client(const std::string& url, const std::string& pubkey) {
  using namespace kestrane::updater;
  UpdaterSettings settings;
  settings.endpoint = url;
  settings.pubkey = pubkey;
  settings.currentVersion = kestrane::kVersion;
  auto updater = Updater::create(settings);
  if (!updater) {
    std::cerr << updater.error() << "\n";
    return 1;
  }
  // Taken after create, so setup is not counted. The peak never falls: 20,000 before and 26,500
  // after prints 6,500, and 0 means the earlier peak was not passed.
  const long baseline = statusKiB("VmHWM:");
  auto update = updater->check();
  // An outer failure carries an error; an empty inner value means the check worked but offered
  // nothing. Both end with status 1.
  if (!update || !*update) {
    std::cerr << (update ? "no update offered" : update.error()) << "\n";
    return 1;
  }
  auto verified = updater->downloadAndVerify(**update, {}, {});
  if (!verified) {
    std::cerr << verified.error() << "\n";
    return 1;
  }
  std::printf("%ld\n", statusKiB("VmHWM:") - baseline);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "serve") return serve(argv[2]);
  if (argc == 4 && std::string(argv[1]) == "client") return client(argv[2], argv[3]);
  std::fprintf(stderr, "usage: updater_bench serve DIR | client URL PUBKEY\n");
  return 2;
}
