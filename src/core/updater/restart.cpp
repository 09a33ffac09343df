/*
 * Clears the signal mask and closes the descriptors from 3 up before execv, since an exec keeps
 * the mask and every descriptor not marked close-on-exec; a successful execv never returns.
 */
#include "core/updater/restart.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tavro::updater {

std::string exec_restart(const std::filesystem::path& executable, char** argv) {
  sigset_t none;
  sigemptyset(&none);
  pthread_sigmask(SIG_SETMASK, &none, nullptr);
  ::close_range(3, ~0U, 0);
  ::execv(executable.c_str(), argv);
  return std::strerror(errno);
}

}  // namespace tavro::updater
