/*
 * Builds the application context on a thread with its own stack size and hands it to the caller.
 * The job lives on the caller's stack, so the caller joins the thread before it reads the result
 * or returns.
 */
#include "context.h"

#include <pthread.h>

#include <cstring>

namespace kestrane {

namespace {

struct ContextJob {
  const std::function<std::unique_ptr<AppContext>()>* make;
  std::unique_ptr<AppContext> result;
  bool panicked = false;
};

void* runContextJob(void* raw) {
  auto* job = static_cast<ContextJob*>(raw);
  pthread_setname_np(pthread_self(), "context-create");
  try {
    job->result = (*job->make)();
    // A null context counts as a failure just as an exception does, so a successful result is
    // never a null pointer.
    if (!job->result) job->panicked = true;
  } catch (...) {
    job->panicked = true;
  }
  return nullptr;
}

}  // namespace

std::expected<std::unique_ptr<AppContext>, std::string> createContextOnThread(
    const std::function<std::unique_ptr<AppContext>()>& make) {
  ContextJob job{&make, nullptr};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextThreadStack);
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, runContextJob, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0)
    return std::unexpected(std::string("unable to create thread with 8MiB stack: ") +
                           std::strerror(rc));
  pthread_join(thread, nullptr);
  if (job.panicked) return std::unexpected("creating the generated application context panicked");
  return std::move(job.result);
}

}  // namespace kestrane
