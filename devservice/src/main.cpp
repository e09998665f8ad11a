// kestrane-devservice: the local news-agent service for development and tests.
#include <csignal>
#include <cstdio>
#include <iostream>
#include <thread>

#include "dev_service.h"
#include "options.h"

using namespace kestrane::devservice;

int main(int argc, char** argv) {
  auto options = parseOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (!options) {
    std::cerr << "kestrane-devservice: " << options.error() << "\n" << kUsage;
    return 2;
  }
  if (options->help) {
    std::cout << kUsage;
    return 0;
  }

  // Signals are taken by one thread that stops the service; every other thread blocks them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  std::signal(SIGPIPE, SIG_IGN);

  std::unique_ptr<DevService> service;
  try {
    service = std::make_unique<DevService>(*options);
  } catch (const std::exception& e) {
    std::cerr << "kestrane-devservice: " << e.what() << "\n";
    return 1;
  }
  auto port = service->bind();
  if (!port) {
    std::cerr << "kestrane-devservice: " << port.error() << "\n";
    return 1;
  }
  std::string host =
      options->host.find(':') != std::string::npos ? "[" + options->host + "]" : options->host;
  std::cout << "kestrane-devservice listening on http://" << host << ":" << *port << std::endl;

  std::thread signalWatcher([&] {
    int signal = 0;
    sigwait(&stopSignals, &signal);
    service->stop();
  });
  service->serve();
  // serve() also returns when the server fails; wake the watcher so it can be joined.
  pthread_kill(signalWatcher.native_handle(), SIGTERM);
  signalWatcher.join();
  service.reset();
  return 0;
}
