// The termination signals (SIGINT, SIGTERM, SIGHUP, SIGQUIT) must end the process through its exit
// path, never by their default action. Threads inherit the signal mask of the thread that creates
// them, and some shared libraries start threads from their constructors, before main() runs. So
// the mask is set in the executable's pre-initialisation step, which runs before any shared
// library is initialised: every thread of the process starts with the signals blocked, and one
// thread of each transport (or of the command line) waits for them.
#include "base/runtime/termination_signals.h"

#include <pthread.h>

namespace {

void block_termination_signals(int, char**, char**) {
  const sigset_t set = tavro::runtime::termination_signals();
  ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

}  // namespace

__attribute__((section(".preinit_array"), used)) static void (*const tavro_block_termination_signals)(int, char**,
                                                                                                      char**) =
    block_termination_signals;
