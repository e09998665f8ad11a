#pragma once
// kestrane-devservice as a child process on a free port of 127.0.0.1 (tests and benchmark).
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace kestrane::devservice::testing {

class ChildService {
 public:
  // Starts `executable --listen 127.0.0.1:0` plus the arguments, and reads the port from the
  // first line it prints.
  ChildService(const std::string& executable, std::vector<std::string> args) {
    args.insert(args.begin(), {executable, "--listen", "127.0.0.1:0"});
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int spawned = posix_spawn(&pid_, executable.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (spawned != 0) {
      close(out[0]);
      throw std::runtime_error("cannot start " + executable);
    }
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    const std::string prefix = "kestrane-devservice listening on http://127.0.0.1:";
    if (!line.starts_with(prefix)) {
      stop(SIGKILL);
      throw std::runtime_error("unexpected first line: " + line);
    }
    port_ = std::stoi(line.substr(prefix.size()));
  }
  ~ChildService() { stop(SIGTERM); }
  ChildService(const ChildService&) = delete;
  ChildService& operator=(const ChildService&) = delete;

  int port() const { return port_; }
  pid_t pid() const { return pid_; }
  // Sends the signal and waits; the answer is the wait status.
  int stop(int signal) {
    if (pid_ <= 0) return 0;
    kill(pid_, signal);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = 0;
    return status;
  }

 private:
  pid_t pid_ = 0;
  int port_ = 0;
};

}  // namespace kestrane::devservice::testing
