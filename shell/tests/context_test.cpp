/*
 * Builds the application context through a factory run on another thread, and checks that thread's
 * stack, the default window settings and the error that replaces a thrown exception. A separate
 * test sets the service URL's environment variable over the configured value.
 */
#include "context.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <stdexcept>

namespace kestrane {
namespace {

TEST(Context, CreatedOnItsOwnThreadWithAnEightMegabyteStack) {
  // The factory writes these through references from the other thread, so the checks below rely on
  // it having run to its end when the call returns.
  size_t stack = 0;
  pthread_t creator{};
  auto context = createContextOnThread([&] {
    pthread_attr_t attr;
    // Fills attr with the running thread's real attributes, which must then be destroyed.
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
    creator = pthread_self();
    return std::make_unique<AppContext>(
        AppContext{AppConfig{}, mainWindowPermissions(), AssetTable(kEmbeddedAssets)});
  });
  ASSERT_TRUE(context);
  EXPECT_GE(stack, kContextThreadStack);
  EXPECT_FALSE(pthread_equal(creator, pthread_self()));
  EXPECT_EQ((*context)->config.window.title, "Kestrane");
  EXPECT_EQ((*context)->config.window.width, 800);
  EXPECT_EQ((*context)->config.window.height, 600);
}

TEST(Context, APanicIsReported) {
  auto context = createContextOnThread(
      []() -> std::unique_ptr<AppContext> { throw std::runtime_error("boom"); });
  ASSERT_FALSE(context);
  EXPECT_EQ(context.error(), "creating the generated application context panicked");
}

}  // namespace
}  // namespace kestrane

namespace kestrane {
namespace {

TEST(Context, ServiceUrlFromEnvironmentOverridesTheBuiltOne) {
  AppConfig config;
  config.serviceUrl = "http://127.0.0.1:8787/";
  // Clears any inherited value first, so the configured URL is used, minus its trailing slash.
  unsetenv("KESTRANE_SERVICE_URL");
  EXPECT_EQ(effectiveServiceUrl(config), "http://127.0.0.1:8787");
  setenv("KESTRANE_SERVICE_URL", "http://127.0.0.1:9999", 1);
  EXPECT_EQ(effectiveServiceUrl(config), "http://127.0.0.1:9999");
  // The environment is shared by the whole process; a leftover value would reach later tests.
  unsetenv("KESTRANE_SERVICE_URL");
}

}  // namespace
}  // namespace kestrane
