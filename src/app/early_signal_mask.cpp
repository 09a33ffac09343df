// SIGINT and SIGTERM must end the process through its exit path, never by their default action.
// Threads inherit the signal mask of the thread that creates them, and some shared libraries start
// threads from their constructors, before main() runs. So the mask is set in the executable's
// pre-initialisation step, which runs before any shared library is initialised: every thread of
// the process starts with both signals blocked, and each transport takes them on its own terms
// (the test transport waits for them on a thread of its own; the window's main thread unblocks
// them for its main loop's handler).
#include <signal.h>

namespace {

void block_termination_signals(int, char**, char**) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

}  // namespace

__attribute__((section(".preinit_array"), used)) static void (*const tavro_block_termination_signals)(int, char**,
                                                                                                      char**) =
    block_termination_signals;
