/*
 * Gathers the configuration, the embedded assets and the command permissions into one value, on a
 * helper thread whose stack size is set here. The helper writes into a result on the caller's
 * stack, and the caller joins it before reading that result, so no lock is needed. A context left
 * unset is how a failed build reaches the caller.
 */
#include "app/app_context.h"
#include "base/env_overrides.h"

#include "app/crash_log.h"

#include <pthread.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>

namespace tavro::app {

AppContext build_app_context() {
  if (base::env_text(base::EnvVar::TestPanic) == "context")
    throw std::runtime_error("context build failed on request");
  return AppContext{config::build_app_config(), &config::embedded_assets(), config::build_command_permissions()};
}

namespace {

struct ThreadResult {
  std::optional<AppContext> context;
};

void* build_app_context_thread_main(void* arg) {
  auto* result = static_cast<ThreadResult*>(arg);
  // An exception that left a thread's start function would terminate the process before the log
  // had its entry. Caught here, it leaves the context unset.
  try {
    result->context = build_app_context();
  } catch (const std::exception& e) {
    write_crash_log(std::string("thread 'create generated context' panicked: ") + e.what());
  }
  return nullptr;
}

}  // namespace

AppContext build_app_context_on_thread() {
  ThreadResult result;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8 * 1024 * 1024);
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, build_app_context_thread_main, &result);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    // pthread_create returns its error number and does not set errno, so rc is what strerror gets.
    write_crash_log(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc));
    std::exit(101);
  }
  pthread_setname_np(thread, "create-context");
  pthread_join(thread, nullptr);
  if (!result.context) {
    std::cerr << "the generated application context panicked during its creation\n";
    std::exit(101);
  }
  return std::move(*result.context);
}

}  // namespace tavro::app
