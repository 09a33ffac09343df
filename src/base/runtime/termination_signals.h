// The signals that end the application: SIGINT, SIGTERM, SIGHUP and SIGQUIT. Each must take the
// exit path (children ended, the token file and the run's files removed), never its default
// action, so all four are blocked in every thread from the start and one thread waits for them.
#pragma once

#include <signal.h>

namespace tavro::runtime {

inline sigset_t termination_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&set, sig);
  return set;
}

}  // namespace tavro::runtime