#include "app/one_window.h"

#include "app/window_module.h"
#include "base/runtime/log_facility.h"
#include "base/runtime/termination_signals.h"

#include <pthread.h>

#include <chrono>
#include <iostream>

namespace tavro::app {

namespace {

// How long a later start waits for the running window to answer.
constexpr std::chrono::milliseconds kShowAnswerLimit{3000};

}  // namespace

void serve_instance_door(platform::InstanceDoor& door, const surface::AppHandle& app) {
  app.services.runtime.start_thread("instance-door", [&door, &app] {
    door.serve([&app] {
      auto log = runtime::log_target("app_lib");
      log->info("Another start on this profile asked for the window: bringing it forward");
      if (auto error = app.windows.present("main")) log->warn("Could not bring the window forward: {}", *error);
    });
  });
  // The door goes with the run: the next start finds no answering door.
  app.services.exit_steps.add([&door] { door.close(); });
}

int refuse_second_start(const std::filesystem::path& profile, bool window, int& argc, char**& argv) {
  std::cerr << "Tavro is already running with this profile (" << profile.string() << "); only one window runs per profile.\n"
            << std::flush;
  if (!window) return 1;
  if (platform::ask_running_instance_to_show(profile, kShowAnswerLimit)) {
    std::cerr << "Its window has been brought forward.\n" << std::flush;
    return 1;
  }
  std::cerr << "Its window did not answer the request to come forward.\n" << std::flush;
  // Whoever started this from a desktop launcher sees no standard error. This start owns nothing
  // that an exit path would have to clean up: the termination signals may end it as they do any
  // program while the message is open.
  const sigset_t signals = runtime::termination_signals();
  ::pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
  std::string error;
  if (auto show = load_notice_entry(error)) {
    NoticeRun run{"Tavro", "Tavro is already running with this profile",
                  "Only one window runs per profile (" + profile.string() +
                      "). Switch to the window that is open, or close it before starting Tavro again.",
                  argc, argv};
    show(&run);
  } else {
    std::cerr << "Cannot show the message: " << error << '\n';
  }
  return 1;
}

}  // namespace tavro::app
