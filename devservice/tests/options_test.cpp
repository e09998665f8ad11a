/*
 * Checks that a list of arguments becomes either a set of options or an error with a text. Two
 * tests call parseOptions directly, with good and with bad lists, and look at the fields or the
 * error it returns. The last one starts the built executable through the shell, to see that a
 * refusal reaches the caller as an exit status. The tests share no state and can run in any order.
 */
#include "options.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>

using kestrane::devservice::parseOptions;

TEST(Options, DefaultsAndEveryFlag) {
  auto defaults = parseOptions({});
  ASSERT_TRUE(defaults);
  EXPECT_EQ(defaults->host, "127.0.0.1");
  EXPECT_EQ(defaults->port, 8787);
  EXPECT_EQ(defaults->clientId, "kestrane-dev");
  EXPECT_EQ(defaults->idleStreamSeconds, 60);
  EXPECT_EQ(defaults->tokenLifetimeSeconds, 30 * 24 * 3600);
  EXPECT_EQ(defaults->rescanSeconds, 0);

  // A repeated --redirect-uri adds to the list in the order given. --ui gets a directory that
  // exists, since a missing one is refused.
  auto all = parseOptions({"--listen",    "localhost:0",      "--db",        ":memory:",
                           "--demo",      "--agent-step-ms",  "0",           "--idle-stream-s",
                           "5",           "--redirect-uri",   "http://a/cb", "--redirect-uri",
                           "http://b/cb", "--client-id",      "x",           "--ui",
                           ".",           "--releases",       ".",           "--token-lifetime-s",
                           "3",           "--rescan-seconds", "60"});
  ASSERT_TRUE(all) << all.error();
  EXPECT_EQ(all->host, "localhost");
  EXPECT_EQ(all->port, 0);
  EXPECT_EQ(all->dbPath, ":memory:");
  EXPECT_TRUE(all->demo);
  EXPECT_EQ(all->agentStepMs, 0);
  EXPECT_EQ(all->idleStreamSeconds, 5);
  EXPECT_EQ(all->redirectUris, (std::vector<std::string>{"http://a/cb", "http://b/cb"}));
  EXPECT_EQ(all->clientId, "x");
  EXPECT_EQ(all->tokenLifetimeSeconds, 3);
  EXPECT_EQ(all->rescanSeconds, 60);

  // The number before the x is the topics, the one after it the items.
  auto bench = parseOptions({"--bench-account", "20000x200"});
  ASSERT_TRUE(bench) << bench.error();
  EXPECT_EQ(bench->benchTopics, 20000);
  EXPECT_EQ(bench->benchItems, 200);
}

TEST(Options, BadArgumentsAreRefused) {
  const std::vector<std::vector<std::string>> cases = {
      {"--listen", "8787"},
      {"--listen", "host:port"},
      {"--listen", "h:70000"},
      {"--agent-step-ms", "-1"},
      {"--agent-step-ms", "fast"},
      {"--idle-stream-s", "0"},
      {"--ui", "/no/such/dir"},
      {"--db"},
      {"--verbose"},
      {"--client-id", ""},
      {"--token-lifetime-s", "0"},
      {"--rescan-seconds", "-5"},
      {"--bench-account", "200"},
      {"--bench-account", "0x10"},
      {"--bench-account", "200x-1"},
      {"--bench-account", "x200"},
      {"--bench-account", "200x2000"},
  };
  // The first argument labels a failure, so no case may be an empty list.
  for (const auto& args : cases) {
    auto parsed = parseOptions(args);
    EXPECT_FALSE(parsed) << args[0];
    if (!parsed) {
      EXPECT_FALSE(parsed.error().empty());
    }
  }
}

TEST(Options, TheProgramExitsWithStatus2OnBadArguments) {
  for (const char* args : {" --bogus", " --listen nowhere", " --agent-step-ms"}) {
    int status =
        std::system((std::string(KESTRANE_DEVSERVICE_PATH) + args + " 2>/dev/null").c_str());
    // The exit status means something only if the program ended by itself, so that is checked
    // first.
    ASSERT_TRUE(WIFEXITED(status)) << args;
    EXPECT_EQ(WEXITSTATUS(status), 2) << args;
  }
}
